#include "cli/command_options.h"
#include "cli/commands/command_rows.h"
#include "cli/ini_lines.h"
#include "cli/key_names.h"
#include "cli/open_failures.h"
#include "cli/translation.h"
#include "cli/usage_error.h"
#include "cli/value_arguments.h"
#include "cli/with_keys.h"
#include "container/changed_file.h"
#include "container/changed_meanwhile.h"
#include "container/text_files.h"
#include "ini/ini_text.h"
#include "keys/key_probe.h"
#include "keys/key_store.h"
#include "platform/environment.h"
#include "platform/file_stream.h"
#include "platform/private_temp.h"
#include "platform/secure_wipe.h"
#include "platform/standard_streams.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <istream>
#include <iterator>
#include <memory>
#include <span>
#include <utility>

namespace cryptbf::cli {

namespace {

// Where set takes the new value from: never the command line itself (other users can read it
// there).
enum class ValueSource { File, Stdin, Env };

struct ValueOption {
    ValueSource source = ValueSource::Stdin;
    std::string argument; // the file name or the variable name
};

// The UTF-8 text of set's value option: one line, without its line end. Throws UsageError when
// the source cannot be read or holds more than one line.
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

struct SetOptions final : IniValueOptions {
    SetOptions() = default;
    SetOptions(const SetOptions&) = delete;
    SetOptions& operator=(const SetOptions&) = delete;
    SetOptions(SetOptions&&) = delete;
    SetOptions& operator=(SetOptions&&) = delete;
    ~SetOptions() override { platform::SecureWipe(valueText); }

    void ReadInput(std::istream& standardInput) override {
        valueText = ReadValue(value, standardInput);
    }

    ValueOption value;
    std::string valueText; // what the value option gave: UTF-8 text
};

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

// set's rewriting: every line is written on into the file's replacement as it stands, the one
// that changes aside; an entry that has the value already stops the reading (nothing is written
// back). The lines reach the replacement in pieces of PieceSize, not one write each.
class ValueRewrite final : public IniLines {
public:
    ValueRewrite(const IniValueOptions& entry, const std::string& value, ChangedFile& target)
        : IniLines(entry,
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

// What one attempt of set came to: a report, or the news that another writer changed the file
// meanwhile (nullopt), and set reads it again.
std::optional<CommandReport> SetOnce(const IniValueOptions& entry,
                                     const std::optional<std::string>& password,
                                     const std::string& value, std::ostream& out) {
    // Judged by its first block, then rewritten line by line straight into the file's
    // replacement: the text is never whole in memory, and no copy of it is written elsewhere.
    const std::string& path = entry.file;
    const ProbeResult probe = JudgeProtectedFile(path, *OpenTermRegForReading(), password);
    if (auto failure = Unopened(path, probe)) {
        return std::move(*failure);
    }
    // Sealed again under the key that opened it; a plain file stays plain.
    ChangedFile target(path, probe.state == FileState::Opened
                                 ? std::optional<std::string_view>(probe.key)
                                 : std::nullopt);
    ValueRewrite rewrite(entry, value, target);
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
                      {path, Place(entry)})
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
    const std::string place = Place(entry);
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

CommandReport RunSet(const IniValueOptions& entry, const std::optional<std::string>& password,
                     const std::string& value, std::ostream& out) {
    // set makes no copy of its own, but removes what killed edits left in their private
    // folders, as it always has (see platform/private_temp.h).
    platform::SweepAbandonedCopies();
    // Another writer's change between the reading and the writing is never undone: the value is
    // set again into the file as that writer left it.
    for (ChangeRetry retry;;) {
        if (auto report = SetOnce(entry, password, value, out)) {
            return std::move(*report);
        }
        if (!retry.Again()) {
            return Failure(Format(Tr("cannot write {0}: other writers kept changing it; the value "
                                     "is not set"),
                                  {entry.file}));
        }
    }
}

// set's value: from exactly one of a file, standard input or a variable.
class ValueOptions {
public:
    explicit ValueOptions(CLI::App& command) : m_words(std::make_shared<Words>()) {
        const std::string group = Tr("Value (exactly one; never on the command line)");
        m_file = command
                     .add_option("--value-file", m_words->file,
                                 Tr("Read the value from FILE (one line)"))
                     ->type_name("FILE")
                     ->group(group);
        m_stdin = command.add_flag("--value-stdin")
                      ->description(Tr("Read the value from standard input (one line)"))
                      ->group(group);
        m_env = command
                    .add_option("--value-env", m_words->env,
                                Tr("Take the value from the environment variable NAME"))
                    ->type_name("NAME")
                    ->group(group);
    }

    // Throws UsageError unless exactly one was given.
    ValueOption Chosen() const {
        if (m_file->count() + m_stdin->count() + m_env->count() != 1) {
            throw UsageError(Tr("'set' takes the value from exactly one of --value-file FILE, "
                                "--value-stdin or --value-env NAME"),
                             SeeHelp());
        }
        if (m_file->count() > 0) {
            return {ValueSource::File, m_words->file};
        }
        if (m_env->count() > 0) {
            return {ValueSource::Env, m_words->env};
        }
        return {ValueSource::Stdin, {}};
    }

private:
    struct Words {
        std::string file;
        std::string env;
    };
    std::shared_ptr<Words> m_words;
    CLI::Option* m_file = nullptr;
    CLI::Option* m_stdin = nullptr;
    CLI::Option* m_env = nullptr;
};

Completion SetGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Optional));
    auto set = std::make_shared<SetOptions>();
    AddValueArguments(command, *set);
    const ValueOptions value(command);
    auto encoding = std::make_shared<std::string>();
    AddEncodingOption(command, *encoding);
    command.footer(
        Tr("A protected file is sealed again under the key that opened it; a plain file stays "
           "plain. Exit status 0 when the value is in place, 1 when the file could not be "
           "opened or written."));
    return [password, set, value, encoding](Invocation& invocation) {
        invocation.options = set;
        invocation.password.source = password.Chosen();
        ApplyEncoding(*encoding, set->encoding);
        set->value = value.Chosen();
        if (set->value.source == ValueSource::Stdin &&
            invocation.password.source == PasswordSource::Stdin) {
            throw UsageError(Tr("the value and the password cannot both come from standard input"),
                             Tr("give the password with --password-file, --password-env or --ask"));
        }
    };
}

CommandReport RunSetCommand(const Invocation& invocation, const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& bytes) {
        const auto& set = invocation.OptionsOf<SetOptions>();
        return RunSet(set, bytes, set.valueText, context.streams.out);
    });
}

} // namespace

const CommandRow SetCommand{
    .name = "set",
    .summary =
        [] {
            return Tr("Change or add one value of a protected (or plain) INI file; "
                      "every other byte stays");
        },
    .grammar = SetGrammar,
    .run = RunSetCommand};

} // namespace cryptbf::cli
