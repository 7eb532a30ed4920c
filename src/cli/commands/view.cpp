#include "cli/command_options.h"
#include "cli/commands/command_rows.h"
#include "cli/open_failures.h"
#include "cli/text_decoder.h"
#include "cli/translation.h"
#include "cli/utf8_text_sink.h"
#include "cli/with_keys.h"
#include "container/protected_stream.h"
#include "keys/key_probe.h"
#include "keys/key_store.h"
#include "platform/console.h"
#include "platform/secure_wipe.h"
#include "platform/standard_streams.h"

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace cryptbf::cli {

namespace {

// The text as it is deciphered, written on to the command's output.
class OstreamSink final : public TextSink {
public:
    explicit OstreamSink(std::ostream& out) : m_out(out) {}
    bool Write(std::span<const std::byte> text) override {
        m_out.write(reinterpret_cast<const char*>(text.data()),
                    static_cast<std::streamsize>(text.size()));
        return static_cast<bool>(m_out);
    }

private:
    std::ostream& m_out;
};

struct ViewOptions final : CommandOptions {
    std::string path;
    // The text converted to UTF-8 from its code page (--utf8, or --encoding).
    bool utf8 = false;
    // The text's code page as --encoding names it, before the byte-order mark's.
    std::optional<std::uint32_t> encoding;
};

std::string TextconvHint() {
    return Tr("store the password it was sealed under with 'cryptbf password set --ask': the "
              "stored keys are all that 'cryptbf view' tries when git runs it as "
              "diff.cryptbf.textconv, which passes no password; or give it with --password-file "
              "FILE, --password-stdin, --password-env NAME or --ask");
}

// The text as it is deciphered, shown on a console as its characters: the console would read its
// bytes in the console's own code page (866 on a Russian system), not in the text's.
class ConsoleSink final : public TextSink {
public:
    bool Write(std::span<const std::byte> text) override {
        Show(m_decoder.Decode(
            std::string_view(reinterpret_cast<const char*>(text.data()), text.size())));
        return true;
    }
    // The end of the text: what waited for the rest of a character.
    void Finish() { Show(m_decoder.Finish()); }

private:
    static void Show(std::string text) {
        const platform::WipeOnExit wipeText(text);
        if (!text.empty()) {
            platform::WriteText(platform::StandardStream::Output, text);
        }
    }

    TextDecoder m_decoder;
};

CommandReport RunView(const ViewOptions& options, const std::optional<std::string>& password,
                      std::ostream& out) {
    const std::string& path = options.path;
    // Judged by its first block, then deciphered straight to out: the text is never whole in
    // memory, and a wrong key is told before anything is printed.
    const ProbeResult probe = JudgeProtectedFile(path, *OpenTermRegForReading(), password);
    if (auto failure = Unopened(path, probe)) {
        // Without a password option the stored keys are all there is, as for git's textconv,
        // which can pass none.
        if (!password && probe.state == FileState::NotOpened) {
            failure->hint = TextconvHint();
        }
        return *failure;
    }
    // Redirected, the text's bytes go out as they are, or converted with --utf8 (git's textconv);
    // a Windows console is given its characters.
    OstreamSink bytes(out);
    Utf8TextSink converted(bytes, options.encoding);
    ConsoleSink console;
    const bool toConsole = !options.utf8 && platform::StandardOutputIsConsole();
    TextSink& sink = options.utf8 ? static_cast<TextSink&>(converted)
                     : toConsole  ? static_cast<TextSink&>(console)
                                  : bytes;
    // As decrypt does with it, a file without the signature is shown as it stands.
    OpenFileResult shown = probe.state == FileState::Plain
                               ? CopyFileInto(path, sink)
                               : OpenProtectedFileInto(path, probe.key, sink);
    if (options.utf8 && shown.result == StreamResult::Done && !converted.Finish()) {
        shown.result = StreamResult::CannotWrite;
    }
    if (toConsole) {
        console.Finish();
    }
    out.flush();
    if (converted.IsUtf16()) {
        return Failure(Format(Tr("{0} holds UTF-16 text, which --utf8 does not convert"), {path}));
    }
    switch (shown.result) {
    case StreamResult::Done:
        return out ? CommandReport{} : Failure(Format(Tr("cannot write the text of {0}"), {path}));
    case StreamResult::CannotRead:
        return CannotRead(path, shown.errorCode);
    case StreamResult::WrongKey: // rewritten since it was judged
        return NoKeyOpens(path);
    case StreamResult::AlreadyProtected:
    case StreamResult::CannotWrite:
        break;
    }
    return Failure(Format(Tr("cannot write the text of {0}"), {path}));
}

Completion ViewGrammar(CLI::App& command, Invocation& bound) {
    const PasswordOptions password(command, bound.password,
                                   NewPasswordWords(PasswordNeed::Optional));
    auto view = std::make_shared<ViewOptions>();
    command.add_option("PROTECTED", view->path, Tr("Protected file to open"))
        ->type_name("PATH")
        ->required();
    command.add_flag("--utf8", view->utf8,
                     Tr("Print the text converted to UTF-8 from its code page (UTF-8 after a "
                        "byte-order mark, else the system's), as a UTF-8 terminal or git's diff "
                        "shows it; without it the text's bytes are printed as they are"));
    auto encoding = std::make_shared<std::string>();
    AddEncodingOption(command, *encoding);
    command.footer(Tr("Keys tried: the password (without one: the stored server password, else the "
                      "fallback password), then the stored server password, then the terminal key. "
                      "--encoding converts to UTF-8 as --utf8 does, from the code page it names."));
    return [password, view, encoding](Invocation& invocation) {
        invocation.options = view;
        invocation.password.source = password.Chosen();
        view->path = StandardStreamFor(view->path, Stream::Input, invocation);
        ApplyEncoding(*encoding, view->encoding);
        view->utf8 = view->utf8 || view->encoding.has_value();
    };
}

CommandReport RunViewCommand(const Invocation& invocation, const CommandContext& context) {
    return WithKeys(context, [&](const std::optional<std::string>& bytes) {
        return RunView(invocation.OptionsOf<ViewOptions>(), bytes, context.streams.bytes);
    });
}

} // namespace

const CommandRow ViewCommand{
    .name = "view",
    .summary =
        [] { return Tr("Print the plain text of a protected file; nothing is written to disk"); },
    .grammar = ViewGrammar,
    .run = RunViewCommand};

} // namespace cryptbf::cli
