/*
 * Recognises the signature, checks a file's size against whole blocks, and writes text sealed
 * behind the signature.
 */
#include "container/protected_file.h"

#include "cipher/envelope.h"
#include "container/text_files.h"
#include "platform/case_compare.h"

namespace cryptbf {

bool StripSignature(std::string_view text, std::string& body) {
    if (text.size() < CipherSignature.size() ||
        !platform::EqualIgnoringCase(text.substr(0, CipherSignature.size()), CipherSignature)) {
        return false;
    }
    // text may view body itself: copy out before assigning.
    std::string rest(text.substr(CipherSignature.size()));
    body = std::move(rest);
    return true;
}

bool HoldsWholeBlocks(std::uint64_t fileSize) {
    // A bare signature must fail here: its remainder of 0 would pass below, and a smaller size
    // would wrap round.
    if (fileSize <= CipherSignature.size()) {
        return false;
    }
    // With blocks of 8, 26 bytes pass (16 after the signature) and 27 do not.
    return (fileSize - CipherSignature.size()) % EnvelopeBlockSize == 0;
}

bool SaveProtectedFile(std::string_view path, std::string_view text, std::string_view key) {
    std::string content;
    EncryptText(text, key, content);
    content.insert(0, CipherSignature);
    return WriteTextFile(path, content);
}

} // namespace cryptbf
