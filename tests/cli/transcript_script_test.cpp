// The reading of a transcript file: what each line of the format gives the driver, and the
// lines it refuses with their file and line, since a misread transcript would check less than it
// says.
#include "transcript_script.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace cryptbf::test {
namespace {

// Transcript texts written in place go through Read to ReadTranscript, and the tests compare the
// returned cases, or the message of the exception, with values worked out by hand. SEP is the one
// variable supplied from outside; its value is a single backslash, so x${SEP}y must come back as
// x\y. Any other name beyond the built-in ones is an error, which the refusal test relies on.
const std::map<std::string, std::string> Variables{{"SEP", "\\"}};

// The system is an argument, not the host's, so both readings are tested wherever the tests run.
// The fixed name t.txt is what the expected messages begin with.
std::vector<TranscriptCase> Read(const std::string& text, System system = System::Posix) {
    return ReadTranscript(text, "t.txt", system, Variables);
}

// One text passes through nearly every kind of line, so inserting a line shifts the line numbers
// expected below.
TEST(TranscriptScript, ReadsFilesStepsAndBytes) {
    const auto cases = Read("# a comment\n"
                            "### one\n"
                            "-- a b.ini --\n"
                            "[main]${CR}\n"
                            "${}\n"
                            "x${xCAE0}${NOEOL}\n"
                            "\n"
                            "-- empty --\n"
                            "\n"
                            "$ cryptbf set 'a b' \"c 'd'\" '' x${SEP}y\n"
                            "env PW=s e\n"
                            "lang ru\n"
                            "< one\n"
                            "< two${NOEOL}\n"
                            "> out\n"
                            ">\n"
                            "! err${NOEOL}\n"
                            "? 2\n"
                            "unchanged 'a b.ini'\n"
                            "absent config\n"
                            "$ cryptbf\n"
                            "stdout contains\n"
                            "> part one\n"
                            "> part two\n"
                            "stderr bytes\n"
                            "! raw${CR}\n"
                            "-- after --\n"
                            "done\n");
    // Fatal, unlike the EXPECTs, because cases[0] is read next.
    ASSERT_EQ(cases.size(), 1U);
    const TranscriptCase& one = cases[0];
    EXPECT_EQ(one.name, "one");
    EXPECT_EQ(one.line, 2);
    // A blank line ends a section, so an empty line inside a file is written ${}: "[main]\r\n",
    // then "\n", then x and two raw bytes with the final newline dropped by ${NOEOL}. The section
    // "empty" ends at once and still yields an entry.
    const std::map<std::string, std::string> files{{"a b.ini", "[main]\r\n\nx\xCA\xE0"},
                                                   {"empty", ""}};
    EXPECT_EQ(one.files, files);
    // A section placed after the steps goes here instead of into files.
    EXPECT_EQ(one.filesAfter, (std::map<std::string, std::string>{{"after", "done\n"}}));
    ASSERT_EQ(one.steps.size(), 2U);
    const TranscriptStep& set = one.steps[0];
    EXPECT_EQ(set.line, 10);
    // Quotes of one kind keep the other kind as text, and '' still makes an argument, an empty
    // one.
    EXPECT_EQ(set.args, (std::vector<std::string>{"set", "a b", "c 'd'", "", "x\\y"}));
    // The env value runs to the end of its line, space included, without quotes. "lang ru" alone
    // sets the other two variables.
    const std::map<std::string, std::string> env{
        {"PW", "s e"}, {"LC_ALL", "ru_RU.UTF-8"}, {"CRYPTBF_LOCALE_DIR", ""}};
    EXPECT_EQ(set.env, env);
    EXPECT_EQ(set.in, "one\ntwo");
    // A bare ">" stands for an empty line, hence the second newline.
    EXPECT_EQ(set.out.text, "out\n\n");
    EXPECT_EQ(set.out.compare, Compare::Lines);
    EXPECT_EQ(set.err.text, "err");
    EXPECT_EQ(set.status, 2);
    EXPECT_EQ(set.unchanged, std::vector<std::string>{"a b.ini"});
    EXPECT_EQ(set.absent, std::vector<std::string>{"config"});
    const TranscriptStep& bare = one.steps[1];
    EXPECT_TRUE(bare.args.empty());
    // No "?" line was given, so the status stays at its default.
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.out.compare, Compare::Contains);
    // Fragments carry no newline, so each can match in the middle of a line.
    EXPECT_EQ(bare.out.fragments, (std::vector<std::string>{"part one", "part two"}));
    EXPECT_EQ(bare.err.compare, Compare::Bytes);
    EXPECT_EQ(bare.err.text, "raw\r\n");
}

