/*
 * Settles what differs between the systems in a transcript run, chosen when compiling by _WIN32. A
 * case first takes its editors from InstallEditor and its environment from IsolatedIn; after each
 * step, expected lines not compared as bytes pass through PlatformLines. Editor names the very
 * file that InstallEditor writes, so the two must change together.
 */
#include "transcript_platform.h"

#include "platform/code_page.h"
#include "platform/system_error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace cryptbf::test {
namespace {

#ifndef _WIN32
// Editors for the edit command, by behaviour: each gets the temporary file as its last argument.
const std::map<std::string, std::string> EditorScripts{
    {"append", "#!/bin/sh\nprintf 'added=1\\n' >> \"$1\"\n"},
    // Long enough to count as a person who looked and changed nothing.
    {"look", "#!/bin/sh\nsleep 1.3\n"},
    {"quick", "#!/bin/sh\nexit 0\n"},
    {"fail", "#!/bin/sh\nprintf 'half' >> \"$1\"\nexit 3\n"},
};
#endif

} // namespace

const SystemTexts& SystemTextsHere() {
#ifdef _WIN32
    // ERROR_FILE_NOT_FOUND; ERROR_INVALID_NAME, for a name with a quote in it.
    static const SystemTexts texts{
        .noSuchFile = platform::SystemErrorText(2),
        .noSuchNameInEnglish = platform::SystemErrorTextInEnglish(123),
        .noSuchFileInRussian = platform::SystemErrorText(2),
    };
#else
    // A quote is an ordinary character in a POSIX file name, so such a name is merely missing and
    // gets the same text.
    static const SystemTexts texts{
        .noSuchFile = "No such file or directory",
        .noSuchNameInEnglish = "No such file or directory",
        .noSuchFileInRussian = "Нет такого файла или папки",
    };
#endif
    return texts;
}

const char* PathSeparator() {
#ifdef _WIN32
    return "\\";
#else
    return "/";
#endif
}

std::string PlatformLines(const std::string& text) {
#ifdef _WIN32
    const auto converted = platform::Utf8ToCodePage(text, platform::SystemCodePage());
    // This marks the test failed but hands back the unconverted text, so the comparison still
    // runs.
    if (!converted) {
        ADD_FAILURE() << "the ANSI code page cannot hold the expected text " << text;
        return text;
    }
    std::string lines;
    for (const char c : *converted) {
        // Each line feed gains a carriage return: "a\n" leaves as "a\r\n". A carriage return
        // already in the text is kept, so "\r\n" would leave as "\r\r\n".
        if (c == '\n') {
            lines.push_back('\r');
        }
        lines.push_back(c);
    }
    return lines;
#else
    return text;
#endif
}

std::string Editor(const std::string& behaviour) {
#ifdef _WIN32
    return ".\\" + behaviour + ".exe";
#else
    return "./" + behaviour + ".sh";
#endif
}

void InstallEditor(const std::filesystem::path& folder, const std::string& behaviour) {
#ifdef _WIN32
    std::filesystem::copy_file(CRYPTBF_SCRIPTED_EDITOR, folder / (behaviour + ".exe"));
#else
    const auto script = folder / (behaviour + ".sh");
    WriteBytes(script, EditorScripts.at(behaviour));
    // Without the execute bit the script could not be started as ./append.sh.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
#endif
}

std::map<std::string, std::string> IsolatedIn(const std::filesystem::path& root) {
    return {
        {"CRYPTBF_STORE", (root / "store.sqlite3").string()},
        {"CRYPTBF_MACHINE_ID_FILE", (root / "machine-id").string()},
        {"HOME", root.string()},
    };
}

} // namespace cryptbf::test
