#include "cli/value_commands.h"

#include "cli/key_names.h"
#include "cli/open_failures.h"
#include "cli/store_reasons.h"
#include "cli/system_reason.h"
#include "cli/text_code_page.h"
#include "cli/translation.h"
#include "cli/usage_error.h"
#include "container/changed_file.h"
#include "container/changed_meanwhile.h"
#include "container/protected_file.h"
#include "container/protected_stream.h"
#include "container/text_files.h"
#include "ini/ini_text.h"
#include "keys/key_probe.h"
#include "keys/key_store.h"
#include "platform/code_page.h"
#include "platform/environment.h"
#include "platform/file_stream.h"
#include "platform/private_temp.h"
#include "platform/secure_wipe.h"
#include "platform/standard_streams.h"
#include "platform/system_error.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <span>
#include <utility>

namespace cryptbf::cli {

namespace {

std::string InCodePage(const std::string& text, std::uint32_t codePage, std::string_view what) {
    auto bytes = platform::Utf8ToCodePage(text, codePage);
    if (!bytes) {
        throw UsageError(Format(Tr("the {0} holds a character that the file's code page ({1}) has "
                                   "no byte for"),
                                {what, std::to_string(codePage)}));
    }
    return std::move(*bytes);
}

// What set cannot write into an INI line, in the user's language.
std::string IniTextProblem(ini::InvalidIniText::Problem problem) {
    switch (problem) {
    case ini::InvalidIniText::Problem::SectionName:
        return Tr("a section name cannot hold a line break or a NUL byte");
    case ini::InvalidIniText::Problem::EmptyKey:
        return Tr("a key name cannot be empty");
    case ini::InvalidIniText::Problem::KeyName:
        return Tr("a key name cannot hold '=', a line break or a NUL byte, nor start with '[' or "
                  "a byte-order mark");
    case ini::InvalidIniText::Problem::Value:
        break;
    }
    return Tr("a value cannot hold a line break or a NUL byte");
}

CommandReport ReadsNoUtf16(const std::string& path) {
    return Failure(Format(Tr("{0} holds UTF-16 text, which get and set do not read"), {path}));
}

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
            return ReadsNoUtf16(*m_invocation.firstPath);
        }
        return std::nullopt;
    }
    bool Started() const { return m_started; }
    std::uint32_t CodePage() const { return m_codePage; }

protected:
    IniLines(const Invocation& invocation, ini::LineReader::OnLine onLine)
        : m_invocation(invocation), m_reader(std::move(onLine)) {}

    // Makes the taker of the lines for the names in the text's code page; may throw.
    virtual void Start(std::uint32_t codePage) = 0;

    std::string SectionIn(std::uint32_t codePage) const {
        return InCodePage(m_invocation.section, codePage, Tr("section name"));
    }
    std::string KeyIn(std::uint32_t codePage) const {
        return InCodePage(m_invocation.key, codePage, Tr("key name"));
    }

private:
    // Enough for a byte-order mark.
    static constexpr std::size_t HeadSize = 3;

    bool Begin() {
        // A code page the user named goes before the text's own mark.
        const auto codePage = m_invocation.encoding ? m_invocation.encoding : TextCodePage(m_head);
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

    const Invocation& m_invocation;
    std::string m_head;
    std::uint32_t m_codePage = 0;
    bool m_started = false;
    bool m_utf16 = false;
    std::exception_ptr m_error;
    ini::LineReader m_reader;
};

// get's reading: the lines are looked through until the value is settled, and the rest is never
// deciphered.
class ValueScan final : public IniLines {
public:
    explicit ValueScan(const Invocation& invocation)
        : IniLines(invocation, [this](const ini::Line& line) { return m_finder->Take(line); }) {}

    // Wiped by the caller when done with.
    std::optional<std::string>& Value() {
        static std::optional<std::string> none;
        return m_finder ? m_finder->Value() : none;
    }

private:
    void Start(std::uint32_t codePage) override {
        m_finder.emplace(SectionIn(codePage), KeyIn(codePage));
    }