TEST(TranscriptScript, LeavesOutWhatIsForTheOtherSystem) {
    const std::string text = "### both\n"
                             "$ cryptbf a\n"
                             "[windows] $ cryptbf w\n"
                             "> only on windows\n"
                             "[posix] $ cryptbf p\n"
                             "$ cryptbf b\n"
                             "### posix only\n"
                             "only posix\n"
                             "$ cryptbf c\n";
    // The unmarked steps a and b surround the marked ones, so the lists also show that order
    // survives the leaving out.
    const struct {
        System system;
        std::vector<std::string> cases;
        std::vector<std::string> firstCaseSteps;
    } systems[] = {
        {System::Posix, {"both", "posix only"}, {"a", "p", "b"}},
        {System::Windows, {"both"}, {"a", "w", "b"}},
    };
    for (const auto& expected : systems) {
        const auto cases = Read(text, expected.system);
        std::vector<std::string> names;
        for (const auto& c : cases) {
            names.push_back(c.name);
        }
        EXPECT_EQ(names, expected.cases);
        std::vector<std::string> steps;
        // at() throws on a missing case or argument, which fails the test instead of reading out
        // of bounds.
        for (const auto& step : cases.at(0).steps) {
            steps.push_back(step.args.at(0));
        }
        EXPECT_EQ(steps, expected.firstCaseSteps);
    }
    // On Windows the steps are a, w, b, so index 1 is w, and the output line after it must belong
    // to it.
    EXPECT_EQ(Read(text, System::Windows).at(0).steps.at(1).out.text, "only on windows\n");
}

TEST(TranscriptScript, RefusesLinesOutOfTheFormatNamingFileAndLine) {
    // Each message is only the beginning of the expected one. Its number is the line where the
    // fault shows: the repeated section f is reported at 4, its second heading, not at 2.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"$ cryptbf a\n", "t.txt:1: a line before the first case"},
        {"### c\n$ cryptbf a\n> ${NO_SUCH}\n", "t.txt:3: unknown variable ${NO_SUCH}"},
        {"### c\n$ cryptbf a\n> ${xZZ}\n", "t.txt:3: ${xZZ} holds a character"},
        {"### c\n$ cryptbf 'a\n", "t.txt:2: a ' without its closing one"},
        {"### c\n$ cryptbf a\nstdout: x\n", "t.txt:3: not a line of a step"},
        {"### c\n$ cryptbf a\n> x\nstdout bytes\n", "t.txt:4: say how to compare before"},
        {"### c\n$ cryptbf a\n-- f --\nx\n\n$ cryptbf b\n", "t.txt:6: a step after the files"},
        {"### c\n$ ls\n", "t.txt:2: a step runs cryptbf"},
        {"### c\n-- f --\n\n-- f --\n", "t.txt:4: a second section for f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Read(c.text);
            // Not fatal, so the remaining rows are still tried.
            ADD_FAILURE() << "read without complaint";
        } catch (const std::runtime_error& error) {
            // rfind with position 0 can match only at the start, so 0 means the message begins
            // with the expected text and anything else gives npos.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0U) << error.what();
        }
    }
}

} // namespace
} // namespace cryptbf::test
