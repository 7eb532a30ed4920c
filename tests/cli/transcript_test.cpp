// Transcripts of the cryptbf command line: each scenario runs the built program in a fresh
// folder with a key store of its own, step by step, checking standard output, standard error
// and the exit status of each step together. The same transcripts run on Windows, where the
// program's paths, line ends, system texts and editors take their Windows forms.
#include "platform/code_page.h"
#include "platform/system_error.h"
#include "run_program.h"
#include "temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using test::ReadBytes;
using test::WriteBytes;

const std::string SampleText = "[main]\r\nserver=10.0.0.1\r\n";
// Plain text with Cyrillic in it: view must hand over its UTF-8 bytes, never converted.
const std::string CyrillicText = "[main]\r\nимя=значение\r\n";
// A terminal's settings as the terminals keep them: code page 1251, CR LF, a comment line.
const std::string TerminalIni =
    "; terminal\r\n[main]\r\nserver = 10.0.0.1\r\nport=3050\r\n\r\n"
    "[\xCA\xE0\xF1\xF1\xE0]\r\n\xC8\xEC\xFF=\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB 1\r\n";
const std::string UsageHint = "cryptbf: hint: run 'cryptbf --help' or 'cryptbf COMMAND --help'\n";
const std::string OneOption =
    "cryptbf: error: give at most one password option\n"
    "cryptbf: hint: choose one of --password-file FILE, --password-stdin, --password-env NAME "
    "or --ask\n";

// On standard error after a seal under the built-in fallback password (--fallback-password).
std::string FallbackWarning(const std::string& sealed) {
    return "cryptbf: warning: sealed under the built-in fallback password, which every "
           "installation knows: " +
           sealed + "\n";
}
// Without a password option and with none stored, nothing is sealed unasked.
const std::string NoPasswordToSealWith =
    "cryptbf: error: no password given and none stored; nothing was sealed\n"
    "cryptbf: hint: give the password with --password-file FILE, --password-stdin, "
    "--password-env NAME or --ask, store one with 'cryptbf password set', or seal under the "
    "built-in fallback password, which every installation knows, with --fallback-password\n";

// Lines: the program's own lines, written in UTF-8 with "\n" here and arriving as the platform
// gives text to a pipe (on Windows in the ANSI code page with "\r\n"). Bytes: content passed
// through as it is (view's plain text, check's JSON), compared byte for byte.
enum class Match { Exact, Contains, Bytes };

