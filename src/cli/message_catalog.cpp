/*
 * Reads a gettext catalog in its binary form from memory into a map from English text to
 * translation. Parse has Words settle the byte order, reads the number of strings and the places
 * of the two tables, and stores the pairs that Find later looks up. Reads are checked against the
 * size of the bytes, so a catalog that is cut short gives nullopt and not a part of its texts.
 */
#include "cli/message_catalog.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace cryptbf::cli {

namespace {

// Read in the other byte order, this number appears as 0xDE120495.
constexpr std::uint32_t Magic = 0x950412DEU;

// Reads the catalog's 32-bit words in the byte order its magic number shows.
class Words final {
public:
    explicit Words(std::string_view bytes) : m_bytes(bytes) {}

    // Must succeed before At or StringAt is used, as both rely on the byte order settled here.
    bool Start() {
        std::uint32_t first = 0;
        if (!RawAt(0, first)) {
            return false;
        }
        if (first == Magic) {
            return true;
        }
        m_swapped = true;
        return Swapped(first) == Magic;
    }

    bool At(std::size_t offset, std::uint32_t& word) const {
        if (!RawAt(offset, word)) {
            return false;
        }
        word = m_swapped ? Swapped(word) : word;
        return true;
    }

    // The string of an entry of a table (its length, then its offset).
    bool StringAt(std::size_t tableEntry, std::string_view& text) const {
        std::uint32_t length = 0;
        std::uint32_t offset = 0;
        // The offset is checked before it is subtracted, so the difference cannot wrap: with 100
        // bytes and offset 90, a length of 10 passes and 11 is refused.
        if (!At(tableEntry, length) || !At(tableEntry + 4, offset) || offset > m_bytes.size() ||
            length > m_bytes.size() - offset) {
            return false;
        }
        text = m_bytes.substr(offset, length);
        return true;
    }

private:
    bool RawAt(std::size_t offset, std::uint32_t& word) const {
        if (offset > m_bytes.size() || m_bytes.size() - offset < sizeof word) {
            return false;
        }
        // Copied bytewise, as the offset comes from the catalog and need not be aligned for a
        // 32-bit read.
        std::memcpy(&word, m_bytes.data() + offset, sizeof word);
        return true;
    }
    static std::uint32_t Swapped(std::uint32_t word) {
        return (word >> 24) | ((word >> 8) & 0xFF00U) | ((word << 8) & 0xFF0000U) | (word << 24);
    }

    std::string_view m_bytes;
    bool m_swapped = false;
};

} // namespace

std::optional<MessageCatalog> MessageCatalog::Parse(std::string_view bytes) {
    Words words(bytes);
    std::uint32_t count = 0;
    std::uint32_t originals = 0;
    std::uint32_t translations = 0;
    if (!words.Start() || !words.At(8, count) || !words.At(12, originals) ||
        !words.At(16, translations)) {
        return std::nullopt;
    }
    MessageCatalog catalog;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view english;
        std::string_view translated;
        // An entry takes 8 bytes, so entry 3 of a table at 28 lies at 52. The same index in both
        // tables gives a text and its translation.
        if (!words.StringAt(originals + std::size_t{i} * 8, english) ||
            !words.StringAt(translations + std::size_t{i} * 8, translated)) {
            return std::nullopt;
        }
        // The empty original holds the catalog's header, not a text.
        if (!english.empty() && !translated.empty()) {
            // A text without a translation stays out, so Find answers nullptr for it as for an
            // unknown one.
            catalog.m_translations.emplace(english, translated);
        }
    }
    return catalog;
}

// The pointer leads into the catalog's own map, so it must not be used after the catalog is gone.
const std::string* MessageCatalog::Find(std::string_view english) const {
    const auto found = m_translations.find(std::string(english));
    return found == m_translations.end() ? nullptr : &found->second;
}

} // namespace cryptbf::cli
