#include "value_access.h"

#include "container/protected_file.h"
#include "container/protected_stream.h"
#include "ini/ini_lines.h"
#include "ini/ini_text.h"
#include "platform/code_page.h"
#include "platform/secure_wipe.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <utility>

namespace cryptbf::capi {
namespace {

constexpr std::uint32_t Utf8CodePage = 65001;

// The code page of the text's names and values, told by its first bytes.
std::uint32_t CodePageOf(std::string_view head) {
    switch (ini::EncodingOf(head)) {
    case ini::TextEncoding::Utf8:
        return Utf8CodePage;
    case ini::TextEncoding::Utf16:
        throw StatusError(CRYPTBF_ERR_TEXT_ENCODING); // not read, as by the command line
    case ini::TextEncoding::CodePage:
        break;
    }
    return platform::SystemCodePage();
}

// utf8 in codePage; the caller wipes it when it may be a secret.
std::string InCodePage(std::string_view utf8, std::uint32_t codePage) {
    auto bytes = platform::Utf8ToCodePage(utf8, codePage);
    if (!bytes) {
        throw StatusError(CRYPTBF_ERR_TEXT_ENCODING);
    }
    return std::move(*bytes);
}

// The deciphered text handed on line by line to whatever Start makes of it once the first bytes
// have settled the code page. Only the head and the line being read are held. What Start or a
// line's taker throws stops the reading and is thrown again by Rethrow.
class IniLines final : public TextSink {
public:
    using Start = std::function<void(std::uint32_t codePage)>;

    IniLines(Start start, ini::LineReader::OnLine onLine)
        : m_start(std::move(start)), m_reader(std::move(onLine)) {}
    ~IniLines() override { platform::SecureWipe(m_head); }
    IniLines(const IniLines&) = delete;
    IniLines& operator=(const IniLines&) = delete;

    bool Write(std::span<const std::byte> text) override {
        std::string_view piece(reinterpret_cast<const char*>(text.data()), text.size());
        return Guard([&] {
            if (!m_started) {
                const std::size_t taken =
                    std::min(piece.size(), ini::EncodingHeadSize - m_head.size());
                m_head.append(piece.substr(0, taken));
                piece.remove_prefix(taken);
                if (m_head.size() < ini::EncodingHeadSize) {
                    return true;
                }
                if (!Begin()) {
                    return false;
                }
            }
            return m_reader.Feed(piece);
        });
    }

    // The text has ended (shorter than the head, perhaps): the last line goes out. False when the
    // lines stopped the reading before.
    bool Finish() {
        return Guard([&] { return (m_started || Begin()) && m_reader.Finish(); });
    }

    void Rethrow() const {
        if (m_error) {
            std::rethrow_exception(m_error);
        }
    }

private:
    // Started and fed the head in one step: the lines' taker is there only with the other.
    bool Begin() {
        m_start(CodePageOf(m_head));
        m_started = true;
        return m_reader.Feed(m_head);
    }

    template <class Step>
    bool Guard(Step&& step) {
        if (m_error) {
            return false;
        }
        try {
            return step();
        } catch (...) {
            m_error = std::current_exception();
            return false;
        }
    }

    Start m_start;
    std::string m_head;
    bool m_started = false;
    std::exception_ptr m_error;
    ini::LineReader m_reader;
};

// A string reserved once for the whole new text: a piece that would outgrow it is refused, so no
// copy of the text is left behind in freed memory by a growing string.
class ReservedText final {
public:
    explicit ReservedText(std::uint64_t most) {
        if (most > m_text.max_size()) {
            throw std::bad_alloc();
        }
        m_text.reserve(static_cast<std::size_t>(most));
    }
    ~ReservedText() { platform::SecureWipe(m_text); }
    ReservedText(const ReservedText&) = delete;
    ReservedText& operator=(const ReservedText&) = delete;

