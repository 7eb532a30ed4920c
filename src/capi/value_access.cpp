#include "value_access.h"

#include "container/changed_file.h"
#include "container/changed_meanwhile.h"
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

    // Where the version of the file read goes (the changed text's replacement).
    void TellVersionTo(ChangedFile& target) { m_versionTo = &target; }
    void From(const platform::FileVersion& source) override {
        if (m_versionTo != nullptr) {
            m_versionTo->From(source);
        }
    }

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
    ChangedFile* m_versionTo = nullptr;
    std::string m_head;
    bool m_started = false;
    std::exception_ptr m_error;
    ini::LineReader m_reader;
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

namespace {

// One attempt of WriteIniValue; nullopt when another writer changed the file meanwhile, and the
// value is set again into the file as that writer left it.
std::optional<OpenOutcome> WriteIniValueOnce(std::string_view path, const PasswordKey* password,
                                             cryptbf_keys keys, std::string_view section,
                                             std::string_view key, std::string_view value) {
    const FileKey found = FindFileKey(path, password, keys, TextWanted::Yes);
    if (found.outcome.status != CRYPTBF_OK) {
        return found.outcome;
    }
    if (!found.key) {
        return OpenOutcome{CRYPTBF_ERR_INVALID_ARGUMENT, CRYPTBF_KEY_NONE}; // a key is needed
    }
    // Whatever the text begins with, it is the file's own: sealed again under the same key.
    ChangedFile target(path, std::string_view(found.key->key));
    std::int32_t writeCode = 0;
    std::optional<ini::ValueSetter> setter;
    IniLines lines(
        [&](std::uint32_t codePage) {
            const std::string sectionBytes = InCodePage(section, codePage);
            const std::string keyBytes = InCodePage(key, codePage);
            std::string valueBytes = InCodePage(value, codePage);
            const platform::WipeOnExit wipeValue(valueBytes);
            try {
                setter.emplace(sectionBytes, keyBytes, valueBytes, [&](std::string_view bytes) {
                    // After a failed write the lines are still read, to tell a value in place
                    // already from one that cannot be written.
                    if (writeCode == 0) {
                        writeCode = target.Write(std::as_bytes(std::span(bytes)));
                    }
                    return true;
                });
            } catch (const ini::InvalidIniText&) {
                throw StatusError(CRYPTBF_ERR_INVALID_ARGUMENT);
            }
        },
        [&](const ini::Line& line) { return setter->Take(line) && !setter->FoundUnchanged(); });
    lines.TellVersionTo(target);
    // Deciphered piece by piece straight into the file's replacement: no plain copy is made.
    const OpenFileResult result = OpenProtectedFileInto(path, found.key->key, lines);
    lines.Rethrow();
    const bool unchanged = setter && setter->FoundUnchanged();
    if (result.result == StreamResult::WrongKey || ChangedMeanwhile(result.errorCode)) {
        return std::nullopt; // rewritten since it was judged, or while it was read
    }
    if (const auto failure = OpenFailure(result, unchanged)) {
        return OpenOutcome{*failure, CRYPTBF_KEY_NONE};
    }
    if (unchanged) {
        return found.outcome; // the file is left as it was
    }
    if (!lines.Finish() || !setter->Finish()) {
        lines.Rethrow();
        return OpenOutcome{CRYPTBF_ERR_READ, CRYPTBF_KEY_NONE};
    }
    const std::int32_t code = writeCode != 0 ? writeCode : target.Commit();
    if (ChangedMeanwhile(code)) {
        return std::nullopt;
    }
    if (code != 0) {
        return OpenOutcome{CRYPTBF_ERR_WRITE, CRYPTBF_KEY_NONE};
    }
    return found.outcome;
}

} // namespace

OpenOutcome WriteIniValue(std::string_view path, const PasswordKey* password, cryptbf_keys keys,
                          std::string_view section, std::string_view key, std::string_view value) {
    for (ChangeRetry retry;;) {
        if (auto outcome = WriteIniValueOnce(path, password, keys, section, key, value)) {
            return *outcome;
        }
        if (!retry.Again()) {
            return {CRYPTBF_ERR_WRITE, CRYPTBF_KEY_NONE}; // other writers kept changing it
        }
    }
}

} // namespace cryptbf::capi
