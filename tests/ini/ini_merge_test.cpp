// The three-way merge of INI texts: each case gives the common ancestor, the two sides and the
// merged text expected byte for byte, with the conflicts it must report.
#include "ini/ini_merge.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf::ini {
namespace {

struct MergeCase {
    const char* name;
    std::string base;
    std::string ours;
    std::string theirs;
    std::string merged;
    std::vector<std::pair<std::string, std::string>> conflicts{}; // section, key
};

// A terminal's settings as the terminals keep them: code page 1251 ("Касса", "Имя=Терминал 1"),
// CR LF, a comment line.
const std::string Cyrillic = "[\xCA\xE0\xF1\xF1\xE0]\r\n\xC8\xEC\xFF=\xD2\xE5\xF0\xEC\xE8\xED"
                             "\xE0\xEB 1\r\n";

std::vector<MergeCase> Cases() {
    return {
        {"different keys changed on each side", "[m]\na=1\nb=2\n", "[m]\na=9\nb=2\n",
         "[m]\na=1\nb=8\n", "[m]\na=9\nb=8\n"},
        {"different keys added to one section", "[m]\na=1\n\n[n]\nc=3\n",
         "[m]\na=1\nx=1\n\n[n]\nc=3\n", "[m]\na=1\ny=2\n\n[n]\nc=3\n",
         "[m]\na=1\nx=1\ny=2\n\n[n]\nc=3\n"},
        {"one key changed to two values",
         "[m]\na=1\nb=2\n",
         "[m]\na=ours\nb=2\n",
         "[m]\na=theirs\nb=2\n",
         "[m]\n<<<<<<< ours\na=ours\n=======\na=theirs\n>>>>>>> theirs\nb=2\n",
         {{"m", "a"}}},
        {"one key changed to the same value on both sides", "[m]\na=1\n", "[m]\na=2\n",
         "[m]\na=2\nz=0\n", "[m]\na=2\nz=0\n"},
        {"a key removed by ours and changed by theirs",
         "[m]\na=1\nb=2\n",
         "[m]\nb=2\n",
         "[m]\na=3\nb=2\n",
         "[m]\n<<<<<<< ours\n=======\na=3\n>>>>>>> theirs\nb=2\n",
         {{"m", "a"}}},
        {"a key changed by ours and removed by theirs",
         "[m]\na=1\nb=2\n",
         "[m]\na=3\nb=2\n",
         "[m]\nb=2\n",
         "[m]\n<<<<<<< ours\na=3\n=======\n>>>>>>> theirs\nb=2\n",
         {{"m", "a"}}},
        {"a key removed by ours that theirs left", "[m]\na=1\nb=2\n", "[m]\nb=2\n",
         "[m]\na=1\nb=3\n", "[m]\nb=3\n"},
        {"names compare as the profile functions compare them", "[Main]\nServer=1\nport=2\n",
         "[Main]\nServer=9\nport=2\n", "[MAIN]\nserver=1\nport=3\n", "[MAIN]\nServer=9\nport=3\n"},
        {"CR LF and code page 1251 kept outside the changed line",
         "; terminal\r\n[main]\r\nserver = 10.0.0.1\r\nport=3050\r\n\r\n" + Cyrillic,
         "; terminal\r\n[main]\r\nserver = 10.0.0.2\r\nport=3050\r\n\r\n" + Cyrillic,
         "; terminal\r\n[main]\r\nserver = 10.0.0.1\r\nport=3051\r\n\r\n" + Cyrillic + "x=\xFF\r\n",
         "; terminal\r\n[main]\r\nserver = 10.0.0.2\r\nport=3051\r\n\r\n" + Cyrillic +
             "x=\xFF\r\n"},
        {"a line taken from a side with other line ends gets the merged text's", "[m]\r\na=1\r\n",
         "[m]\na=1\nb=2\n", "[m]\r\na=1\r\nc=3\r\n", "[m]\r\na=1\r\nb=2\r\nc=3\r\n"},
        {"a section added by ours goes after the one before it in ours", "[a]\nk=1\n[c]\nk=3\n",
         "[a]\nk=1\n[b]\nk=2\n[c]\nk=3\n", "[a]\nk=1\n[c]\nk=4\n",
         "[a]\nk=1\n[b]\nk=2\n[c]\nk=4\n"},
        {"a section removed by ours that theirs left goes with its header",
         "[a]\nk=1\n\n[b]\nk=2\n\n[c]\nk=3\n", "[a]\nk=1\n\n[c]\nk=3\n",
         "[a]\nk=1\n\n[b]\nk=2\n\n[c]\nk=4\n", "[a]\nk=1\n\n[c]\nk=4\n"},
        {"a key added by ours to a section theirs removed brings the section back",
         "[a]\nk=1\n[b]\nk=2\n", "[a]\nk=1\n[b]\nk=2\nn=5\n", "[a]\nk=1\n", "[a]\nk=1\n[b]\nn=5\n"},
        {"an addition after a last line without line end", "a=1", "a=1\nb=2", "a=0",
         "a=0\r\nb=2\r\n"},
        {"the same key added with two values",
         "[m]\n",
         "[m]\nn=1\n",
         "[m]\nn=2\n",
         "[m]\n<<<<<<< ours\nn=1\n=======\nn=2\n>>>>>>> theirs\n",
         {{"m", "n"}}},
        {"entries before the first section", "a=1\n[m]\nb=2\n", "a=5\n[m]\nb=2\n",
         "a=1\n[m]\nb=6\n", "a=5\n[m]\nb=6\n"},
        {"the second entry of a name is kept apart from the first", "[m]\nk=1\nk=2\n",
         "[m]\nk=1\nk=5\n", "[m]\nk=3\nk=2\n", "[m]\nk=3\nk=5\n"},
        {"theirs unchanged: ours whole, its line ends too", "[m]\r\na=1\r\n", "[m]\na=1\nb=2\n",
         "[m]\r\na=1\r\n", "[m]\na=1\nb=2\n"},
        {"ours unchanged: theirs whole", "[m]\na=1\n", "[m]\na=1\n", "[m]\r\na=2", "[m]\r\na=2"},
        {"a byte-order mark stays in front", "\xEF\xBB\xBF[m]\na=1\nb=1\n",
         "\xEF\xBB\xBF[m]\na=2\nb=1\n", "\xEF\xBB\xBF[m]\na=1\nb=3\n",
         "\xEF\xBB\xBF[m]\na=2\nb=3\n"},
    };
}

TEST(IniMerge, MergesEachCaseByteForByte) {
    for (const MergeCase& merge : Cases()) {
        SCOPED_TRACE(merge.name);
        const MergeResult result = MergeIniTexts(merge.base, merge.ours, merge.theirs);
        EXPECT_EQ(result.text, merge.merged);
        std::vector<std::pair<std::string, std::string>> conflicts;
        for (const auto& conflict : result.conflicts) {
            conflicts.emplace_back(conflict.section, conflict.key);
        }
        EXPECT_EQ(conflicts, merge.conflicts);
        EXPECT_EQ(HoldsConflictMarkers(result.text), !merge.conflicts.empty());
    }
}

TEST(IniMerge, FindsConflictMarkersOnlyAtTheStartOfALine) {
    const std::pair<const char*, bool> texts[] = {
        {"<<<<<<< ours\r\n", true},      {"a=1\n<<<<<<< HEAD\n", true}, {"a=1\r<<<<<<<", true},
        {"a=<<<<<<< ours\n", false},     {"<<<<<<<< x\n", false},       {"[m]\na=1\n", false},
        {"a=1\n <<<<<<< ours\n", false},
    };
    for (const auto& [text, holds] : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(HoldsConflictMarkers(text), holds);
    }
}

} // namespace
} // namespace cryptbf::ini