#ifdef _WIN32
// A path the program makes itself (a default, a file found in a folder), in the platform's form.
std::string Native(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
// The system's texts, as the program gives them: a missing file (ERROR_FILE_NOT_FOUND), and a
// name Windows cannot hold, such as one with a quote in it (ERROR_INVALID_NAME).
const std::string NoSuchFile = platform::SystemErrorText(2);
const std::string NoSuchName = platform::SystemErrorText(123);
const std::string NoSuchFolder = platform::SystemErrorText(3); // ERROR_PATH_NOT_FOUND
// JSON's reasons are English whatever the display language.
const std::string NoSuchNameInEnglish = platform::SystemErrorTextInEnglish(123);
#else
std::string Native(std::string path) {
    return path;
}
const std::string NoSuchFile = "No such file or directory";
const std::string NoSuchName = NoSuchFile;
const std::string NoSuchFolder = NoSuchFile;
const std::string NoSuchNameInEnglish = NoSuchFile;
#endif
// The same reason in Russian: the program's own catalog words it where the C library speaks
// English only; Windows's text already follows the display language.
#ifdef _WIN32
const std::string NoSuchFileRu = NoSuchFile;
#else
const std::string NoSuchFileRu = "Нет такого файла или папки";
#endif

struct Step {
    std::vector<std::string> args{};
    std::string out{};
    std::string err{};
    int status = 0;
    std::string in{};
    std::map<std::string, std::string> env{};
    Match outMatch = Match::Exact;
    Match errMatch = Match::Exact;
    // Files whose bytes this step must leave exactly as they were.
    std::vector<std::string> unchanged{};
};

struct Scenario {
    const char* name;
    std::map<std::string, std::string> files; // relative path -> content, before the first step
    std::vector<Step> steps;
    std::map<std::string, std::string> filesAfter; // relative path -> content, after the last
    std::vector<std::string> editors{};            // behaviours of the editors the steps start
};

// Editors for the edit command, by behaviour: each gets the temporary file as its last argument.
// On Windows each is a copy of the scripted_editor program named for its behaviour.
const std::string AppendingEditor = "#!/bin/sh\nprintf 'added=1\\n' >> \"$1\"\n";
// Long enough to count as a person who looked and changed nothing.
const std::string LookingEditor = "#!/bin/sh\nsleep 1.3\n";
const std::string ReturningEditor = "#!/bin/sh\nexit 0\n";
const std::string FailingEditor = "#!/bin/sh\nprintf 'half' >> \"$1\"\nexit 3\n";
const std::map<std::string, std::string> EditorScripts{{"append", AppendingEditor},
                                                       {"look", LookingEditor},
                                                       {"quick", ReturningEditor},
                                                       {"fail", FailingEditor}};

// The editor setting that starts the editor of that behaviour from the scenario's folder.
std::string Editor(const std::string& behaviour) {
#ifdef _WIN32
    return ".\\" + behaviour + ".exe";
#else
    return "./" + behaviour + ".sh";
#endif
}

// Puts the editor of that behaviour into folder.
void InstallEditor(const std::filesystem::path& folder, const std::string& behaviour) {
#ifdef _WIN32
    std::filesystem::copy_file(CRYPTBF_SCRIPTED_EDITOR, folder / (behaviour + ".exe"));
#else
    const auto script = folder / (behaviour + ".sh");
    WriteBytes(script, EditorScripts.at(behaviour));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
#endif
}

const std::string QuitEditorHint =
    "cryptbf: hint: an editor that opens a window must wait until it is closed: set VISUAL or "
    "EDITOR to, for example, 'code --wait', 'gedit --wait' or 'subl -w'\n";

// The environment of a step run in Russian: the language of the locale (Linux) or of the display
// (Windows, where the test script's session is Russian), with the catalogs beside the program.
std::map<std::string, std::string> InRussian(std::map<std::string, std::string> env = {}) {
    env["LC_ALL"] = "ru_RU.UTF-8";
    env["CRYPTBF_LOCALE_DIR"] = "";
    return env;
}

// The command line's rules as a Russian-speaking operator reads them: the window's lines are the
// same as ever, the program's own lines and the system's reasons are in Russian, the words after
// "cryptbf:" stay English for scripts.
Scenario RussianScenario() {
    const std::string fallback = "cryptbf: warning: зашифровано встроенным резервным паролем, "
                                 "который известен каждой установке: ";
    return {
        "in Russian: the program's own lines and the system's reasons",
        {{"a.ini", SampleText},
         {"b.ini", SampleText},
         {"pw.txt", "pw\n"},
         {"x.Key", SampleText},
         {"out/keep", ""}},
        {
            {.args = {"password", "status"},
             .out = "Пароль сервера не сохранён\n",
             .status = 1,
             .env = InRussian()},
            {.args = {"encrypt", "a.ini"},
             .err = "cryptbf: error: пароль не задан и не сохранён; ничего не зашифровано\n"
                    "cryptbf: hint: задайте пароль ключом --password-file FILE, "
                    "--password-stdin, --password-env NAME или --ask, сохраните его командой "
                    "'cryptbf password set' или зашифруйте встроенным резервным паролем, "
                    "который известен каждой установке, ключом --fallback-password\n",
             .status = 1,
             .env = InRussian()},
            {.args = {"encrypt", "--fallback-password", "a.ini"},
             .out = "Файл a.ini успешно зашифрован как a.Key\n",
             .err = fallback + "a.Key\n",
             .env = InRussian()},
            {.args = {"encrypt", "--password-file", "pw.txt", "a.ini", "out"},
             .out = Native("Файл a.ini успешно зашифрован как out/a.Key\n"),
             .env = InRussian()},
            {.args = {"rekey", "--old-password-file", "pw.txt", "--password-env", "NEW",
                      "out/a.Key"},
             .out = "out/a.Key: зашифрован новым паролем (открыт старым паролем)\n",
             .err = "записано: 1, пропущено: 0, ошибок: 0\n",
             .env = InRussian({{"NEW", "новый"}})},
            {.args = {"password", "set", "--password-stdin"}, .in = "server\n", .env = InRussian()},
            {.args = {"encrypt", "--each", "b.ini", "x.Key", "gone.ini"},
             .out = "Файл b.ini успешно зашифрован как b.Key\n"
                    "x.Key: результат совпал бы с самим файлом; не записан\n"
                    "gone.ini. Не удалось прочитать\n",
             .err = "cryptbf: error: не удаётся прочитать gone.ini: " + NoSuchFileRu +
                    "\nзаписано: 1, пропущено: 0, ошибок: 2\n",
             .status = 1,
             .env = InRussian()},
            {.args = {"decrypt", "--password-env", "PW", "b.Key", "c.ini"},
             .out = "b.Key. не удалось расшифровать указанным паролем\n"
                    "b.Key. успешно расшифрован\n",
             .err = "cryptbf: note: b.Key открыт ключом «сохранённый пароль сервера», а не "
                    "паролем\n",
             .env = InRussian({{"PW", "wrong"}})},
            {.args = {"check", "b.Key", "pw.txt"},
             .out = "b.Key: защищён; открывается ключом «сохранённый пароль сервера»\n"
                    "pw.txt: не защищён\n",
             .env = InRussian()},
            {.args = {"decrypt", "missing.Key"},
             .out = "missing.Key. Не удалось прочитать\n",
             .err = "cryptbf: error: не удаётся прочитать missing.Key: " + NoSuchFileRu + "\n",
             .status = 1,
             .env = InRussian()},
            {.args = {"--quiet", "decrypt", "b.Key", "d.ini"}, .env = InRussian()},
            // set names the key that opened the file in the user's words, and so its refusals.
            {.args = {"set", "--password-env", "NEW", "--value-env", "V", "out/a.Key", "main",
                      "server"},
             .out = "out/a.Key: [main] server изменено; снова зашифровано ключом, который его "
                    "открыл (пароль)\n",
             .env = InRussian({{"NEW", "новый"}, {"V", "10.0.0.2"}})},
            {.args = {"set", "--value-env", "V", "a.ini", "main", " "},
             .err = "cryptbf: error: имя ключа не может быть пустым\n",
             .status = 2,
             .env = InRussian({{"V", "1"}})},
            // Refusals that are exceptions in the program, worded by the command line.
            {.args = {"encrypt", "--password-stdin", "a.ini", "e.Key"},
             .err = "cryptbf: error: В пароле есть символы, которых нет в кодовой странице 1251; "
                    "используйте другие символы\n",
             .status = 2,
             .in = "日本\n",
             .env = InRussian()},
            {.args = {"check", "--require-protected", "--json", "b.Key"},
             .err = "cryptbf: error: --require-protected не пробует ключей и не печатает JSON\n"
                    "cryptbf: hint: уберите --json и параметр пароля\n",
             .status = 2,
             .env = InRussian()},
        },
        {{"c.ini", SampleText}, {"d.ini", SampleText}},
    };
}

// A step's environment in English: the C.UTF-8 locale (Windows: the default, no catalog).
std::map<std::string, std::string> InEnglish(std::map<std::string, std::string> env = {}) {
#ifndef _WIN32
    env["LC_ALL"] = "C.UTF-8";
#endif
    return env;
}

#ifndef _WIN32
// A store file that is no database, met by reading commands, by sealing with the empty box and by
// one file of a run, in English and in Russian. (On Windows the store is the registry, which no
// file damages.)
Scenario DamagedStoreScenario() {
    const std::string english =
        "the key store store.sqlite3 cannot be used: file is not a database";
    const std::string russian =
        "хранилище ключей store.sqlite3 не удаётся использовать: файл не является базой данных";
    const std::map<std::string, std::string> damaged{{"CRYPTBF_STORE", "store.sqlite3"}};
    std::vector<Step> steps{{.args = {"encrypt", "--password-env", "PW", "a.ini", "a.Key"},
                             .out = "Файл a.ini успешно зашифрован как a.Key\n",
                             .env = InEnglish({{"CRYPTBF_STORE", "store.sqlite3"}, {"PW", "pw"}})}};
    for (const bool inRussian : {false, true}) {
        const std::string& reason = inRussian ? russian : english;
        const auto env = [&](std::map<std::string, std::string> more) {
            more.insert(damaged.begin(), damaged.end());
            return inRussian ? InRussian(std::move(more)) : InEnglish(std::move(more));
        };
        const std::vector<Step> language{
            {.args = {"password", "status"},
             .err = "cryptbf: error: " + reason + "\n",
             .status = 1,
             .env = env({})},
            {.args = {"check", "a.Key"},
             .out = (inRussian ? "a.Key: не удаётся проверить: " : "a.Key: cannot be checked: ") +
                    reason + "\n",
             .status = 1,
             .env = env({})},
            // The empty box means the stored password: a store that cannot be read is the error.
            {.args = {"encrypt", "a.ini", "b.Key"},
             .err = "cryptbf: error: " + reason + "\n",
             .status = 1,
             .env = env({})},
            // The stored keys tried after a wrong password: the store stops that file only.
            {.args = {"decrypt", "--each", "--password-env", "PW", "a.Key"},
             .out = "a.Key. не удалось расшифровать указанным паролем\na.Key: " + reason +
                    (inRussian ? "; не записан\n" : "; not written\n"),
             .err = inRussian ? "записано: 0, пропущено: 0, ошибок: 1\n"
                              : "0 written, 0 skipped, 1 failed\n",
             .status = 1,
             .env = env({{"PW", "wrong"}})},
        };
        steps.insert(steps.end(), language.begin(), language.end());
    }
    return {"a damaged key store, in English and in Russian",
            {{"a.ini", SampleText}, {"store.sqlite3", "not a database, but someone's file"}},
            steps,
            {}};
}
#endif

// A server password stored on another machine (a cloned disk, a moved profile): status and the
// empty box say why it does not open, in English and in Russian.
Scenario ForeignStoredPasswordScenario() {
    const std::string english = "the stored server password does not open on this machine: it "
                                "was sealed under another machine identifier (another, cloned or "
                                "re-imaged machine, or a moved profile), or it is damaged";
    const std::string russian =
        "сохранённый пароль сервера не открывается на этом компьютере: он зашифрован с другим "
        "идентификатором компьютера (другой, клонированный или переустановленный компьютер либо "
        "перенесённый профиль) или повреждён";
    std::vector<Step> steps{
        {.args = {"password", "set", "--password-env", "PW"}, .env = {{"PW", "server"}}}};
    for (const bool inRussian : {false, true}) {
        const std::map<std::string, std::string> moved{{"CRYPTBF_MACHINE_ID_FILE", "other-id"}};
        const auto env = inRussian ? InRussian(moved) : InEnglish(moved);
        const std::string error = "cryptbf: error: " + (inRussian ? russian : english) + "\n";
        steps.push_back({.args = {"password", "status"},
                         .out = inRussian ? "Пароль сервера сохранён, но не открывается на этом "
                                            "компьютере\n"
                                          : "A server password is stored but does not open on this "
                                            "machine\n",
                         .err = error,
                         .status = 1,
                         .env = env});
        steps.push_back(
            {.args = {"encrypt", "a.ini", "b.Key"}, .err = error, .status = 1, .env = env});
    }
    return {"a server password stored on another machine, in English and in Russian",
            {{"a.ini", SampleText}, {"other-id", "fedcba9876543210fedcba9876543210\n"}},
            steps,
            {}};
}

std::vector<Scenario> Scenarios() {
    const std::string defaultEncrypted = "Файл " + Native("myproviders/MyIni.ini") +
                                         " успешно зашифрован как " +
                                         Native("myproviders/MyIni.Key") + "\n";
    const std::string defaultDecrypted = "Файл " + Native("myproviders/MyIni.Key") +
                                         " успешно расшифрован как " +
                                         Native("myproviders/MyIni.ini") + "\n";
    return {
        {"round trip with the default paths and a password file",
         {{"pw.txt", "secret\nsecond line\n"}, {"myproviders/MyIni.ini", SampleText}},
         {
             {{"encrypt", "--password-file", "pw.txt"}, defaultEncrypted},
             {{"decrypt", "--password-file", "pw.txt", "myproviders/MyIni.Key", "out.ini"},
              "Файл myproviders/MyIni.Key успешно расшифрован как out.ini\n"},
         },
         {{"out.ini", SampleText}}},
        {"password files as Windows editors save them",
         {{"a.ini", SampleText},
          {"utf8.txt", "пароль\r\n"},
          {"utf8-mark.txt", "\xEF\xBB\xBFпароль\r\n"},
          // "пароль" in UTF-16, little- and big-endian, each after its byte-order mark.
          {"utf16.txt", std::string("\xFF\xFE\x3F\x04\x30\x04\x40\x04\x3E\x04\x3B\x04\x4C\x04"
                                    "\r\x00\n\x00",
                                    18)},
          {"utf16be.txt", std::string("\xFE\xFF\x04\x3F\x04\x30\x04\x40\x04\x3E\x04\x3B\x04\x4C"
                                      "\x00\n",
                                      16)},
          // Code page 1251, as Notepad saves "ANSI" on a Russian Windows.
          {"ansi.txt", "\xEF\xE0\xF0\xEE\xEB\xFC\r\n"}},
         {
             {.args = {"encrypt", "--password-stdin", "a.ini", "a.key"},
              .out = "Файл a.ini успешно зашифрован как a.key\n",
              .in = "пароль\n"},
             {{"decrypt", "--password-file", "utf8.txt", "a.key", "1.ini"},
              "Файл a.key успешно расшифрован как 1.ini\n"},
             {{"decrypt", "--password-file", "utf8-mark.txt", "a.key", "2.ini"},
              "Файл a.key успешно расшифрован как 2.ini\n"},
             {{"decrypt", "--password-file", "utf16.txt", "a.key", "3.ini"},
              "Файл a.key успешно расшифрован как 3.ini\n"},
             {{"decrypt", "--password-file", "utf16be.txt", "a.key", "4.ini"},
              "Файл a.key успешно расшифрован как 4.ini\n"},
#ifdef _WIN32
             {{"decrypt", "--password-file", "ansi.txt", "a.key", "5.ini"},
              "Файл a.key успешно расшифрован как 5.ini\n"},
#endif
             // Standard input reads the same bytes as a file does: a mark means what it means.
             {.args = {"decrypt", "--password-stdin", "a.key", "6.ini"},
              .out = "Файл a.key успешно расшифрован как 6.ini\n",
              .in = std::string("\xFF\xFE\x3F\x04\x30\x04\x40\x04\x3E\x04\x3B\x04\x4C\x04"
                                "\r\x00\n\x00\x31\x00",
                                20)},
             {.args = {"decrypt", "--password-stdin", "a.key", "7.ini"},
              .out = "Файл a.key успешно расшифрован как 7.ini\n",
              .in = "\xEF\xBB\xBFпароль\n"},
         },
         {{"1.ini", SampleText},
          {"2.ini", SampleText},
          {"3.ini", SampleText},
          {"4.ini", SampleText},
          {"6.ini", SampleText},
          {"7.ini", SampleText}}},
        {"password from standard input, then from the environment",
         {{"a.ini", SampleText}},
         {
             {.args = {"encrypt", "--password-stdin", "a.ini", "a.key"},
              .out = "Файл a.ini успешно зашифрован как a.key\n",
              .in = "пароль\r\nignored\n"},
             {.args = {"decrypt", "--password-env", "PW", "a.key", "b.ini"},
              .out = "Файл a.key успешно расшифрован как b.ini\n",
              .env = {{"PW", "пароль"}}},
         },
         {{"b.ini", SampleText}}},
        {"Cyrillic file names and a Cyrillic password from the environment",
         {{"конфиг.ini", CyrillicText}},
         {
             {.args = {"encrypt", "--password-env", "PW", "конфиг.ini", "конфиг.key"},
              .out = "Файл конфиг.ini успешно зашифрован как конфиг.key\n",
              .env = {{"PW", "пароль"}}},
             {.args = {"view", "--password-env", "PW", "конфиг.key"},
              .out = CyrillicText,
              .env = {{"PW", "пароль"}},
              .outMatch = Match::Bytes},
             {.args = {"check", "--json", "--password-env", "PW", "конфиг.key"},
              .out = "[\n  {\"file\": \"конфиг.key\", \"protected\": true, \"opened_by\": "
                     "\"password\"}\n]\n",
              .env = {{"PW", "пароль"}},
              .outMatch = Match::Bytes},
             {.args = {"decrypt", "--password-env", "PW", "конфиг.key", "копия.ini"},
              .out = "Файл конфиг.key успешно расшифрован как копия.ini\n",
              .env = {{"PW", "пароль"}}},
         },
         {{"копия.ini", CyrillicText}}},
        {"without a password option nothing is sealed unasked; the fallback password opens",
         {{"myproviders/MyIni.ini", SampleText}},
         {{.args = {"encrypt"}, .err = NoPasswordToSealWith, .status = 1},
          {.args = {"encrypt", "--each", "myproviders/MyIni.ini"},
           .err = NoPasswordToSealWith,
           .status = 1},
          {{"encrypt", "--fallback-password"},
           defaultEncrypted,
           FallbackWarning(Native("myproviders/MyIni.Key"))},
          {{"decrypt"}, defaultDecrypted},
          {.args = {"encrypt", "--fallback-password", "--password-env", "PW"},
           .err = "cryptbf: error: --fallback-password and a password option name two "
                  "passwords\ncryptbf: hint: give one of them\n",
           .status = 2,
           .env = {{"PW", "pw"}}}},
         {{"myproviders/MyIni.ini", SampleText}}},
        {"wrong password and no stored key that opens it",
         {{"a.ini", SampleText}, {"old.ini", "before"}},
         {
             {.args = {"encrypt", "--password-env", "PW", "a.ini", "a.key"},
              .out = "Файл a.ini успешно зашифрован как a.key\n",
              .env = {{"PW", "right"}}},
             {.args = {"decrypt", "--password-env", "PW", "a.key", "old.ini"},
              .out = "a.key. не удалось расшифровать указанным паролем\n",
              .err = "cryptbf: error: no known key opens a.key\n"
                     "cryptbf: hint: give the password it was sealed under: --password-file "
                     "FILE, --password-stdin, --password-env NAME or --ask\n",
              .status = 1,
              .env = {{"PW", "wrong"}}},
         },
         {{"old.ini", "before"}}},
        {"wrong password, the stored server password opens it",
         {{"a.ini", SampleText}},
         {
             {.args = {"password", "set", "--password-stdin"}, .in = "server\n"},
             {{"encrypt", "a.ini", "a.key"}, "Файл a.ini успешно зашифрован как a.key\n"},
             {.args = {"decrypt", "--password-env", "PW", "a.key", "b.ini"},
              .out = "a.key. не удалось расшифровать указанным паролем\n"
                     "a.key. успешно расшифрован\n",
              .err = "cryptbf: note: a.key was opened with the stored server password, not with "
                     "the password\n",
              .env = {{"PW", "wrong"}}},
         },
         {{"b.ini", SampleText}}},
        {"set, status and delete of the server password",
         {},
         {
             {{"password", "status"}, "No server password is stored\n", "", 1},
             {.args = {"password", "set", "--password-env", "PW"}, .env = {{"PW", "s e"}}},
             {{"password", "status"}, "A server password is stored\n"},
             {{"password", "delete"}, ""},
             {{"password", "status"}, "No server password is stored\n", "", 1},
             {{"password", "delete"}, ""},
         },
         {}},
        {"missing files fail with the window's line, and the system's reason on standard error",
         {},
         {
             {.args = {"encrypt", "--password-env", "PW", "missing.ini", "out.key"},
              .out = "missing.ini. Не удалось прочитать\n",
              .err = "cryptbf: error: cannot read missing.ini: " + NoSuchFile + "\n",
              .status = 1,
              .env = {{"PW", "pw"}}},
             {{"decrypt", "missing.key", "out.ini"},
              "missing.key. Не удалось прочитать\n",
              "cryptbf: error: cannot read missing.key: " + NoSuchFile + "\n",
              1},
         },
         {}},
        {"an already protected source is refused",
         {{"a.key", "<CRYPT:BF>xxxxxxxx"}},
         {{.args = {"encrypt", "--password-env", "PW", "a.key", "b.key"},
           .out = "a.key - уже зашифрован\n",
           .status = 1,
           .env = {{"PW", "pw"}}}},
         {}},
        {"more than one password option",
         {{"pw.txt", "secret\n"}},
         {
             {{"encrypt", "--ask", "--password-file", "pw.txt"}, "", OneOption, 2},
             {{"password", "set", "--password-stdin", "--password-env", "PW"}, "", OneOption, 2},
         },
         {}},
        {"password options that yield no password",
         {{"empty.txt", "\nsecret\n"}},
         {
             {{"encrypt", "--password-file", "none.txt"},
              "",
              "cryptbf: error: cannot read the password file 'none.txt'\n",
              2},
             {{"encrypt", "--password-file", "empty.txt"},
              "",
              "cryptbf: error: the first line of 'empty.txt' holds no password\n",
              2},
             {{"encrypt", "--password-stdin"},
              "",
              "cryptbf: error: the first line of standard input holds no password\n",
              2},
             {{"encrypt", "--password-env", "CRYPTBF_TEST_UNSET"},
              "",
              "cryptbf: error: the environment variable CRYPTBF_TEST_UNSET is not set\n",
              2},
             {{"decrypt", "--ask"},
              "",
              "cryptbf: error: --ask needs a terminal, and this process has none\n"
              "cryptbf: hint: in scripts use --password-stdin, --password-file or "
              "--password-env\n",
              2},
             {{"password", "set"},
              "",
              "cryptbf: error: 'password set' needs the password to store\n"
              "cryptbf: hint: give --password-file FILE, --password-stdin, --password-env NAME "
              "or --ask; 'cryptbf password delete' deletes it\n",
              2},
         },
         {}},
        {"a password the code page cannot hold is refused",
         {{"a.ini", SampleText}},
         {
             {.args = {"encrypt", "--password-stdin", "a.ini", "a.key"},
              .err = "cryptbf: error: The password holds characters that code page 1251 "
                     "cannot hold; use other characters\n",
              .status = 2,
              .in = "日本\n"},
             {{"password", "status"}, "No server password is stored\n", "", 1},
         },
         {{"a.ini", SampleText}}},
        {"one value out of and into a protected INI file; every other byte stays",
         {{"a.ini", TerminalIni}, {"v.txt", "C:\\Base\r\n"}},
         {
             {.args = {"encrypt", "--password-env", "PW", "a.ini", "a.key"},
              .out = "Файл a.ini успешно зашифрован как a.key\n",
              .env = {{"PW", "right"}}},
             {.args = {"get", "--password-env", "PW", "a.key", " MAIN ", "server"},
              .out = "10.0.0.1\n",
              .env = {{"PW", "right"}}},
             {.args = {"get", "--password-env", "PW", "a.key", "Касса", "Имя"},
              .out = "Терминал 1\n",
              .env = {{"PW", "right"}}},
             {.args = {"get", "--password-env", "PW", "a.key", "main", "missing"},
              .err = "cryptbf: error: no value [main] missing in a.key\n",
              .status = 1,
              .env = {{"PW", "right"}}},
             {.args = {"set", "--password-env", "PW", "--value-stdin", "a.key", "main", "PORT"},
              .out = "a.key: [main] PORT changed; sealed again under the key that opened it "
                     "(password)\n",
              .in = "4000\n",
              .env = {{"PW", "right"}}},
             {.args = {"set", "--password-env", "PW", "--value-env", "V", "a.key", "Касса", "Имя"},
              .out = "a.key: [Касса] Имя changed; sealed again under the key that opened it "
                     "(password)\n",
              .env = {{"PW", "right"}, {"V", "Терминал 2"}}},
             {.args = {"set", "--password-env", "PW", "--value-file", "v.txt", "a.key", "base",
                       "path"},
              .out = "a.key: [base] path added; sealed again under the key that opened it "
                     "(password)\n",
              .env = {{"PW", "right"}}},
             {.args = {"set", "--password-env", "PW", "--value-stdin", "a.key", "main", "port"},
              .out = "a.key: [main] port already has this value; the file is left as it was\n",
              .in = "4000",
              .env = {{"PW", "right"}},
              .unchanged = {"a.key"}},
             {.args = {"decrypt", "--password-env", "PW", "a.key", "b.ini"},
              .out = "Файл a.key успешно расшифрован как b.ini\n",
              .env = {{"PW", "right"}}},
         },
         {{"b.ini", "; terminal\r\n[main]\r\nserver = 10.0.0.1\r\nport=4000\r\n\r\n"
                    "[\xCA\xE0\xF1\xF1\xE0]\r\n\xC8\xEC\xFF=\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB 2\r\n"
                    "[base]\r\npath=C:\\Base\r\n"}}},
        {"set re-seals under the stored key that opened the file, not the given password",
         {{"a.ini", TerminalIni}},
         {
             {.args = {"password", "set", "--password-env", "PW"}, .env = {{"PW", "server"}}},
             {{"encrypt", "a.ini", "a.key"}, "Файл a.ini успешно зашифрован как a.key\n"},
             {.args = {"set", "--password-env", "PW", "--value-stdin", "a.key", "main", "port"},
              .out = "a.key: [main] port changed; sealed again under the key that opened it "
                     "(server)\n",
              .in = "1\n",
              .env = {{"PW", "wrong"}}},
             {.args = {"check", "--json", "--password-env", "PW", "a.key"},
              .out = "[\n  {\"file\": \"a.key\", \"protected\": true, \"opened_by\": "
                     "\"password\"}\n]\n",
              .env = {{"PW", "server"}},
              .outMatch = Match::Bytes},
             {.args = {"password", "verify", "--password-env", "PW"},
              .out = "The password is the stored server password\n",
              .env = {{"PW", "server"}}},
             {.args = {"password", "verify", "--password-stdin"},
              .out = "The password is not the stored server password\n",
              .status = 1,
              .in = "wrong\n"},
             {{"password", "delete"}, ""},
             {.args = {"password", "verify", "--password-env", "PW"},
              .out = "No server password is stored\n",
              .status = 1,
              .env = {{"PW", "server"}}},
         },
         {}},
        {"the commit guard names each file that is not protected",
         {{"a.ini", SampleText}, {"plain.Key", SampleText}},
         {
             {{"encrypt", "--fallback-password", "a.ini", "a.Key"},
              "Файл a.ini успешно зашифрован как a.Key\n",
              FallbackWarning("a.Key")},
             {{"check", "--require-protected", "a.Key"}, ""},
             {{"check", "--require-protected", "plain.Key", "a.Key", "missing.Key"},
              "",
              "plain.Key: not protected\nmissing.Key: cannot be read: " + NoSuchFile + "\n",
              1},
         },
         {}},
        {"wrong usage of get and set",
         {{"a.ini", SampleText}},
         {
             {{"get", "a.ini", "main"}, "", "cryptbf: error: KEY is required\n" + UsageHint, 2},
             {{"get", "--password-env", "A", "--password-env", "B", "a.ini", "main", "server"},
              "",
              "cryptbf: error: --password-env is given more than once\n" + UsageHint,
              2},
             {{"get", "--quiet=maybe", "a.ini", "main", "server"},
              "",
              "cryptbf: error: --quiet does not take the value 'maybe'\n" + UsageHint,
              2},
             {{"set", "a.ini", "main", "server"},
              "",
              "cryptbf: error: 'set' takes the value from exactly one of --value-file FILE, "
              "--value-stdin or --value-env NAME\n" +
                  UsageHint,
              2},
             {.args = {"set", "--value-stdin", "a.ini", "main", "server"},
              .err = "cryptbf: error: the value must be one line of text, without NUL bytes\n",
              .status = 2,
              .in = "a\nb=c\n",
              .unchanged = {"a.ini"}},
             {.args = {"set", "--value-stdin", "a.ini", "main", "a=b"},
              .err = "cryptbf: error: a key name cannot hold '=', a line break or a NUL byte, "
                     "nor start with '[' or a byte-order mark\n",
              .status = 2,
              .in = "1\n",
              .unchanged = {"a.ini"}},
             {.args = {"set", "--value-stdin", "--password-stdin", "a.ini", "main", "server"},
              .err = "cryptbf: error: the value and the password cannot both come from "
                     "standard input\ncryptbf: hint: give the password with --password-file, "
                     "--password-env or --ask\n",
              .status = 2},
             {{"password", "verify"},
              "",
              "cryptbf: error: 'password verify' needs the password to compare\n"
              "cryptbf: hint: give --password-file FILE, --password-stdin, --password-env NAME "
              "or --ask\n",
              2},
         },
         {}},
        {"wrong usage",
         {},
         {
             {{},
              "",
              "cryptbf: error: give a command: encrypt, decrypt, view, edit, check, rekey, merge, "
              "get, set or password\n" +
                  UsageHint,
              2},
             {{"frobnicate"}, "", "cryptbf: error: unknown command 'frobnicate'\n" + UsageHint, 2},
             {{"decrypt", "a", "b", "c", "--ask", "--password-env", "PW"}, "", OneOption, 2},
             {{"check"}, "", "cryptbf: error: FILES is required\n" + UsageHint, 2},
             {{"view", "a.key", "b.key"},
              "",
              "cryptbf: error: unexpected argument 'b.key'\n" + UsageHint,
              2},
             // Without a terminal to ask on.
             {{"rekey", "a.key"},
              "",
              "cryptbf: error: rekey needs the new password\n"
              "cryptbf: hint: give it with --password-file FILE, --password-stdin, --password-env "
              "NAME or --ask, or re-seal under the built-in fallback password, which every "
              "installation knows, with --fallback-password\n",
              1},
             {{"encrypt", "--recursive"},
              "",
              "cryptbf: error: give the files or folders to encrypt\n" + UsageHint,
              2},
             {{"password"},
              "",
              "cryptbf: error: give a password command: set, delete, status or verify\n" +
                  UsageHint,
              2},
             {{"password", "delete", "--ask"},
              "",
              "cryptbf: error: unexpected argument '--ask'\n" + UsageHint,
              2},
             {{"decrypt", "--password-file"},
              "",
              "cryptbf: error: --password-file needs a FILE after it\n" + UsageHint,
              2},
         },
         {}},
        {"view prints the plain text; check names the key without printing it",
         {{"a.ini", SampleText},
          {"plain.ini", "x=1\n"},
          {"damaged.key", "<crypt:bf>\x01\x02\x03\x04\x05\x06\x07\x08"}},
         {
             {{"encrypt", "--fallback-password", "a.ini", "a.key"},
              "Файл a.ini успешно зашифрован как a.key\n",
              FallbackWarning("a.key")},
             {.args = {"view", "a.key"},
              .out = SampleText,
              .outMatch = Match::Bytes,
              .unchanged = {"a.key"}},
             {.args = {"view", "--password-env", "PW", "a.key"},
              .out = SampleText,
              .env = {{"PW", "wrong"}},
              .outMatch = Match::Bytes},
             // Without a password option (as git's textconv runs it) the stored keys are all.
             {{"view", "damaged.key"},
              "",
              "cryptbf: error: no known key opens damaged.key\n"
              "cryptbf: hint: store the password it was sealed under with 'cryptbf password set "
              "--ask': the stored keys are all that 'cryptbf view' tries when git runs it as "
              "diff.cryptbf.textconv, which passes no password; or give it with --password-file "
              "FILE, --password-stdin, --password-env NAME or --ask\n",
              1},
             {{"view", "none.key"},
              "",
              "cryptbf: error: cannot read none.key: " + NoSuchFile + "\n",
              1},
             {{"check", "a.key", "plain.ini"},
              "a.key: protected; opens with the fallback password\nplain.ini: not protected\n"},
             {{"check", "--json", "a.key", "plain.ini", "damaged.key", "none \"q\".key"},
              "[\n"
              "  {\"file\": \"a.key\", \"protected\": true, \"opened_by\": \"fallback\"},\n"
              "  {\"file\": \"plain.ini\", \"protected\": false, \"opened_by\": null},\n"
              "  {\"file\": \"damaged.key\", \"protected\": true, \"opened_by\": null},\n"
              "  {\"file\": \"none \\\"q\\\".key\", \"protected\": null, \"opened_by\": null, "
              "\"error\": \"" +
                  NoSuchNameInEnglish +
                  "\"}\n"
                  "]\n",
              "",
              1,
              {},
              {},
              Match::Bytes},
             // check made no terminal password: the terminal attempt still means the fallback
             // password, so decrypt's fallback opens the file.
             {.args = {"decrypt", "--password-env", "PW", "a.key", "b.ini"},
              .out = "a.key. не удалось расшифровать указанным паролем\n"
                     "a.key. успешно расшифрован\n",
              .err = "cryptbf: note: a.key was opened with the terminal key, not with the "
                     "password\n",
              .env = {{"PW", "wrong"}}},
         },
         {{"b.ini", SampleText}}},
        {"check reports the given password and the stored server password by name",
         {{"a.ini", SampleText}, {"b.ini", "b=2\n"}},
         {
             {.args = {"encrypt", "--password-env", "PW", "a.ini", "a.key"},
              .out = "Файл a.ini успешно зашифрован как a.key\n",
              .env = {{"PW", "given"}}},
             {.args = {"password", "set", "--password-stdin"}, .in = "server\n"},
             {{"encrypt", "b.ini", "b.key"}, "Файл b.ini успешно зашифрован как b.key\n"},
             {.args = {"check", "--json", "--password-env", "PW", "a.key", "b.key"},
              .out = "[\n"
                     "  {\"file\": \"a.key\", \"protected\": true, \"opened_by\": \"password\"},\n"
                     "  {\"file\": \"b.key\", \"protected\": true, \"opened_by\": \"server\"}\n"
                     "]\n",
              .env = {{"PW", "given"}},
              .outMatch = Match::Bytes},
         },
         {}},
        {"rekey seals again under the new password, and a second run leaves the bytes alone",
         {{"a.ini", SampleText}, {"pw.txt", "новый\n"}, {"plain.ini", "x=1\n"}},
         {
             {{"encrypt", "--fallback-password", "a.ini", "a.key"},
              "Файл a.ini успешно зашифрован как a.key\n",
              FallbackWarning("a.key")},
             {.args = {"rekey", "--password-file", "pw.txt", "a.key"},
              .out = "a.key: sealed under the new password (opened with the fallback password)\n",
              .err = "1 written, 0 skipped, 0 failed\n"},
             {.args = {"rekey", "--password-file", "pw.txt", "a.key"},
              .out = "a.key: already under the new password; left as it was\n",
              .err = "0 written, 1 skipped, 0 failed\n",
              .unchanged = {"a.key"}},
             {.args = {"rekey", "--password-file", "pw.txt", "a.key", "plain.ini", "none.key"},
              .out = "a.key: already under the new password; left as it was\n"
                     "plain.ini: not protected; nothing to re-seal\n"
                     "none.key: cannot be read: " +
                     NoSuchFile + "\n",
              .err = "0 written, 1 skipped, 2 failed\n",
              .status = 1,
              .unchanged = {"a.key", "plain.ini"}},
             {.args = {"view", "--password-file", "pw.txt", "a.key"},
              .out = SampleText,
              .outMatch = Match::Bytes},
             // The old key no longer opens it.
             {{"check", "a.key"}, "a.key: protected; no known key opens it\n", "", 1},
         },
         {}},
        {"rekey from an old to a new password, both given as options",
         {{"a.ini", SampleText}, {"old.txt", "старый\n"}},
         {
             {.args = {"encrypt", "--password-file", "old.txt", "a.ini"},
              .out = "Файл a.ini успешно зашифрован как a.Key\n"},
             {.args = {"rekey", "--old-password-file", "old.txt", "--password-env", "NEW", "a.Key"},
              .out = "a.Key: sealed under the new password (opened with the old password)\n",
              .err = "1 written, 0 skipped, 0 failed\n",
              .env = {{"NEW", "новый"}}},
             {.args = {"view", "--password-env", "NEW", "a.Key"},
              .out = SampleText,
              .env = {{"NEW", "новый"}},
              .outMatch = Match::Bytes},
             // Without the old password no stored key opens it any more.
             {.args = {"rekey", "--password-stdin", "a.Key"},
              .out = "a.Key: no known key opens it; left as it was\n",
              .err = "0 written, 0 skipped, 1 failed\n",
              .status = 1,
              .in = "third\n",
              .unchanged = {"a.Key"}},
             {.args = {"rekey", "--old-password-env", "NEW", "--password-stdin", "a.Key"},
              .out = "a.Key: sealed under the new password (opened with the old password)\n",
              .err = "1 written, 0 skipped, 0 failed\n",
              .in = "third\n",
              .env = {{"NEW", "новый"}}},
             {{"rekey", "--old-password-stdin", "--password-stdin", "a.Key"},
              "",
              "cryptbf: error: the old and the new password cannot both come from standard "
              "input\ncryptbf: hint: give one of them with a file, a variable or the terminal\n",
              2},
             {{"rekey", "--ask-old", "--old-password-env", "X", "--password-stdin", "a.Key"},
              "",
              "cryptbf: error: give at most one old password option\n"
              "cryptbf: hint: choose one of --old-password-file FILE, --old-password-stdin, "
              "--old-password-env NAME or --ask-old\n",
              2},
         },
         {}},
        {"encrypt and decrypt many files: plain, already protected and unreadable ones",
         {{"conf/a.ini", SampleText},
          {"conf/b.ini", "b=2\n"},
          {"conf/sealed.ini", "<crypt:bf>already"},
          {"conf/notes.txt", "not an ini file"},
          {"conf/sub/c.ini", "c=3\n"},
          {"x.Key", SampleText}},
         {
             {.args = {"encrypt", "--fallback-password", "conf", "gone.ini"},
              .out = Native("Файл conf/a.ini успешно зашифрован как conf/a.Key\n"
                            "Файл conf/b.ini успешно зашифрован как conf/b.Key\n"
                            "conf/sealed.ini - уже зашифрован\n"
                            "gone.ini. Не удалось прочитать\n"),
              .err = "cryptbf: error: cannot read gone.ini: " + NoSuchFile +
                     "\n2 written, 1 skipped, 1 failed\n" + FallbackWarning("2 files"),
              .status = 1,
              .unchanged = {"conf/sealed.ini", "conf/notes.txt"}},
             {.args = {"encrypt", "--fallback-password", "--recursive", "--out-dir", "sealed",
                       "conf"},
              .out = Native("Файл conf/a.ini успешно зашифрован как sealed/a.Key\n"
                            "Файл conf/b.ini успешно зашифрован как sealed/b.Key\n"
                            "conf/sealed.ini - уже зашифрован\n"
                            "Файл conf/sub/c.ini успешно зашифрован как sealed/sub/c.Key\n"),
              .err = "3 written, 1 skipped, 0 failed\n" + FallbackWarning("3 files")},
             {.args = {"decrypt", "-r", "--out-dir", "plain", "sealed"},
              .out = Native("Файл sealed/a.Key успешно расшифрован как plain/a.ini\n"
                            "Файл sealed/b.Key успешно расшифрован как plain/b.ini\n"
                            "Файл sealed/sub/c.Key успешно расшифрован как plain/sub/c.ini\n"),
              .err = "3 written, 0 skipped, 0 failed\n"},
             // Two sources that would share an output, and one whose output is itself.
             {.args = {"encrypt", "--fallback-password", "--each", "conf/a.ini", "conf/a.cfg",
                       "x.Key"},
              .out = "Файл conf/a.ini успешно зашифрован как conf/a.Key\n"
                     "conf/a.cfg: conf/a.Key is the output of an earlier file of this run; not "
                     "written\n"
                     "x.Key: its output would be the file itself; not written\n",
              .err = "1 written, 0 skipped, 2 failed\n" + FallbackWarning("1 file"),
              .status = 1},
         },
         {{"plain/a.ini", SampleText}, {"plain/b.ini", "b=2\n"}, {"plain/sub/c.ini", "c=3\n"}}},
        {"one path names the other beside it; a folder as the second path is written into",
         {{"app.ini", SampleText}, {"pw.txt", "pw\n"}, {"out/keep", ""}, {"dir.ini/keep", ""}},
         {
             {{"encrypt", "--password-file", "pw.txt", "app.ini"},
              "Файл app.ini успешно зашифрован как app.Key\n"},
             {{"encrypt", "--password-file", "pw.txt", "app.ini", "out"},
              Native("Файл app.ini успешно зашифрован как out/app.Key\n")},
             {{"decrypt", "--password-file", "pw.txt", "out/app.Key"},
              "Файл out/app.Key успешно расшифрован как out/app.ini\n"},
             // A folder named with its separator is made when missing, as the README says.
             {{"decrypt", "--password-file", "pw.txt", "app.Key", "new/"},
              "Файл app.Key успешно расшифрован как new/app.ini\n"},
#ifdef _WIN32
             // Windows opens app.ini for "app.ini. ": its protected file is app.Key.
             {{"encrypt", "--password-file", "pw.txt", "app.ini. ", "dots/"},
              "Файл app.ini.  успешно зашифрован как dots/app.Key\n"},
#endif
             {{"encrypt", "app.Key"},
              "",
              "cryptbf: error: the output named after app.Key would be the file itself\n"
              "cryptbf: hint: give the output path after it\n",
              2},
             {{"encrypt", "-", "out"},
              "",
              "cryptbf: error: standard input has no name to give its output in out\n"
              "cryptbf: hint: give the output file's path instead of the folder\n",
              2},
             // Only the first path as a folder makes the many-file form; a missing source there
             // is one that cannot be read.
             {.args = {"encrypt", "--password-file", "pw.txt", "dir.ini", "gone.Key"},
              .out = "gone.Key. Не удалось прочитать\n",
              .err = "cryptbf: error: cannot read gone.Key: " + NoSuchFile +
                     "\n0 written, 0 skipped, 1 failed\n",
              .status = 1},
         },
         {{"out/app.ini", SampleText}, {"new/app.ini", SampleText}}},
        {"standard output holds the window's lines only, and --quiet not even those",
         {{"plain.Key", SampleText}, {"a.ini", SampleText}, {"copy.ini", SampleText}},
         {
             // A file without the signature that no key opens is not decrypted: nothing is
             // written, and the window's lines say only what is true.
             {.args = {"decrypt", "--password-env", "PW", "plain.Key", "out.ini"},
              .out = "plain.Key. нет сигнатуры шифра\n"
                     "plain.Key. не удалось расшифровать указанным паролем\n",
              .err = "cryptbf: error: plain.Key is not protected (it has no signature) and the "
                     "password does not open it; nothing was written\n"
                     "cryptbf: hint: it is plain text already; copy it if a copy is wanted\n",
              .status = 1,
              .env = {{"PW", "pw"}}},
             {.args = {"decrypt", "--each", "plain.Key"},
              .out = "plain.Key. нет сигнатуры шифра\n"
                     "plain.Key. не удалось расшифровать указанным паролем\n",
              .err = "cryptbf: error: plain.Key is not protected (it has no signature) and the "
                     "password does not open it; nothing was written\n"
                     "cryptbf: hint: it is plain text already; copy it if a copy is wanted\n"
                     "0 written, 0 skipped, 1 failed\n",
              .status = 1},
             {{"--quiet", "encrypt", "--fallback-password", "a.ini"}, "", FallbackWarning("a.Key")},
             {{"decrypt", "-q", "missing.Key"},
              "",
              "cryptbf: error: cannot read missing.Key: " + NoSuchFile + "\n",
              1},
             {{"check", "--quiet", "a.Key"}, ""},
             // What a command is asked to print is no report line.
             {{"get", "-q", "copy.ini", "main", "server"}, "10.0.0.1\n"},
         },
         {{"copy.ini", SampleText}}},
        {"the two-path forms keep their meaning",
         {{"a.ini", SampleText}},
         {
             {{"encrypt", "--fallback-password", "a.ini", "b.ini"},
              "Файл a.ini успешно зашифрован как b.ini\n",
              FallbackWarning("b.ini")},
             {{"decrypt", "b.ini", "c.txt"}, "Файл b.ini успешно расшифрован как c.txt\n"},
         },
         {{"c.txt", SampleText}}},
        {"edit seals the changed text under the key that opened the file",
         {{"a.ini", SampleText}},
         {
             {.args = {"encrypt", "--password-env", "PW", "a.ini", "a.key"},
              .out = "Файл a.ini успешно зашифрован как a.key\n",
              .env = {{"PW", "given"}}},
             {.args = {"edit", "--password-env", "PW", "a.key"},
              .out = "a.key: changes sealed under the given password\n",
              .env = {{"PW", "given"}, {"EDITOR", Editor("append")}, {"VISUAL", ""}}},
             {.args = {"view", "--password-env", "PW", "a.key"},
              .out = SampleText + "added=1\n",
              .env = {{"PW", "given"}},
              .outMatch = Match::Bytes},
             {.args = {"edit", "--password-env", "PW", "a.key"},
              .out = "a.key: no changes; the file is left as it was\n",
              .env = {{"PW", "given"}, {"VISUAL", Editor("look")}, {"EDITOR", Editor("append")}},
              .unchanged = {"a.key"}},
             {.args = {"edit", "--password-env", "PW", "a.key"},
              .err = "cryptbf: error: the editor '" + Editor("quick") +
                     "' returned at once without changes; a.key is left as it was\n" +
                     QuitEditorHint,
              .status = 1,
              .env = {{"PW", "given"}, {"VISUAL", Editor("quick")}},
              .unchanged = {"a.key"}},
             {.args = {"edit", "--password-env", "PW", "a.key"},
              .err = "cryptbf: error: the editor '" + Editor("fail") +
                     "' ended with status 3; a.key is left as it was\n",
              .status = 1,
              .env = {{"PW", "given"}, {"VISUAL", Editor("fail")}},
              .unchanged = {"a.key"}},
             {.args = {"edit", "a.ini"},
              .err = "cryptbf: error: a.ini is not protected; there is nothing to open\n"
                     "cryptbf: hint: seal it first: cryptbf encrypt SOURCE PROTECTED\n",
              .status = 1,
              .env = {{"VISUAL", Editor("append")}},
              .unchanged = {"a.ini"}},
         },
         {},
         {"append", "look", "quick", "fail"}},
        {"help and version",
         {},
         {
             {.args = {"--version"}, .out = std::string("cryptbf ") + CRYPTBF_VERSION + "\n"},
             {.args = {"--help"}, .out = "password", .outMatch = Match::Contains},
             {.args = {"encrypt", "--help"}, .out = "--password-file", .outMatch = Match::Contains},
             {.args = {"decrypt", "--help"},
              .out = Native("myproviders/MyIni.Key"),
              .outMatch = Match::Contains},
             {.args = {"password", "status", "--help"},
              .out = "never prints it",
              .outMatch = Match::Contains},
         },
         {}},
        RussianScenario(),
        ForeignStoredPasswordScenario(),
#ifndef _WIN32
        DamagedStoreScenario(),
#endif
    };
}

// The program's own lines as they reach a pipe: on Windows in the ANSI code page (the transcripts
// run under 1251), each ending in "\r\n".
std::string PlatformLines(const std::string& text) {
#ifdef _WIN32
    const auto converted = platform::Utf8ToCodePage(text, platform::SystemCodePage());
    if (!converted) {
        ADD_FAILURE() << "the ANSI code page cannot hold the expected text " << text;
        return text;
    }
    std::string lines;
    for (const char c : *converted) {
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

void ExpectText(const std::string& actual, const std::string& expected, Match match,
                const char* stream) {
    if (match == Match::Bytes) {
        EXPECT_EQ(actual, expected) << stream;
    } else if (match == Match::Exact) {
        EXPECT_EQ(actual, PlatformLines(expected)) << stream;
    } else {
        EXPECT_NE(actual.find(PlatformLines(expected)), std::string::npos)
            << stream << " lacks \"" << expected << "\":\n"
            << actual;
    }
}

std::string Command(const std::vector<std::string>& args) {
    std::string command = "cryptbf";
    for (const auto& arg : args) {
        command += " " + arg;
    }
    return command;
}

// The program's store, machine identifier and home all live in root.
std::map<std::string, std::string> IsolatedIn(const std::filesystem::path& root) {
    return {
        {"CRYPTBF_STORE", (root / "store.sqlite3").string()},
        {"CRYPTBF_MACHINE_ID_FILE", (root / "machine-id").string()},
        {"HOME", root.string()},
    };
}

TEST(CommandLine, Transcripts) {
    for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(scenario.name);
        const test::TempDir folder;
        const std::filesystem::path root = folder.Path();
        for (const auto& [path, content] : scenario.files) {
            const auto file = root / std::filesystem::u8path(path);
            std::filesystem::create_directories(file.parent_path());
            WriteBytes(file, content);
        }
        for (const auto& behaviour : scenario.editors) {
            InstallEditor(root, behaviour);
        }
        auto isolation = IsolatedIn(root);
        isolation["XDG_CONFIG_HOME"] = (root / "config").string();
#ifndef _WIN32
        // The C locale passes UTF-8 through, as a UTF-8 locale does.
        isolation["LC_ALL"] = "C";
#endif
        WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE(Command(step.args));
            auto env = isolation;
            for (const auto& [name, value] : step.env) {
                env[name] = value;
            }
            std::map<std::string, std::string> before;
            for (const auto& path : step.unchanged) {
                before[path] = ReadBytes(root / std::filesystem::u8path(path));
            }
            const auto run = test::RunProgram(CRYPTBF_PROGRAM, step.args, step.in, env, root);
            for (const auto& [path, content] : before) {
                EXPECT_EQ(ReadBytes(root / std::filesystem::u8path(path)), content)
                    << path << " changed";
            }
            ExpectText(run.out, step.out, step.outMatch, "stdout");
            ExpectText(run.err, step.err, step.errMatch, "stderr");
            EXPECT_EQ(run.status, step.status);
        }
        for (const auto& [path, content] : scenario.filesAfter) {
            const auto file = root / std::filesystem::u8path(path);
            // A missing file fails this scenario only; the others still run.
            EXPECT_TRUE(std::filesystem::exists(file)) << path;
            if (std::filesystem::exists(file)) {
                EXPECT_EQ(ReadBytes(file), content) << path;
            }
        }
    }
}

// Wrong usage is an exception like any other: recorded in the log with its message.
TEST(CommandLine, UsageErrorsAreRecordedInTheLog) {
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    WriteBytes(root / "a.ini", SampleText);

    const auto run = test::RunProgram(
        CRYPTBF_PROGRAM,
        {"--log", "u.log", "encrypt", "--password-env", "CRYPTBF_TEST_UNSET", "a.ini"}, "",
        IsolatedIn(root), root);

    const std::string message = "the environment variable CRYPTBF_TEST_UNSET is not set";
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cryptbf: error: " + message), std::string::npos) << run.err;
    EXPECT_NE(ReadBytes(root / "u.log").find(message), std::string::npos);
}

// "-" as standard input and standard output, each a pipe: the bytes pass unchanged both ways, and
// standard input is read once, so that the stored key tried after a wrong password still has
// every byte of it.
TEST(CommandLine, DashIsStandardInputAndOutputThroughPipes) {
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    auto env = IsolatedIn(root);
    env["PW"] = "given";
    env["WRONG"] = "wrong";
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
    const auto run = [&](const std::vector<std::string>& args, const std::string& in) {
        return test::RunProgram(CRYPTBF_PROGRAM, args, in, env, root);
    };

    auto sealed = run({"encrypt", "--password-env", "PW", "-", "out.Key"}, TerminalIni);
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    const std::string protectedBytes = ReadBytes(root / "out.Key");
    EXPECT_EQ(run({"view", "--password-env", "PW", "out.Key"}, "").out, TerminalIni);

    const auto opened = run({"decrypt", "--password-env", "PW", "out.Key", "-"}, "");
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, TerminalIni) << "the file's bytes alone, unconverted";
    ExpectText(opened.err, "Файл out.Key успешно расшифрован как ", Match::Contains, "stderr");

    const auto viewed = run({"view", "--password-env", "PW", "-"}, protectedBytes);
    EXPECT_EQ(viewed.status, 0) << viewed.err;
    EXPECT_EQ(viewed.out, TerminalIni);

    ASSERT_EQ(run({"password", "set", "--password-env", "PW"}, "").status, 0);
    const auto retried = run({"decrypt", "--password-env", "WRONG", "-", "p.ini"}, protectedBytes);
    EXPECT_EQ(retried.status, 0) << retried.err;
    EXPECT_EQ(ReadBytes(root / "p.ini"), TerminalIni);
}