    std::optional<ini::ValueFinder> m_finder;
};

// set's rewriting: every line is written on into the file's replacement as it stands, the one
// that changes aside; an entry that has the value already stops the reading (nothing is written
// back). The lines reach the replacement in pieces of PieceSize, not one write each.
class ValueRewrite final : public IniLines {
public:
    ValueRewrite(const Invocation& invocation, const std::string& value, ChangedFile& target)
        : IniLines(invocation,
                   [this](const ini::Line& line) {
                       return m_setter->Take(line) && !m_setter->FoundUnchanged();
                   }),
          m_value(value), m_target(target) {}
    ~ValueRewrite() override { platform::SecureWipe(m_pending); }
    ValueRewrite(const ValueRewrite&) = delete;
    ValueRewrite& operator=(const ValueRewrite&) = delete;

    void From(const platform::FileVersion& source) override { m_target.From(source); }
    // After the whole text: what is missing is added, and what waits is written.
    void End() override {
        if (Finish() && m_setter->Finish()) {
            Flush();
        }
    }
    // 0, or the system error code of the replacement's write that failed.
    std::int32_t WriteCode() const { return m_writeCode; }
    ini::SetOutcome Outcome() const {
        return m_setter ? m_setter->Outcome() : ini::SetOutcome::Unchanged;
    }

private:
    static constexpr std::size_t PieceSize = std::size_t{1} << 20;

    void Start(std::uint32_t codePage) override {
        std::string bytes = InCodePage(m_value, codePage, Tr("value"));
        const platform::WipeOnExit wipeBytes(bytes);
        try {
            m_setter.emplace(SectionIn(codePage), KeyIn(codePage), bytes,
                             [this](std::string_view text) { return Take(text); });
        } catch (const ini::InvalidIniText& error) {
            throw UsageError(IniTextProblem(error.What()));
        }
        m_pending.reserve(PieceSize);
    }

    bool Take(std::string_view text) {
        if (m_writeCode != 0) {
            // Nothing more is written; the lines are still read, to tell a value in place
            // already from one that cannot be written.
            return true;
        }
        if (m_pending.size() + text.size() > PieceSize && !Flush()) {
            return true;
        }
        if (text.size() >= PieceSize) {
            m_writeCode = m_target.Write(std::as_bytes(std::span(text)));
            return true;
        }
        m_pending.append(text);
        return true;
    }

    bool Flush() {
        if (m_writeCode == 0) {
            m_writeCode = m_target.Write(std::as_bytes(std::span(m_pending)));
        }
        platform::SecureWipe(m_pending);
        m_pending.reserve(PieceSize);
        return m_writeCode == 0;
    }

    const std::string& m_value;
    ChangedFile& m_target;
    std::string m_pending; // the next piece of the replacement
    std::int32_t m_writeCode = 0;
    std::optional<ini::ValueSetter> m_setter;
};

std::string Place(const Invocation& invocation) {
    return "[" + invocation.section + "] " + invocation.key;
}

} // namespace

std::string ReadValue(const ValueOption& option, std::istream& standardInput) {
    std::string value;
    switch (option.source) {
    case ValueSource::File:
        if (!ReadTextFile(option.argument, value)) {
            throw UsageError(Format(Tr("cannot read the value file {0}"), {option.argument}));
        }
        break;
    case ValueSource::Env:
        if (auto text = platform::EnvironmentText(option.argument)) {
            value = std::move(*text);
        } else {
            throw UsageError(
                Format(Tr("the environment variable {0} is not set"), {option.argument}));
        }
        break;
    case ValueSource::Stdin:
        value.assign(std::istreambuf_iterator<char>(standardInput), {});
        break;
    }
    // Text the user gave in the locale's bytes, as passwords are.
    {
        std::string given = std::move(value);
        const platform::WipeOnExit wipeGiven(given);
        value = platform::LocaleTextToUtf8(given);
    }
    if (value.ends_with('\n')) {
        value.pop_back();
        if (value.ends_with('\r')) {
            value.pop_back();
        }
    }
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        platform::SecureWipe(value);
        throw UsageError(Tr("the value must be one line of text, without NUL bytes"));
    }
    return value;
}

