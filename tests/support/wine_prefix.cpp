/*
 * Builds a throwaway Wine prefix in a temporary folder and runs Windows programs in it from Linux.
 * The constructor works through its requirements in order and stops at the first that fails,
 * leaving the reason in m_unavailable, so a caller must find that empty before calling Run. The
 * wineboot, wineserver and test commands go through Start, which puts the prefix's environment
 * under the caller's and hands over to RunProgram.
 */
#include "wine_prefix.h"

#include <cstdlib>
#include <regex>
#include <unistd.h>

namespace cryptbf::test {

namespace fs = std::filesystem;

namespace {

// A word for sh -c, whatever it holds.
std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// What a person reads on the terminal: Wine's console hides and shows the cursor around every
// write, and ends lines with carriage returns.
std::string ShownText(const std::string& terminal) {
    static const std::regex control("\x1b\\[[0-9;?]*[A-Za-z]|\x1b\\][^\x07]*\x07|\r");
    return std::regex_replace(terminal, control, "");
}

} // namespace

fs::path WindowsProgram() {
    const char* chosen = std::getenv("CRYPTBF_WINDOWS_PROGRAM");
    // A variable that is set but empty counts as unset.
    return chosen != nullptr && *chosen != '\0' ? fs::path(chosen)
                                                : fs::path(CRYPTBF_WINDOWS_PROGRAM);
}

WinePrefix::WinePrefix(std::optional<unsigned> user) : m_user(user) {
    if (!fs::exists(WindowsProgram())) {
        m_unavailable = "the Windows program is not built (" + WindowsProgram().string() + ")";
        return;
    }
    if (!fs::exists(CRYPTBF_WINE)) {
        m_unavailable = "Wine is not installed";
        return;
    }
    if (m_user && ::geteuid() != 0) {
        m_unavailable = "needs root to run Wine as another user";
        return;
    }
    const auto& root = m_root.Path();
    fs::create_directories(root / "home");
    if (m_user) {
        using fs::perms;
        // The other user has to pass through the root to reach home and to read the locale; only
        // home becomes theirs to write.
        fs::permissions(root, perms::owner_all | perms::group_read | perms::group_exec |
                                  perms::others_read | perms::others_exec);
        if (::chown((root / "home").c_str(), *m_user, *m_user) != 0) {
            m_unavailable = "cannot give the prefix's home to user " + std::to_string(*m_user);
            return;
        }
    }
    // The Windows program's ANSI code page is 1251 only in a Russian locale, compiled here so
    // that the system needs none.
    fs::create_directories(root / "locales");
    const auto locale = RunProgram(
        "/usr/bin/localedef",
        {"-i", "ru_RU", "-f", "UTF-8", (root / "locales" / "ru_RU.UTF-8").string()}, "", {}, root);
    // Success is judged by the compiled file, not by localedef's exit status.
    if (!fs::exists(root / "locales" / "ru_RU.UTF-8" / "LC_CTYPE")) {
        m_unavailable = "cannot compile the ru_RU.UTF-8 locale: " + locale.err;
        return;
    }
    // The locale has to exist by now, because Environment names it for this first Wine start too.
    const auto boot = Start(AsUser({CRYPTBF_WINE, "wineboot", "-i"}), {}, root / "home", "");
    if (boot.status != 0) {
        m_unavailable = "cannot make a Wine prefix: " + boot.err;
    }
}

WinePrefix::~WinePrefix() {
    // m_root is destroyed only after this body, so the prefix is still on disk when wineserver
    // looks for it through WINEPREFIX.
    if (m_unavailable.empty()) {
        // Only this prefix's server, which it started.
        Start(AsUser({"/usr/bin/wineserver", "-k"}), {}, m_root.Path(), "");
    }
}

std::vector<std::string> WinePrefix::AsUser(std::vector<std::string> command) const {
    if (m_user) {
        const std::string id = std::to_string(*m_user);
        // The user id serves as the group id too: for 1000 the command starts with setpriv
        // --reuid=1000 --regid=1000 --clear-groups.
        command.insert(command.begin(),
                       {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    return command;
}

std::map<std::string, std::string>
WinePrefix::Environment(const std::map<std::string, std::string>& env) const {
    const auto& root = m_root.Path();
    // RunProgram adds these to the process's own variables, so the display names are set to empty;
    // left out, the caller's desktop would show through.
    std::map<std::string, std::string> environment{
        {"WINEPREFIX", (root / "home" / "prefix").string()},
        {"WINEARCH", "win64"},
        {"WINEDEBUG", "-all"},
        {"HOME", (root / "home").string()},
        {"LOCPATH", (root / "locales").string()},
        {"LC_ALL", "ru_RU.UTF-8"},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
    };
    for (const auto& [name, value] : env) {
        environment[name] = value;
    }
    return environment;
}

ProgramRun WinePrefix::Start(const std::vector<std::string>& command,
                             const std::map<std::string, std::string>& env, const fs::path& folder,
                             const std::string& standardInput) const {
    // command must hold at least the program, since the arguments start at its second element.
    return RunProgram(command.front(), {command.begin() + 1, command.end()}, standardInput,
                      Environment(env), folder);
}

ProgramRun WinePrefix::Run(const fs::path& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const fs::path& folder,
                           Streams streams, const std::string& standardInput) const {
    std::vector<std::string> command = AsUser({CRYPTBF_WINE, program.string()});
    command.insert(command.end(), args.begin(), args.end());
    if (streams == Streams::Pipes) {
        return Start(command, env, folder, standardInput);
    }
    // script(1) gives the program a pseudo-terminal and copies what it shows; -e: its status.
    std::string line;
    // script takes the command as a single string for a shell, so each word is quoted to arrive
    // unchanged.
    for (const auto& word : command) {
        line += (line.empty() ? "" : " ") + Quoted(word);
    }
    ProgramRun run =
        Start({"/usr/bin/script", "-q", "-e", "-c", line, "/dev/null"}, env, folder, standardInput);
    run.out = ShownText(run.out);
    return run;
}

} // namespace cryptbf::test