// For the tests of edit: a.key sealed from SampleText in root, and an environment whose editor is
// the given /bin/sh script and whose temporary folder is root.
std::map<std::string, std::string> EditScene(const std::filesystem::path& root,
                                             std::string_view editorScript) {
    auto env = IsolatedIn(root);
    env["TMPDIR"] = root.string();
    env["VISUAL"] = "./editor.sh";
    WriteBytes(root / "a.ini", SampleText);
    WriteBytes(root / "editor.sh", editorScript);
    std::filesystem::permissions(root / "editor.sh", std::filesystem::perms::owner_all);
    const auto sealed = test::RunProgram(
        CRYPTBF_PROGRAM, {"encrypt", "--fallback-password", "a.ini", "a.key"}, "", env, root);
    if (sealed.status != 0) {
        throw std::runtime_error("a.key could not be sealed: " + sealed.err);
    }
    return env;
}

// An interruption while the editor runs: the editor notes the temporary file's path and then
// interrupts the program (the leader of its process group, as the terminal's Ctrl-C would) and
// waits. The program must end the editor, remove the plain text and leave the file as it was.
TEST(CommandLine, InterruptedEditLeavesNoPlainTextBehind) {
#ifdef _WIN32
    GTEST_SKIP() << "an interruption (SIGINT from a /bin/sh editor) is a POSIX scenario; on "
                    "Windows Ctrl-C reaches only processes sharing a console, and the runner "
                    "starts the program without one";
#endif
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    const auto env = EditScene(root, "#!/bin/sh\n"
                                     "printf '%s' \"$1\" > seen-path\n"
                                     "set -- $(cat /proc/$$/stat)\n"
                                     "kill -INT \"$5\"\n"
                                     "exec sleep 30 </dev/null >/dev/null 2>&1\n");
    const std::string sealed = ReadBytes(root / "a.key");

    const auto run = test::RunProgram(CRYPTBF_PROGRAM, {"edit", "a.key"}, "", env, root);

    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.err, "cryptbf: error: interrupted; a.key is left as it was\n");
    EXPECT_EQ(ReadBytes(root / "a.key"), sealed);
    const std::filesystem::path seen = ReadBytes(root / "seen-path");
    // Where the folder is made (memory before TMPDIR) is the edit reliability tests' concern.
    EXPECT_EQ(seen.parent_path().filename().string().rfind("cryptbf-edit-", 0), 0U) << seen;
    EXPECT_EQ(seen.filename(), "a.ini") << "named for its text";
    EXPECT_FALSE(std::filesystem::exists(seen.parent_path())) << seen;
}