namespace {

// The file's text read into lines, deciphered when it is protected, until its end or until the
// lines stop the reading; nullopt then, else the report to end with. read: how the reading went.
std::optional<CommandReport> ReadLines(const std::string& path, const ProbeResult& probe,
                                       IniLines& lines, OpenFileResult& read) {
    read = probe.state == FileState::Opened ? OpenProtectedFileInto(path, probe.key, lines)
                                            : CopyFileInto(path, lines);
    switch (read.result) {
    case StreamResult::Done:
        lines.End();
        break;
    case StreamResult::CannotRead:
        return CannotRead(path, read.errorCode);
    case StreamResult::WrongKey: // rewritten since it was judged
        return NoKeyOpens(path);
    case StreamResult::CannotWrite: // the lines stopped the reading: settled, or failed
    case StreamResult::AlreadyProtected:
        break;
    }
    return lines.Failure();
}

} // namespace

CommandReport RunGet(const Invocation& invocation, const std::optional<std::string>& password,
                     std::ostream& out) {
    // Judged by its first block, then deciphered only as far as the value.
    const std::string& path = *invocation.firstPath;
    const ProbeResult probe = JudgeProtectedFile(path, *OpenTermRegForReading(), password);
    if (auto failure = Unopened(path, probe)) {
        return std::move(*failure);
    }
    ValueScan scan(invocation);
    OpenFileResult read;
    if (auto failure = ReadLines(path, probe, scan, read)) {
        return std::move(*failure);
    }
    std::optional<std::string>& value = scan.Value();
    if (!value) {
        return Failure(Format(Tr("no value {0} in {1}"), {Place(invocation), path}));
    }
    const platform::WipeOnExit wipeValue(*value);
    auto text = platform::CodePageToUtf8(*value, scan.CodePage());
    if (!text) {
        return Failure(Format(Tr("the value {0} is not text in code page {1}"),
                              {Place(invocation), std::to_string(scan.CodePage())}));
    }
    const platform::WipeOnExit wipeText(*text);
    out << *text << std::endl;
    // UTF-8 read as another code page prints as mojibake; the exit status cannot tell.
    if (!invocation.encoding && scan.CodePage() != Utf8CodePage && LooksLikeUtf8(*value)) {
        return {CommandResult::Done,
                {},
                Format(Tr("the value looks like UTF-8 text, read here as code page {0} (the file "
                          "has no UTF-8 byte-order mark); add --encoding utf-8 to read it as "
                          "UTF-8"),
                       {std::to_string(scan.CodePage())})};
    }
    return {};
}

namespace {

// What one attempt of set came to: a report, or the news that another writer changed the file
// meanwhile (nullopt), and set reads it again.
std::optional<CommandReport> SetOnce(const Invocation& invocation,
                                     const std::optional<std::string>& password,
                                     const std::string& value, std::ostream& out) {
    // Judged by its first block, then rewritten line by line straight into the file's
    // replacement: the text is never whole in memory, and no copy of it is written elsewhere.
    const std::string& path = *invocation.firstPath;
    const ProbeResult probe = JudgeProtectedFile(path, *OpenTermRegForReading(), password);
    if (auto failure = Unopened(path, probe)) {
        return std::move(*failure);
    }
    // Sealed again under the key that opened it; a plain file stays plain.
    ChangedFile target(path, probe.state == FileState::Opened
                                 ? std::optional<std::string_view>(probe.key)
                                 : std::nullopt);
    ValueRewrite rewrite(invocation, value, target);
    OpenFileResult read;
    // Deciphered piece by piece into the replacement, to the end or to an entry that has the
    // value already.
    if (auto failure = ReadLines(path, probe, rewrite, read)) {
        // Rewritten since it was judged, or while it was read.
        if (read.result == StreamResult::WrongKey || ChangedMeanwhile(read.errorCode)) {
            return std::nullopt;
        }
        return std::move(*failure);
    }
    const ini::SetOutcome outcome = rewrite.Outcome();
    if (outcome == ini::SetOutcome::Unchanged) {
        out << Format(Tr("{0}: {1} already has this value; the file is left as it was"),
                      {path, Place(invocation)})
            << std::endl;
        return CommandReport{};
    }
    const std::int32_t code = rewrite.WriteCode() != 0 ? rewrite.WriteCode() : target.Commit();
    if (ChangedMeanwhile(code)) {
        return std::nullopt;
    }
    if (code != 0) {
        return Failure(Format(Tr("cannot write {0}; it keeps its former content"), {path}));
    }
    const std::string place = Place(invocation);
    if (probe.state != FileState::Opened) {
        out << Format(outcome == ini::SetOutcome::Added ? Tr("{0}: {1} added")
                                                        : Tr("{0}: {1} changed"),
                      {path, place});
    } else {
        out << Format(outcome == ini::SetOutcome::Added
                          ? Tr("{0}: {1} added; sealed again under the key that opened it ({2})")
                          : Tr("{0}: {1} changed; sealed again under the key that opened it ({2})"),
                      {path, place, KeyWord(*probe.openedBy)});
    }
    out << std::endl;
    return CommandReport{};
}

} // namespace

