/*
 * Parses the text of a transcript into cases, one line at a time. ReadLine takes the lines that
 * shape a case (headings, file sections, step commands) and passes the others to ReadCaseLine,
 * which passes them to ReadStepLine once a step has begun. A step is held back until the next step
 * or heading, and a case is kept or dropped only at the next heading, so Read adds a last heading
 * of its own. What the reader rejects through Fail ends the parse with a std::runtime_error naming
 * the file and line.
 */
#include "transcript_script.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace cryptbf::test {
namespace {

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// The size check keeps one dash pair from serving as both ends, as in "-- --", and demands a path
// of at least one character. "-- a.ini --" has 11 characters, so the 5 from position 3 are the
// path.
std::optional<std::string> FileSectionPath(std::string_view line) {
    if (line.size() > 6 && StartsWith(line, "-- ") && line.ends_with(" --")) {
        return std::string(line.substr(3, line.size() - 6));
    }
    return std::nullopt;
}

// Serves one Read, which moves the cases out. It keeps references to the file name and the
// variables, so both must outlive it.
class Reader final {
public:
    Reader(const std::string& fileName, System system,
           const std::map<std::string, std::string>& variables)
        : m_fileName(fileName), m_system(system), m_variables(variables) {}

    std::vector<TranscriptCase> Read(const std::string& text);

private:
    // Within a case the phase only moves forward; a new heading sets it back. It decides whether a
    // file section describes the folder before the steps or after them.
    enum class Phase { BeforeSteps, Steps, AfterSteps };

    [[noreturn]] void Fail(const std::string& message) const {
        throw std::runtime_error(m_fileName + ":" + std::to_string(m_line) + ": " + message);
    }
    // The line with its variables replaced; endsLine is cleared by a final ${NOEOL}.
    std::string Expand(std::string_view text, bool* endsLine = nullptr) const;
    std::string Variable(std::string_view name) const;
    std::vector<std::string> Arguments(std::string_view text) const;
    // Strips a leading [windows] or [posix]; false when it names the other system.
    bool ForThisSystem(std::string_view& line) const;

    void ReadLine(std::string_view line);
    void ReadCaseLine(std::string_view line);
    void ReadStepLine(std::string_view line);
    void StartStep(std::string_view line, bool keep);
    void AddOutputLine(ExpectedOutput& output, std::string_view text) const;
    void SetCompare(ExpectedOutput& output, std::string_view how) const;
    void AddFileLine(std::string_view line);

    const std::string& m_fileName;
    System m_system;
    const std::map<std::string, std::string>& m_variables;
    int m_line = 0;
    std::vector<TranscriptCase> m_cases;
    // Acted on only at the next heading, so a case for the other system is still parsed in full,
    // and its mistakes are reported here too.
    bool m_keepCase = true;
    Phase m_phase = Phase::BeforeSteps;
    // The step still collecting lines; it is not in m_cases until StartStep or the next heading
    // moves it there.
    std::optional<TranscriptStep> m_step;
    bool m_keepStep = true;
    std::optional<std::string> m_filePath; // the file section being read
};

std::string Reader::Variable(std::string_view name) const {
    // ${} stands for nothing. A file section needs it for an empty line of content, since a truly
    // blank line ends the section.
    if (name.empty()) {
        return {};
    }
    if (name == "CR") {
        return "\r";
    }
    // An x and whole pairs of digits make an odd length: xC3A9 has 5 characters and gives the
    // bytes C3 and A9. A name like x1, of even length, is looked up as a variable instead.
    if (name.size() > 1 && name[0] == 'x' && name.size() % 2 == 1) {
        std::string bytes;
        for (std::size_t at = 1; at < name.size(); at += 2) {
            const std::string pair(name.substr(at, 2));
            // Checked beforehand because std::stoi would accept "1g" as 1, and would throw
            // something other than Fail's located error for "zz".
            if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
                !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
                Fail("${" + std::string(name) + "} holds a character that is no hex digit");
            }
            bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
        }
        return bytes;
    }
    const auto found = m_variables.find(std::string(name));
    if (found == m_variables.end()) {
        Fail("unknown variable ${" + std::string(name) + "}");
    }
    return found->second;
}

std::string Reader::Expand(std::string_view text, bool* endsLine) const {
    if (endsLine != nullptr) {
        *endsLine = true;
        // Recognised only for callers that ask about the line's end; elsewhere NOEOL is looked up
        // like any other name.
        if (text.ends_with("${NOEOL}")) {
            *endsLine = false;
            text.remove_suffix(8);
        }
    }
    std::string expanded;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find("${", at);
        if (start == std::string_view::npos) {
            expanded.append(text.substr(at));
            break;
        }
        const auto end = text.find('}', start);
        if (end == std::string_view::npos) {
            Fail("${ without its }");
        }
        expanded.append(text.substr(at, start - at));
        // In "a${SEP}b" start is 1 and end is 6, so the name is the 3 characters from position 3,
        // and reading goes on at 7. A replaced value is not scanned again, so a "${" inside it
        // stays as it is.
        expanded += Variable(text.substr(start + 2, end - start - 2));
        at = end + 1;
    }
    return expanded;
}