// The temporary file is private while the editor has it.
TEST(CommandLine, EditorSeesAnOwnerOnlyFile) {
#ifdef _WIN32
    GTEST_SKIP() << "owner-only is a POSIX file mode (700/600) read by a /bin/sh editor; on "
                    "Windows a file's privacy is its access-control list";
#endif
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    const auto env = EditScene(root, "#!/bin/sh\n"
                                     "stat -c '%a' \"$(dirname \"$1\")\" \"$1\" > modes\n"
                                     "printf 'x=1\\n' >> \"$1\"\n");

    const auto run = test::RunProgram(CRYPTBF_PROGRAM, {"edit", "a.key"}, "", env, root);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(root / "modes"), "700\n600\n");
}

#ifdef _WIN32
// The plain text of a decrypt ended by force (TerminateProcess, as taskkill /F does) mid-write:
// nothing of it is left beside the target, which keeps its old content.
TEST(CommandLine, AKilledDecryptLeavesNoPlainTextBeside) {
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    std::string big;
    for (int line = 0; big.size() < (std::size_t{64} << 20); ++line) {
        big += "key" + std::to_string(line) + "=value of a long configuration line\r\n";
    }
    WriteBytes(root / "big.ini", big);
    big.clear();
    WriteBytes(root / "victim.ini", "old");
    WriteBytes(root / "pw.txt", "secret\n");
    auto env = IsolatedIn(root);
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
    ASSERT_EQ(test::RunProgram(CRYPTBF_PROGRAM,
                               {"encrypt", "--password-file", "pw.txt", "big.ini", "big.Key"}, "",
                               env, root)
                  .status,
              0);
    std::filesystem::remove(root / "big.ini");

    const auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".tmp")) {
                names.push_back(name);
            }
        }
        return names;
    };
    std::wstring commandLine = L"\"" + std::filesystem::path(CRYPTBF_PROGRAM).wstring() +
                               L"\" decrypt --password-file pw.txt big.Key victim.ini";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, root.wstring().c_str(), &startup,
                               &process));
    bool writing = false;
    for (int wait = 0; wait < 600 && !writing; ++wait) {
        writing = !temporaries().empty();
        if (!writing && WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
            break;
        }
    }
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_TRUE(writing) << "the decrypt ended before its temporary file was seen";

    Sleep(200); // the system closes the ended process's handles
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(root / "victim.ini"), "old");
}

