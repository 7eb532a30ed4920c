// get's and set's reading of an INI text, line by line as it is deciphered.
#pragma once

#include "cli/commands.h"
#include "cli/text_code_page.h"
#include "cli/translation.h"
#include "cli/value_arguments.h"
#include "container/protected_stream.h"
#include "ini/ini_text.h"
#include "keys/key_probe.h"
#include "platform/secure_wipe.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cryptbf::cli {

std::string InCodePage(const std::string& text, std::uint32_t codePage, std::string_view what);

CommandReport ReadsNoUtf16(const std::string& path);

// An INI text read as it is deciphered: its first bytes settle the code page of the names, then
// the lines go one by one to what the command makes of them. Only the line being read is held.
class IniLines : public TextSink {
public:
    ~IniLines() override { platform::SecureWipe(m_head); }
    IniLines(const IniLines&) = delete;
    IniLines& operator=(const IniLines&) = delete;

    bool Write(std::span<const std::byte> text) override {
        std::string_view piece(reinterpret_cast<const char*>(text.data()), text.size());
        if (!m_started) {
            const std::size_t taken = std::min(piece.size(), HeadSize - m_head.size());
            m_head.append(piece.substr(0, taken));
            piece.remove_prefix(taken);
            if (m_head.size() < HeadSize) {
                return true;
            }
            // Started and fed the head in one step: the lines' taker is there only with the other.
            if (!Begin() || !m_reader.Feed(m_head)) {
                return false;
            }
        }
        return m_reader.Feed(piece);
    }

    // The text has ended (shorter than the head, perhaps). False when the lines were not all
    // taken (the taker stopped, or could not start).
    bool Finish() {
        if (!m_started && (!Begin() || !m_reader.Feed(m_head))) {
            return false;
        }
        return m_reader.Finish();
    }
    // The text has ended: what the command makes of its end (get: nothing more to find).
    virtual void End() { Finish(); }

    // What the text holds as the profile functions read it, in its code page; a failure to
    // settle the code page is told as a report, a name the code page cannot hold is thrown.
    std::optional<CommandReport> Failure() const {
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        if (m_utf16) {
            return ReadsNoUtf16(m_entry.file);
        }
        return std::nullopt;
    }
    bool Started() const { return m_started; }
    std::uint32_t CodePage() const { return m_codePage; }

protected:
    IniLines(const IniValueOptions& entry, ini::LineReader::OnLine onLine)
        : m_entry(entry), m_reader(std::move(onLine)) {}

    // Makes the taker of the lines for the names in the text's code page; may throw.
    virtual void Start(std::uint32_t codePage) = 0;

    std::string SectionIn(std::uint32_t codePage) const {
        return InCodePage(m_entry.section, codePage, Tr("section name"));
    }
    std::string KeyIn(std::uint32_t codePage) const {
        return InCodePage(m_entry.key, codePage, Tr("key name"));
    }

private:
    // Enough for a byte-order mark.
    static constexpr std::size_t HeadSize = 3;

    bool Begin() {
        // A code page the user named goes before the text's own mark.
        const auto codePage = m_entry.encoding ? m_entry.encoding : TextCodePage(m_head);
        if (!codePage) {
            m_utf16 = true;
            return false;
        }
        m_codePage = *codePage;
        try {
            Start(m_codePage);
        } catch (const std::exception&) {
            m_error = std::current_exception();
            return false;
        }
        m_started = true;
        return true;
    }

    const IniValueOptions& m_entry;
    std::string m_head;
    std::uint32_t m_codePage = 0;
    bool m_started = false;
    bool m_utf16 = false;
    std::exception_ptr m_error;
    ini::LineReader m_reader;
};

// The file's text read into lines, deciphered when it is protected, until its end or until the
// lines stop the reading; nullopt then, else the report to end with. read: how the reading went.
std::optional<CommandReport> ReadLines(const std::string& path, const ProbeResult& probe,
                                       IniLines& lines, OpenFileResult& read);

} // namespace cryptbf::cli
