// The bytes of a protected file, made for a test's set-up or expectation: the signature, then the
// text sealed under key.
#pragma once

#include "cipher/envelope.h"
#include "container/protected_file.h"

#include <string>
#include <string_view>

namespace cryptbf::test {

// signature: another spelling of it (a file from an older program), or none.
inline std::string Sealed(std::string_view text, std::string_view key,
                          std::string_view signature = CipherSignature) {
    std::string envelope;
    EncryptText(text, key, envelope);
    return std::string(signature) + envelope;
}

} // namespace cryptbf::test