// The plain copy of an edit whose process was ended by force stays in the temporary folder; the
// next edit removes it.
TEST(CommandLine, TheNextEditRemovesTheCopyOfAnEndedOne) {
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    const auto temp = root / "temp";
    // A process number no process has (Windows numbers are multiples of four).
    const auto ended = temp / "cryptbf-4294967293-00112233";
    std::filesystem::create_directories(ended);
    WriteBytes(ended / "e1.ini", SampleText);
    // One of a process that still runs (this one) stays.
    const auto running = temp / ("cryptbf-" + std::to_string(GetCurrentProcessId()) + "-44556677");
    std::filesystem::create_directories(running);
    WriteBytes(running / "e2.ini", SampleText);
    WriteBytes(root / "a.ini", SampleText);
    InstallEditor(root, "quick");
    auto env = IsolatedIn(root);
    env["TEMP"] = temp.string();
    env["TMP"] = temp.string();
    env["VISUAL"] = Editor("quick");
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
    ASSERT_EQ(test::RunProgram(CRYPTBF_PROGRAM,
                               {"encrypt", "--fallback-password", "a.ini", "a.key"}, "", env, root)
                  .status,
              0);

    test::RunProgram(CRYPTBF_PROGRAM, {"edit", "a.key"}, "", env, root);
    EXPECT_FALSE(std::filesystem::exists(ended));
    EXPECT_TRUE(std::filesystem::exists(running / "e2.ini"));
    std::filesystem::remove_all(running);
}

