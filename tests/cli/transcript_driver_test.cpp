// Runs the transcripts of the command line in transcripts/*.txt (their format is described in
// transcripts/README.md): one test per file, each case in a fresh folder with a key store of its
// own, its steps run by the built program one after the other, each step's standard output,
// standard error and exit status checked together. A failure names the transcript's file and the
// line of the step, and shows what the program printed beside what the transcript expects. The
// files are read when the tests run, so a changed transcript needs no rebuild, and a new one
// becomes a test when ctest next lists the tests.
#include "run_program.h"
#include "temp_dir.h"
#include "transcript_platform.h"
#include "transcript_script.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf::test {
namespace {

const std::filesystem::path TranscriptFolder = std::filesystem::u8path(CRYPTBF_TRANSCRIPTS);

#ifdef _WIN32
constexpr System ThisSystem = System::Windows;
#else
constexpr System ThisSystem = System::Posix;
#endif

// What differs between the systems, by the names the transcripts give it.
std::map<std::string, std::string> Variables() {
    const SystemTexts& system = SystemTextsHere();
    std::map<std::string, std::string> variables{
        {"SEP", PathSeparator()},
        {"NO_SUCH_FILE", system.noSuchFile},
        {"NO_SUCH_NAME_EN", system.noSuchNameInEnglish},
        {"NO_SUCH_FILE_RU", system.noSuchFileInRussian},
        {"VERSION", CRYPTBF_VERSION},
    };
    for (const char* behaviour : {"append", "look", "quick", "fail"}) {
        variables[std::string("editor ") + behaviour] = Editor(behaviour);
    }
    return variables;
}

std::vector<std::filesystem::path> TranscriptFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(TranscriptFolder, error)) {
        if (entry.path().extension() == ".txt") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void ExpectOutput(const std::string& actual, const ExpectedOutput& expected, const char* stream) {
    switch (expected.compare) {
    case Compare::Bytes:
        EXPECT_EQ(actual, expected.text) << stream;
        break;
    case Compare::Lines:
        EXPECT_EQ(actual, PlatformLines(expected.text)) << stream;
        break;
    case Compare::Contains:
        for (const auto& fragment : expected.fragments) {
            EXPECT_NE(actual.find(PlatformLines(fragment)), std::string::npos)
                << stream << " lacks \"" << fragment << "\":\n"
                << actual;
        }
        break;
    }
}

void RunStep(const TranscriptStep& step, const std::filesystem::path& root,
             const std::map<std::string, std::string>& scene) {
    auto env = scene;
    for (const auto& [name, value] : step.env) {
        env[name] = value;
    }
    std::map<std::string, std::string> before;
    for (const auto& path : step.unchanged) {
        before[path] = ReadBytes(root / std::filesystem::u8path(path));
    }
    const auto run = RunProgram(CRYPTBF_PROGRAM, step.args, step.in, env, root);
    for (const auto& [path, content] : before) {
        EXPECT_EQ(ReadBytes(root / std::filesystem::u8path(path)), content) << path << " changed";
    }
    ExpectOutput(run.out, step.out, "standard output");
    ExpectOutput(run.err, step.err, "standard error");
    EXPECT_EQ(run.status, step.status) << "exit status";
    for (const auto& path : step.absent) {
        EXPECT_FALSE(std::filesystem::exists(root / std::filesystem::u8path(path)))
            << path << " exists";
    }
}

void RunCase(const TranscriptCase& transcript, const std::string& fileName) {
    const ::testing::ScopedTrace inCase(fileName.c_str(), transcript.line, transcript.name);
    const TempDir folder;
    const std::filesystem::path root = folder.Path();
    for (const auto& [path, content] : transcript.files) {
        const auto file = root / std::filesystem::u8path(path);
        std::filesystem::create_directories(file.parent_path());
        WriteBytes(file, content);
    }
    for (const auto& behaviour : transcript.editors) {
        InstallEditor(root, behaviour);
    }
    auto scene = IsolatedIn(root);
    scene["XDG_CONFIG_HOME"] = (root / "config").string();
#ifndef _WIN32
    // The C locale passes UTF-8 through, as a UTF-8 locale does.
    scene["LC_ALL"] = "C";
#endif
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
    for (const TranscriptStep& step : transcript.steps) {
        const ::testing::ScopedTrace atStep(fileName.c_str(), step.line, step.command);
        RunStep(step, root, scene);
    }
    for (const auto& [path, content] : transcript.filesAfter) {
        const auto file = root / std::filesystem::u8path(path);
        // A missing file fails this case only; the others still run.
        EXPECT_TRUE(std::filesystem::exists(file)) << path << " is missing after the steps";
        if (std::filesystem::exists(file)) {
            EXPECT_EQ(ReadBytes(file), content) << path << " after the steps";
        }
    }
}

class Transcript : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(Transcript, Runs) {
    const std::filesystem::path& path = GetParam();
    const std::string fileName = path.string();
    std::vector<TranscriptCase> cases;
    try {
        cases = ReadTranscript(ReadBytes(path), fileName, ThisSystem, Variables());
    } catch (const std::runtime_error& error) {
        FAIL() << error.what();
    }
    for (const TranscriptCase& transcript : cases) {
        RunCase(transcript, fileName);
    }
}

// A test's name from its file's: encrypt.txt is CommandLine/Transcript.Runs/encrypt.
std::string TestName(const ::testing::TestParamInfo<std::filesystem::path>& file) {
    std::string name = file.param.stem().string();
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Transcript, ::testing::ValuesIn(TranscriptFiles()), TestName);

// Without its folder the suite above would have nothing to run, and pass.
TEST(Transcripts, AreFoundFromTheBuild) {
    EXPECT_FALSE(TranscriptFiles().empty()) << "no transcripts in " << TranscriptFolder;
}

} // namespace
} // namespace cryptbf::test