CommandReport RunSet(const Invocation& invocation, const std::optional<std::string>& password,
                     const std::string& value, std::ostream& out) {
    // set makes no copy of its own, but removes what killed edits left in their private
    // folders, as it always has (see platform/private_temp.h).
    platform::SweepAbandonedCopies();
    // Another writer's change between the reading and the writing is never undone: the value is
    // set again into the file as that writer left it.
    for (ChangeRetry retry;;) {
        if (auto report = SetOnce(invocation, password, value, out)) {
            return std::move(*report);
        }
        if (!retry.Again()) {
            return Failure(Format(Tr("cannot write {0}: other writers kept changing it; the value "
                                     "is not set"),
                                  {*invocation.firstPath}));
        }
    }
}

CommandReport RunRequireProtected(const Invocation& invocation, std::ostream& err) {
    bool allProtected = true;
    for (const std::string& path : invocation.paths) {
        // The signature alone settles it: nothing after it is read.
        std::string head(CipherSignature.size(), '\0');
        const platform::WipeOnExit wipeHead(head);
        std::size_t got = 0;
        platform::FileReader reader;
        std::int32_t code = reader.OpenHead(path, head.size());
        if (code == 0) {
            code = reader.Read(std::as_writable_bytes(std::span(head)), got);
        }
        std::string body;
        if (code != 0) {
            err << Format(Tr("{0}: cannot be read: {1}"), {path, SystemReason(code)}) << '\n';
        } else if (got < head.size() || !StripSignature(head, body)) {
            err << Format(Tr("{0}: not protected"), {path}) << '\n';
        } else {
            continue;
        }
        allProtected = false;
    }
    err.flush();
    return {allProtected ? CommandResult::Done : CommandResult::Failed, {}, {}};
}

CommandReport RunPasswordVerify(const std::string& password, std::ostream& out) {
    const StoredPassword read = OpenTermRegForReading()->ReadServerPass();
    if (read.state == StoredState::StoreFailed || read.state == StoredState::NotOpenable) {
        return Failure(StoreReasonText(read.reason));
    }
    const std::string& stored = read.password;
    if (stored.empty()) {
        out << Tr("No server password is stored") << std::endl;
        return {CommandResult::Failed, {}, {}};
    }
    // Every byte is looked at whatever the first difference, so the time says nothing of where.
    unsigned char difference = stored.size() == password.size() ? 0 : 1;
    for (std::size_t i = 0; i < stored.size() && i < password.size(); ++i) {
        difference |= static_cast<unsigned char>(stored[i] ^ password[i]);
    }
    if (difference != 0) {
        out << Tr("The password is not the stored server password") << std::endl;
        return {CommandResult::Failed, {}, {}};
    }
    out << Tr("The password is the stored server password") << std::endl;
    return {};
}

} // namespace cryptbf::cli