// An editor that returns while a process of its own still holds the copy, unshared, and adds to
// it before letting go: the edit says it waits, waits, and seals what that process left.
TEST(CommandLine, EditWaitsForACopyAnotherProcessStillHolds) {
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    const auto temp = root / "temp";
    std::filesystem::create_directories(temp);
    WriteBytes(root / "a.ini", SampleText);
    InstallEditor(root, "handoff");
    auto env = IsolatedIn(root);
    env["TEMP"] = temp.string();
    env["TMP"] = temp.string();
    env["VISUAL"] = Editor("handoff");
    env["PW"] = "given";
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
    ASSERT_EQ(test::RunProgram(CRYPTBF_PROGRAM,
                               {"encrypt", "--password-env", "PW", "a.ini", "a.key"}, "", env, root)
                  .status,
              0);

    const auto run =
        test::RunProgram(CRYPTBF_PROGRAM, {"edit", "--password-env", "PW", "a.key"}, "", env, root);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, PlatformLines("a.key: changes sealed under the given password\n"));
    ExpectText(run.err,
               "cryptbf: note: waiting for the editor's other process to let go of the edited "
               "copy ",
               Match::Contains, "stderr");
    ExpectText(run.err, "; Ctrl-C stops waiting and keeps the copy there\n", Match::Contains,
               "stderr");
    EXPECT_EQ(
        test::RunProgram(CRYPTBF_PROGRAM, {"view", "--password-env", "PW", "a.key"}, "", env, root)
            .out,
        SampleText + "added=1\nlate=1\n");
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the copy is wiped once it is let go";
}