// Words split at spaces; '...' and "..." keep spaces (and quotes of the other kind) in a word,
// and '' is the empty word.
std::vector<std::string> Reader::Arguments(std::string_view text) const {
    std::vector<std::string> args;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        std::string word;
        while (at < text.size() && text[at] != ' ') {
            const char c = text[at];
            // A quoted part joins what touches it: a'b c'd is the single word "ab cd".
            if (c != '\'' && c != '"') {
                word += text[at++];
                continue;
            }
            const auto close = text.find(c, at + 1);
            if (close == std::string_view::npos) {
                Fail(std::string("a ") + c + " without its closing one");
            }
            word.append(text.substr(at + 1, close - at - 1));
            at = close + 1;
        }
        // Expanding after the split keeps a value with spaces in one word. A variable whose own
        // name has a space must therefore be quoted, or the split would cut it in two.
        args.push_back(Expand(word));
    }
    return args;
}

// The mark is removed even when the answer is false, so the caller can still recognise the step
// behind it.
bool Reader::ForThisSystem(std::string_view& line) const {
    for (const auto& [mark, system] :
         {std::pair{"[windows] ", System::Windows}, std::pair{"[posix] ", System::Posix}}) {
        if (StartsWith(line, mark)) {
            line.remove_prefix(std::string_view(mark).size());
            return system == m_system;
        }
    }
    return true;
}

void Reader::AddOutputLine(ExpectedOutput& output, std::string_view text) const {
    if (!text.empty() && text[0] == ' ') {
        text.remove_prefix(1);
    }
    // Each line becomes a fragment of its own, without a line end, to be looked for separately.
    if (output.compare == Compare::Contains) {
        output.fragments.push_back(Expand(text));
        return;
    }
    bool endsLine = true;
    output.text += Expand(text, &endsLine);
    if (endsLine) {
        output.text += '\n';
    }
}

void Reader::SetCompare(ExpectedOutput& output, std::string_view how) const {
    // Fragments and running text are stored apart, so a change of mode midway would spread one
    // expectation over both.
    if (!output.text.empty() || !output.fragments.empty()) {
        Fail("say how to compare before the lines");
    }
    if (how == "bytes") {
        output.compare = Compare::Bytes;
    } else if (how == "contains") {
        output.compare = Compare::Contains;
    } else {
        Fail("compare 'bytes' or 'contains', not '" + std::string(how) + "'");
    }
}

void Reader::ReadStepLine(std::string_view line) {
    TranscriptStep& step = *m_step;
    if (StartsWith(line, "env ")) {
        const auto setting = line.substr(4);
        // The first = divides, so "env A=b=c" sets A to "b=c".
        const auto equals = setting.find('=');
        if (equals == std::string_view::npos) {
            Fail("env NAME=VALUE");
        }
        step.env[std::string(setting.substr(0, equals))] = Expand(setting.substr(equals + 1));
    } else if (line == "lang ru") {
        step.env["LC_ALL"] = "ru_RU.UTF-8";
        step.env["CRYPTBF_LOCALE_DIR"] = ""; // the catalogs beside the program, as installed
    } else if (line == "lang en") {
        if (m_system == System::Posix) {
            step.env["LC_ALL"] = "C.UTF-8"; // Windows: the default, no catalog asked for
        }
    } else if (StartsWith(line, "<")) {
        bool endsLine = true;
        // One space after the < is dropped if present; further spaces belong to the input.
        step.in += Expand(line.substr(line.size() > 1 && line[1] == ' ' ? 2 : 1), &endsLine);
        if (endsLine) {
            step.in += '\n';
        }
    } else if (StartsWith(line, ">")) {
        AddOutputLine(step.out, line.substr(1));
    } else if (StartsWith(line, "!")) {
        AddOutputLine(step.err, line.substr(1));
    } else if (StartsWith(line, "? ")) {
        step.status = std::stoi(std::string(line.substr(2)));
    } else if (StartsWith(line, "stdout ")) {
        SetCompare(step.out, line.substr(7));
    } else if (StartsWith(line, "stderr ")) {
        SetCompare(step.err, line.substr(7));
    } else if (StartsWith(line, "unchanged ")) {
        step.unchanged = Arguments(line.substr(10));
    } else if (StartsWith(line, "absent ")) {
        step.absent = Arguments(line.substr(7));
    } else {
        Fail("not a line of a step: " + std::string(line));
    }
}

