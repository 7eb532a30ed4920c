#include "platform/common/temporary_name.h"

#include "platform/case_compare.h"

#include <algorithm>
#include <cstdint>
#include <random>

namespace cryptbf::platform {
namespace {

// Bytes of the target's name kept at the start: with the rest of the name well under the
// 255-byte limit of every common file system.
constexpr std::size_t KeptBytes = 40;
constexpr std::size_t HashDigits = 8;
constexpr std::size_t RandomDigits = 12;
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

std::string Prefix(std::string_view targetName) {
    std::string prefix = ".";
    prefix.append(KeptStart(targetName));
    prefix.push_back('.');
    AppendHex(prefix, NameHash(targetName), HashDigits);
    return prefix;
}

} // namespace

std::string TemporaryNameFor(std::string_view targetName) {
    std::random_device random;
    const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
    std::string name = Prefix(targetName);
    AppendHex(name, bits, RandomDigits);
    name.append(Suffix);
    return name;
}

bool IsTemporaryNameOf(std::string_view name, std::string_view targetName) {
    // The start is compared as the file system compares names: a leftover of "App.ini" is one of
    // "app.ini" where those name one file.
    const std::size_t tail = RandomDigits + Suffix.size();
    if (name.size() <= tail || !name.ends_with(Suffix) ||
        FileNameKey(name.substr(0, name.size() - tail)) != FileNameKey(Prefix(targetName))) {
        return false;
    }
    const auto digits = name.substr(name.size() - tail, RandomDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace cryptbf::platform