// Names that Windows keeps for devices, as files and a folder of a folder walk (made through
// "\\?\", which takes names as they are): every entry gets a line, none is read as the device's
// nothing, and a protected file named like a device is no source of an empty file.
TEST(CommandLine, NamesKeptForDevicesAreSkippedWithALineOrRefused) {
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    const std::wstring raw = L"\\\\?\\" + (root / "rs").wstring();
    std::filesystem::create_directories(raw + L"\\con");
    for (const wchar_t* name : {L"\\nul.ini", L"\\con.ini", L"\\aux.ini", L"\\prn.ini",
                                L"\\good.ini", L"\\con\\inner.ini", L"\\nul.Key"}) {
        WriteBytes(std::filesystem::path(raw + name), SampleText);
    }
    WriteBytes(root / "keep.ini", "keep");
    auto env = IsolatedIn(root);
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");

    const auto walk = test::RunProgram(
        CRYPTBF_PROGRAM, {"encrypt", "--fallback-password", "-r", "rs"}, "", env, root);
    const std::string skipped = ": a name the system keeps for a device; skipped\r\n";
    for (const char* name :
         {"rs\\aux.ini", "rs\\con", "rs\\con.ini", "rs\\nul.ini", "rs\\prn.ini"}) {
        EXPECT_NE(walk.out.find(name + skipped), std::string::npos) << name << "\n" << walk.out;
    }
    EXPECT_NE(walk.out.find("rs\\good.ini"), std::string::npos) << walk.out;
    EXPECT_NE(walk.err.find("1 written, 5 skipped, 0 failed"), std::string::npos) << walk.err;

    const auto single =
        test::RunProgram(CRYPTBF_PROGRAM, {"decrypt", "rs\\nul.Key", "keep.ini"}, "", env, root);
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(ReadBytes(root / "keep.ini"), "keep");

    // Removed by their raw names: the folder's own removal would reach the devices.
    for (const auto& entry : std::filesystem::directory_iterator(raw)) {
        DeleteFileW(entry.path().wstring().c_str());
    }
    for (const auto& entry : std::filesystem::directory_iterator(raw + L"\\con")) {
        DeleteFileW(entry.path().wstring().c_str());
    }
    RemoveDirectoryW((raw + L"\\con").c_str());
}
#endif