    bool Append(std::string_view bytes) {
        if (m_text.size() + bytes.size() > m_text.capacity()) {
            return false;
        }
        m_text.append(bytes);
        return true;
    }
    std::string_view Text() const { return m_text; }

private:
    std::string m_text;
};

// What the opening ended in, when it did not end in the whole text (or in lines that stopped
// it, which stopped says).
std::optional<cryptbf_status> OpenFailure(const OpenFileResult& result, bool stopped) {
    switch (result.result) {
    case StreamResult::Done:
        return std::nullopt;
    case StreamResult::WrongKey: // rewritten since it was judged
        return CRYPTBF_ERR_WRONG_PASSWORD;
    case StreamResult::CannotWrite:
        if (stopped) {
            return std::nullopt;
        }
        break;
    case StreamResult::CannotRead:
    case StreamResult::AlreadyProtected:
        break;
    }
    return CRYPTBF_ERR_READ;
}

} // namespace

OpenOutcome ReadIniValue(std::string_view path, const PasswordKey* password, cryptbf_keys keys,
                         std::string_view section, std::string_view key, std::string& value) {
    platform::SecureWipe(value);
    const FileKey found = FindFileKey(path, password, keys, TextWanted::Yes);
    if (found.outcome.status != CRYPTBF_OK) {
        return found.outcome;
    }
    if (!found.key) {
        return {CRYPTBF_ERR_INVALID_ARGUMENT, CRYPTBF_KEY_NONE}; // a key is needed to read on
    }
    std::optional<ini::ValueFinder> finder;
    std::uint32_t codePage = 0;
    bool settled = false;
    IniLines lines(
        [&](std::uint32_t textCodePage) {
            codePage = textCodePage;
            finder.emplace(InCodePage(section, codePage), InCodePage(key, codePage));
        },
        [&](const ini::Line& line) {
            settled = !finder->Take(line);
            return !settled;
        });
    // Deciphered only as far as the value.
    const OpenFileResult result = OpenProtectedFileInto(path, found.key->key, lines);
    lines.Rethrow();
    if (const auto failure = OpenFailure(result, settled)) {
        return {*failure, CRYPTBF_KEY_NONE};
    }
    if (!settled) {
        lines.Finish();
        lines.Rethrow();
    }
    std::optional<std::string>& bytes = finder->Value();
    if (!bytes) {
        return {CRYPTBF_ERR_NO_VALUE, CRYPTBF_KEY_NONE};
    }
    const platform::WipeOnExit wipeBytes(*bytes);
    auto text = platform::CodePageToUtf8(*bytes, codePage);
    if (!text) {
        return {CRYPTBF_ERR_TEXT_ENCODING, CRYPTBF_KEY_NONE};
    }
    const platform::WipeOnExit wipeText(*text);
    value.reserve(text->size());
    value.assign(*text);
    return found.outcome;
}

OpenOutcome WriteIniValue(std::string_view path, const PasswordKey* password, cryptbf_keys keys,
                          std::string_view section, std::string_view key, std::string_view value) {
    const FileKey found = FindFileKey(path, password, keys, TextWanted::Yes);
    if (found.outcome.status != CRYPTBF_OK) {
        return found.outcome;
    }
    if (!found.key) {
        return {CRYPTBF_ERR_INVALID_ARGUMENT, CRYPTBF_KEY_NONE}; // a key is needed to read on
    }
    std::optional<ReservedText> changed;
    std::optional<ini::ValueSetter> setter;
    IniLines lines(
        [&](std::uint32_t codePage) {
            const std::string sectionBytes = InCodePage(section, codePage);
            const std::string keyBytes = InCodePage(key, codePage);
            std::string valueBytes = InCodePage(value, codePage);
            const platform::WipeOnExit wipeValue(valueBytes);
            changed.emplace(*found.size + ini::MostBytesAdded(sectionBytes, keyBytes, valueBytes));
            try {
                setter.emplace(sectionBytes, keyBytes, valueBytes,
                               [&](std::string_view bytes) { return changed->Append(bytes); });
            } catch (const ini::InvalidIniText&) {
                throw StatusError(CRYPTBF_ERR_INVALID_ARGUMENT);
            }
        },
        [&](const ini::Line& line) { return setter->Take(line) && !setter->FoundUnchanged(); });
    // Deciphered piece by piece into the changed text, which alone is held whole.
    const OpenFileResult result = OpenProtectedFileInto(path, found.key->key, lines);
    lines.Rethrow();
    const bool unchanged = setter && setter->FoundUnchanged();
    if (const auto failure = OpenFailure(result, unchanged)) {
        return {*failure, CRYPTBF_KEY_NONE};
    }
    if (unchanged) {
        return found.outcome; // the file is left as it was
    }
    if (!lines.Finish() || !setter->Finish()) {
        lines.Rethrow();
        return {CRYPTBF_ERR_READ, CRYPTBF_KEY_NONE}; // longer than when it was judged
    }
    // Whatever the text begins with, it is the file's own; replaced once the new file is whole.
    if (!SaveProtectedFile(path, changed->Text(), found.key->key)) {
        return {CRYPTBF_ERR_WRITE, CRYPTBF_KEY_NONE};
    }
    return found.outcome;
}

} // namespace cryptbf::capi