void Reader::StartStep(std::string_view line, bool keep) {
    if (m_phase == Phase::AfterSteps) {
        Fail("a step after the files the steps leave");
    }
    // The previous step must be stored before m_keepStep and m_step are overwritten below, as the
    // flag still speaks of that step.
    if (m_step && m_keepStep) {
        m_cases.back().steps.push_back(std::move(*m_step));
    }
    m_phase = Phase::Steps;
    m_keepStep = keep;
    m_step = TranscriptStep{.line = m_line, .command = std::string(line)};
    // A bare "$" has one character, and substr(2) on it would throw std::out_of_range; the limit
    // leaves an empty text, which Fail then reports.
    const auto words = line.substr(std::min<std::size_t>(2, line.size()));
    if (words != "cryptbf" && !StartsWith(words, "cryptbf ")) {
        Fail("a step runs cryptbf");
    }
    // Skips the 7 characters of "cryptbf", so "$ cryptbf view a.key" gives the arguments view and
    // a.key.
    m_step->args = Arguments(words.substr(7));
}

void Reader::ReadCaseLine(std::string_view line) {
    if (StartsWith(line, "only ") && m_phase == Phase::BeforeSteps) {
        const auto system = line.substr(5);
        if (system != "posix" && system != "windows") {
            Fail("only posix or only windows");
        }
        // Both sides are false for "only posix" on POSIX, which keeps the case; "only windows"
        // there compares true with false and drops it.
        m_keepCase = (system == "windows") == (m_system == System::Windows);
    } else if (StartsWith(line, "editors ") && m_phase == Phase::BeforeSteps) {
        m_cases.back().editors = Arguments(line.substr(8));
    } else if (m_step) {
        ReadStepLine(line);
    } else {
        Fail("not a line of a case: " + std::string(line));
    }
}

void Reader::AddFileLine(std::string_view line) {
    TranscriptCase& current = m_cases.back();
    auto& files = m_phase == Phase::BeforeSteps ? current.files : current.filesAfter;
    bool endsLine = true;
    std::string& content = files[*m_filePath];
    content += Expand(line, &endsLine);
    if (endsLine) {
        content += '\n';
    }
}

void Reader::ReadLine(std::string_view line) {
    // Comes first so that content may look like a heading, a comment or a step. Only a blank line
    // leads out of the section.
    if (m_filePath) {
        if (!line.empty()) {
            AddFileLine(line);
            return;
        }
        m_filePath.reset(); // a file section ends at a blank line
    }
    if (StartsWith(line, "### ")) {
        // The pending step belongs to the case now ending, so it is stored before that case may be
        // dropped and the new one added.
        if (m_step && m_keepStep) {
            m_cases.back().steps.push_back(std::move(*m_step));
        }
        if (!m_cases.empty() && !m_keepCase) {
            m_cases.pop_back();
        }
        m_cases.push_back({.name = std::string(line.substr(4)), .line = m_line});
        m_keepCase = true;
        m_phase = Phase::BeforeSteps;
        // Moving from the step leaves the optional filled; without the reset, an emptied step
        // would be added to the new case as well.
        m_step.reset();
        return;
    }
    if (line.empty() || StartsWith(line, "#")) {
        return;
    }
    if (m_cases.empty()) {
        Fail("a line before the first case (### NAME)");
    }
    if (const auto path = FileSectionPath(line)) {
        if (m_phase == Phase::Steps) {
            m_phase = Phase::AfterSteps;
        }
        auto& files =
            m_phase == Phase::BeforeSteps ? m_cases.back().files : m_cases.back().filesAfter;
        // Creating the entry here makes a section without lines an empty file. The same path may
        // appear once before the steps and once after them.
        if (!files.emplace(*path, "").second) {
            Fail("a second section for " + *path);
        }
        m_filePath = path;
        return;
    }
    // A copy loses the mark while line keeps it, so a mark is accepted only in front of a step's
    // command.
    std::string_view command = line;
    const bool keep = ForThisSystem(command);
    if (StartsWith(command, "$ ") || command == "$") {
        StartStep(command, keep);
        return;
    }
    if (m_phase == Phase::AfterSteps) {
        Fail("only file sections follow the files the steps leave");
    }
    ReadCaseLine(line);
}

std::vector<TranscriptCase> Reader::Read(const std::string& text) {
    std::size_t at = 0;
    // The <= gives text ending in a line feed one more, empty line, which closes a file section
    // still open.
    while (at <= text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + at, end - at);
        if (line.ends_with('\r')) {
            line.remove_suffix(1); // a checkout with CR LF; a CR of the content is ${CR}
        }
        ++m_line;
        ReadLine(line);
        at = end + 1;
    }
    // With no section open, this heading stores the last step and settles the last case as a real
    // one would; the empty case it opens is then removed.
    ReadLine("### end");
    m_cases.pop_back();
    return std::move(m_cases);
}

} // namespace

std::vector<TranscriptCase> ReadTranscript(const std::string& text, const std::string& fileName,
                                           System system,
                                           const std::map<std::string, std::string>& variables) {
    return Reader(fileName, system, variables).Read(text);
}

} // namespace cryptbf::test