// In a locale of another codeset the program's lines come out in it, and a password given in it
// keys the cipher as the same characters typed in a UTF-8 locale; plain text and JSON stay UTF-8.
// The command line's own texts follow the user's language (the locale variables on POSIX, the
// display language on Windows) when a catalog for it is installed; the window's lines on standard
// output stay as they are in every language.
TEST(CommandLine, OwnTextsInTheUsersLanguage) {
    struct LanguageCase {
        const char* name;
        std::map<std::string, std::string> env;
        bool russian;
    };
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    // An empty CRYPTBF_LOCALE_DIR: the catalogs beside the program, as installed.
    const std::string installed;
    const std::string none = (root / "no-catalogs").string();
#ifdef _WIN32
    // The display language is the session's (Russian in the test script's Wine): not the test's
    // to choose.
    const bool russianSession = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN;
    const LanguageCase cases[] = {
        {"the display language", {{"CRYPTBF_LOCALE_DIR", installed}}, russianSession},
        {"no catalog", {{"CRYPTBF_LOCALE_DIR", none}}, false},
    };
#else
    const LanguageCase cases[] = {
        {"LANG", {{"LANG", "ru_RU.UTF-8"}}, true},
        {"LC_MESSAGES over LANG", {{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, true},
        {"LANGUAGE's list first", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:ru"}}, true},
        {"a language without a catalog", {{"LANG", "de_DE.UTF-8"}}, false},
        {"the C locale, whatever LANGUAGE says", {{"LC_ALL", "C"}, {"LANGUAGE", "ru"}}, false},
        {"no catalog", {{"LANG", "ru_RU.UTF-8"}, {"CRYPTBF_LOCALE_DIR", none}}, false},
    };
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = IsolatedIn(root);
        for (const char* name :
             {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "CRYPTBF_LOCALE_DIR"}) {
            env[name] = "";
        }
        for (const auto& [name, value] : c.env) {
            env[name] = value;
        }
        // Wrong usage, as our own grammar and as the parser's finds it.
        const struct {
            std::vector<std::string> args;
            std::string english;
            std::string russian;
        } usageErrors[] = {
            {{"frob"}, "unknown command 'frob'", "неизвестная команда 'frob'"},
            {{"get", "a.ini", "main"}, "KEY is required", "не указан KEY"},
            {{"view", "--password-file"},
             "--password-file needs a FILE after it",
             "после --password-file нужен FILE"},
        };
        for (const auto& usage : usageErrors) {
            const auto wrong = test::RunProgram(CRYPTBF_PROGRAM, usage.args, "", env, root);
            EXPECT_EQ(wrong.status, 2);
            ExpectText(wrong.err,
                       c.russian ? "cryptbf: error: " + usage.russian +
                                       "\ncryptbf: hint: запустите 'cryptbf --help' или 'cryptbf "
                                       "КОМАНДА --help'\n"
                                 : "cryptbf: error: " + usage.english + "\n" + UsageHint,
                       Match::Exact, "stderr");
        }

        const auto missing =
            test::RunProgram(CRYPTBF_PROGRAM, {"decrypt", "gone.Key", "gone.ini"}, "", env, root);
        EXPECT_EQ(missing.status, 1);
        ExpectText(missing.out, "gone.Key. Не удалось прочитать\n", Match::Exact, "stdout");
        ExpectText(missing.err,
                   std::string(c.russian ? "cryptbf: error: не удаётся прочитать "
                                         : "cryptbf: error: cannot read ") +
                       "gone.Key: " + (c.russian ? NoSuchFileRu : NoSuchFile) + "\n",
                   Match::Exact, "stderr");

        const auto help = test::RunProgram(CRYPTBF_PROGRAM, {"--help"}, "", env, root);
        ExpectText(help.out, c.russian ? "Использование: cryptbf" : "Usage: cryptbf",
                   Match::Contains, "stdout");
    }
}

TEST(CommandLine, LinesAndPasswordsInASingleByteLocale) {
#ifdef _WIN32
    GTEST_SKIP() << "a POSIX locale's codeset; the Windows transcripts cover the ANSI code page";
#else
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    // Compiled into the folder (as the Windows test script compiles its locale), so the test
    // needs nothing installed system-wide.
    const auto locales = root / "locales";
    std::filesystem::create_directories(locales);
    test::RunProgram("/usr/bin/localedef",
                     {"-i", "ru_RU", "-f", "CP1251", (locales / "ru_RU.CP1251").string()}, "", {},
                     root);
    if (!std::filesystem::exists(locales / "ru_RU.CP1251" / "LC_CTYPE")) {
        GTEST_SKIP() << "localedef could not compile ru_RU.CP1251 (locale sources missing)";
    }
    const std::string passwordIn1251 = "\xEF\xE0\xF0\xEE\xEB\xFC"; // "пароль"
    const auto common = IsolatedIn(root);
    auto cp1251 = common;
    cp1251.insert({{"LOCPATH", locales.string()}, {"LC_ALL", "ru_RU.CP1251"}});
    auto utf8 = common;
    utf8.insert({"LC_ALL", "C.UTF-8"});
    WriteBytes(root / "a.ini", CyrillicText);
    WriteBytes(root / "pw.txt", passwordIn1251 + "\n");

    auto env = cp1251;
    env["PW"] = passwordIn1251;
    const auto sealed = test::RunProgram(
        CRYPTBF_PROGRAM, {"encrypt", "--password-env", "PW", "a.ini", "a.key"}, "", env, root);
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    // "Файл a.ini успешно зашифрован как a.key" in 1251.
    EXPECT_EQ(sealed.out, "\xD4\xE0\xE9\xEB a.ini \xF3\xF1\xEF\xE5\xF8\xED\xEE "
                          "\xE7\xE0\xF8\xE8\xF4\xF0\xEE\xE2\xE0\xED \xEA\xE0\xEA a.key\n");

    // 0x98 is no character of 1251: a name holding it passes through both conversions (argument
    // in, line out) as the byte it is, and still names the file.
    const std::string oddName = "odd\x98.ini";
    WriteBytes(root / oddName, "x=1\r\n");
    const auto odd = test::RunProgram(CRYPTBF_PROGRAM,
                                      {"encrypt", "--password-file", "pw.txt", oddName, "odd.key"},
                                      "", cp1251, root);
    EXPECT_EQ(odd.status, 0) << odd.err;
    EXPECT_NE(odd.out.find(" " + oddName + " "), std::string::npos) << odd.out;

    const auto shown = test::RunProgram(
        CRYPTBF_PROGRAM, {"view", "--password-file", "pw.txt", "a.key"}, "", cp1251, root);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, CyrillicText) << "view's text is passed through unconverted";

    // One value in and out in the locale's codeset; the file keeps its own (1251 here too).
    env = cp1251;
    env["V"] = "\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5 2"; // "значение 2"
    std::filesystem::copy_file(root / "a.key", root / "c.key");
    const auto set = test::RunProgram(
        CRYPTBF_PROGRAM,
        {"set", "--password-file", "pw.txt", "--value-env", "V", "c.key", "main", "other"}, "", env,
        root);
    EXPECT_EQ(set.status, 0) << set.err;
    const auto got = test::RunProgram(
        CRYPTBF_PROGRAM, {"get", "--password-file", "pw.txt", "c.key", "main", "other"}, "", cp1251,
        root);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, env["V"] + "\n");
    const auto plain = test::RunProgram(
        CRYPTBF_PROGRAM, {"view", "--password-file", "pw.txt", "c.key"}, "", cp1251, root);
    EXPECT_EQ(plain.out, CyrillicText + "other=" + env["V"] + "\r\n");

    env = utf8;
    env["PW"] = "пароль";
    const auto opened = test::RunProgram(
        CRYPTBF_PROGRAM, {"decrypt", "--password-env", "PW", "a.key", "b.ini"}, "", env, root);
    EXPECT_EQ(opened.out, "Файл a.key успешно расшифрован как b.ini\n");
    EXPECT_EQ(ReadBytes(root / "b.ini"), CyrillicText);
#endif
}

} // namespace
} // namespace cryptbf

namespace cryptbf {
namespace {

// Commands that only read never create the key store: no folder, no file, no tables.
TEST(CommandLine, ReadingCommandsNeverCreateTheStore) {
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    auto env = IsolatedIn(root);
    env["CRYPTBF_STORE"] = (root / "config" / "cryptbf" / "store.sqlite3").string();
    env["PW"] = "right";
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
    WriteBytes(root / "a.ini", SampleText);
    auto elsewhere = env;
    elsewhere["CRYPTBF_STORE"] = (root / "elsewhere.sqlite3").string();
    ASSERT_EQ(test::RunProgram(CRYPTBF_PROGRAM,
                               {"encrypt", "--password-env", "PW", "a.ini", "a.key"}, "", elsewhere,
                               root)
                  .status,
              0);
    const std::vector<std::vector<std::string>> reading{
        {"view", "--password-env", "PW", "a.key"},
        {"view", "a.key"},
        {"check", "a.key", "a.ini"},
        {"get", "--password-env", "PW", "a.key", "main", "server"},
        {"password", "status"},
        {"password", "verify", "--password-env", "PW"},
    };
    for (const auto& args : reading) {
        SCOPED_TRACE(Command(args));
        test::RunProgram(CRYPTBF_PROGRAM, args, "", env, root);
        EXPECT_FALSE(std::filesystem::exists(root / "config"));
    }
}

} // namespace
} // namespace cryptbf
