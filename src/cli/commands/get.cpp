/*
 * Prints one value of an INI file, reading no further than it must. RunGet first judges the file,
 * then ReadLines feeds its lines to a ValueScan, which passes them to a finder until the value is
 * settled. The value is then converted from the file's code page to UTF-8 and printed. The finder
 * exists only once the code page is known, so Start has to run before the first line arrives.
 */
#include "cli/command_options.h"
#include "cli/commands/command_rows.h"
#include "cli/ini_lines.h"
#include "cli/open_failures.h"
#include "cli/text_code_page.h"
#include "cli/translation.h"
#include "cli/value_arguments.h"
#include "cli/with_keys.h"
#include "ini/ini_text.h"
#include "keys/key_probe.h"
#include "keys/key_store.h"
#include "platform/code_page.h"
#include "platform/secure_wipe.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <utility>

namespace cryptbf::cli {

namespace {

// get's reading: the lines are looked through until the value is settled, and the rest is never
// deciphered.
class ValueScan final : public IniLines {
public:
    // The base is built before m_finder, so its constructor may store this callback but must not
    // call it. The callback dereferences m_finder untested and relies on Start having run.
    explicit ValueScan(const IniValueOptions& entry)
        : IniLines(entry, [this](const ini::Line& line) { return m_finder->Take(line); }) {}

    // Wiped by the caller when done with.
    std::optional<std::string>& Value() {
        // Stands in when Start never ran, so the caller sees "no value". The object is shared by
        // all scans and must stay empty.
        static std::optional<std::string> none;
        return m_finder ? m_finder->Value() : none;
    }

private:
    void Start(std::uint32_t codePage) override {
        // The names asked for are put into the file's code page, so they can be compared with the
        // undecoded lines.
        m_finder.emplace(SectionIn(codePage), KeyIn(codePage));
    }

    std::optional<ini::ValueFinder> m_finder;
};

CommandReport RunGet(const IniValueOptions& entry, const std::optional<std::string>& password,
                     std::ostream& out) {
    // Judged by its first block, then deciphered only as far as the value.
    const std::string& path = entry.file;
    const ProbeResult probe = JudgeProtectedFile(path, *OpenTermRegForReading(), password);
    if (auto failure = Unopened(path, probe)) {
        return std::move(*failure);
    }
    ValueScan scan(entry);
    OpenFileResult read;
    if (auto failure = ReadLines(path, probe, scan, read)) {
        return std::move(*failure);
    }
    // A reference, not a copy, so that the wipe below clears the finder's own string.
    std::optional<std::string>& value = scan.Value();
    if (!value) {
        return Failure(Format(Tr("no value {0} in {1}"), {Place(entry), path}));
    }
    const platform::WipeOnExit wipeValue(*value);
    auto text = platform::CodePageToUtf8(*value, scan.CodePage());
    if (!text) {
        return Failure(Format(Tr("the value {0} is not text in code page {1}"),
                              {Place(entry), std::to_string(scan.CodePage())}));
    }
    const platform::WipeOnExit wipeText(*text);
    out << *text << std::endl;
    // UTF-8 read as another code page prints as mojibake; the exit status cannot tell.
    if (!entry.encoding && scan.CodePage() != Utf8CodePage && LooksLikeUtf8(*value)) {
        return {CommandResult::Done,
                {},
                Format(Tr("the value looks like UTF-8 text, read here as code page {0} (the file "
                          "has no UTF-8 byte-order mark); add --encoding utf-8 to read it as "
                          "UTF-8"),
                       {std::to_string(scan.CodePage())})};
    }
    return {};
}

Completion GetGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Optional));
    auto get = std::make_shared<IniValueOptions>();
    AddValueArguments(command, *get);
    auto encoding = std::make_shared<std::string>();
    AddEncodingOption(command, *encoding);
    command.footer(
        Tr("Names are matched as the Windows profile functions match them: ASCII letter case "
           "ignored, blanks around names trimmed, the first section and the first key of a "
           "name win. Exit status 0 when found, 1 when there is no such section or key."));
    return [password, get, encoding](Invocation& invocation) {
        invocation.options = get;
        invocation.password.source = password.Chosen();
        // The option's text is bound to a string of its own and turned into the entry's encoding
        // only here, after parsing.
        ApplyEncoding(*encoding, get->encoding);
    };
}

CommandReport RunGetCommand(const Invocation& invocation, const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& bytes) {
        return RunGet(invocation.OptionsOf<IniValueOptions>(), bytes, context.streams.out);
    });
}

} // namespace

const CommandRow GetCommand{
    .name = "get",
    .summary = [] { return Tr("Print one value of a protected (or plain) INI file"); },
    .grammar = GetGrammar,
    .run = RunGetCommand,
    .quietKeepsOutput = true};

} // namespace cryptbf::cli
