#include "platform/common/temporary_name.h"

#include "platform/case_compare.h"

#include <cstdint>

namespace cryptbf::platform {
namespace {

// Bytes of the target's name kept at the start: with the rest of the name well under the
// 255-byte limit of every common file system.
constexpr std::size_t KeptBytes = 40;
constexpr std::size_t HashDigits = 8;
constexpr std::size_t SlotDigits = 12;
constexpr std::string_view Suffix = ".tmp";
constexpr char Hex[] = "0123456789abcdef";

// The start of the name, cut where a UTF-8 sequence begins, so that the temporary name is text
// wherever the target's name is (Windows converts names to UTF-16).
std::string_view KeptStart(std::string_view targetName) {
    if (targetName.size() <= KeptBytes) {
        return targetName;
    }
    std::size_t cut = KeptBytes;
    while (cut > 0 && (static_cast<unsigned char>(targetName[cut]) & 0xC0U) == 0x80U) {
        --cut;
    }
    return targetName.substr(0, cut);
}

// FNV-1a (32 bits) of the whole name as the file system compares it: not a secret, only a tie to
// one target, whichever letter case a writer named it in.
std::uint32_t NameHash(std::string_view targetName) {
    std::uint32_t hash = 2166136261U;
    for (const char c : FileNameKey(targetName)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    return hash;
}

void AppendHex(std::string& text, std::uint64_t bits, std::size_t digits) {
    for (std::size_t digit = 0; digit < digits; ++digit, bits >>= 4) {
        text.push_back(Hex[bits & 0xFU]);
    }
}

// Most significant digit first: slot 1 is 000000000001.
void AppendNumber(std::string& text, std::uint64_t number, std::size_t digits) {
    for (std::size_t digit = digits; digit-- > 0;) {
        text.push_back(Hex[(number >> (4 * digit)) & 0xFU]);
    }
}

std::string Prefix(std::string_view targetName) {
    std::string prefix = ".";
    prefix.append(KeptStart(targetName));
    prefix.push_back('.');
    AppendHex(prefix, NameHash(targetName), HashDigits);
    return prefix;
}

} // namespace

std::string TemporaryNameFor(std::string_view targetName, std::size_t slot) {
    std::string name = Prefix(targetName);
    AppendNumber(name, slot, SlotDigits);
    name.append(Suffix);
    return name;
}

} // namespace cryptbf::platform
