// What differs on Windows in a transcript of the program: the form its own lines reach a pipe in,
// the system's texts, its paths, and how an editor is started; and the scene every run shares.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace cryptbf::test {

// The system's texts as the program gives them: a missing file; in English, a name the system
// cannot hold (JSON's reasons are English whatever the display language); a missing file in
// Russian (the program's own catalog words it where the C library speaks English only; Windows's
// text already follows the display language).
struct SystemTexts {
    std::string noSuchFile;
    std::string noSuchNameInEnglish;
    std::string noSuchFileInRussian;
};
const SystemTexts& SystemTextsHere();

// "/" on POSIX, "\" on Windows: the separator of the paths the program makes itself.
const char* PathSeparator();

// The program's own lines as they reach a pipe: on Windows in the ANSI code page (the transcripts
// run under 1251), each ending in "\r\n"; as they are elsewhere.
std::string PlatformLines(const std::string& text);

// The editor setting that starts the editor of that behaviour (append, look, quick, fail,
// handoff) from a run's folder, and the editor itself put into that folder. On Windows each is a
// copy of the scripted_editor program named for its behaviour; elsewhere a /bin/sh script.
std::string Editor(const std::string& behaviour);
void InstallEditor(const std::filesystem::path& folder, const std::string& behaviour);

// The program's store, machine identifier and home all live in root.
std::map<std::string, std::string> IsolatedIn(const std::filesystem::path& root);

} // namespace cryptbf::test
