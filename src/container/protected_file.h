// The protected file: the ten ASCII bytes "<crypt:bf>" followed at once by the envelope of the
// text. No length, no checksum, no record of the key. Writers use lower case; readers accept
// the signature in any letter case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cryptbf {

inline constexpr std::string_view CipherSignature{"<crypt:bf>"};

// True when text begins with the signature (letter case ignored); body then receives the bytes
// after it. On false body is not written. text and body may be one variable.
bool StripSignature(std::string_view text, std::string& body);

// Whether a protected file of fileSize bytes, its signature included, holds whole blocks of the
// envelope after the signature, at least one. The system writes no other: a file that does not was
// cut short (a copy or a transfer that stopped early), and its last bytes are missing.
bool HoldsWholeBlocks(std::uint64_t fileSize);

// Seals text under key and writes the protected file to path, replacing an existing file only
// once the new one is complete. Throws "Zero length key" for an empty key (nothing written).
bool SaveProtectedFile(std::string_view path, std::string_view text, std::string_view key);

} // namespace cryptbf
