// One value of an INI text read and changed as the terminals' profile functions read it.
#include "ini/ini_text.h"
#include "ini_cases.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf::ini {
namespace {

// Runs the table through GetValue, which takes the whole text at once; the next test compares the
// piecewise reading with it.
TEST(IniGetValue, ReadsEachCaseAsTheProfileFunctionsDo) {
    for (const auto& readCase : cases::ReadCases()) {
        for (const auto& query : readCase.queries) {
            SCOPED_TRACE(std::string(readCase.name) + ": [" + std::string(query.section) + "] " +
                         std::string(query.key));
            const auto value = GetValue(readCase.text, query.section, query.key);
            // An assertion, not an expectation: it leaves the test on a mismatch, so below it both
            // sides have a value or neither has, and both can be dereferenced.
            ASSERT_EQ(value.has_value(), query.value.has_value());
            if (value) {
                EXPECT_EQ(*value, *query.value);
            }
        }
    }
}

// A text read in pieces reads as the whole text, wherever the pieces end: inside a CR LF, a
// byte-order mark, a name, a value.
TEST(IniGetValue, ReadsTheSameFromPiecesOfAnySize) {
    for (const auto& readCase : cases::ReadCases()) {
        // Pieces of one byte split each CR LF and each byte-order mark; the other sizes move the
        // cuts to different places in the lines.
        for (const std::size_t pieceSize : std::array<std::size_t, 4>{1, 2, 3, 5}) {
            for (const auto& query : readCase.queries) {
                SCOPED_TRACE(std::string(readCase.name) + ": [" + std::string(query.section) +
                             "] " + std::string(query.key) + ", pieces of " +
                             std::to_string(pieceSize));
                // Finder and reader both carry state from line to line, so each query and piece
                // size starts with a fresh pair.
                ValueFinder finder(query.section, query.key);
                LineReader reader([&](const Line& line) { return finder.Take(line); });
                const std::string_view text = readCase.text;
                bool more = true;
                // Stops feeding as soon as Feed returns false, which is how the finder's answer
                // reaches the caller. The last substr is cut short at the end of the text.
                for (std::size_t at = 0; more && at < text.size(); at += pieceSize) {
                    more = reader.Feed(text.substr(at, pieceSize));
                }
                // A last line without a line end is handed over only by Finish, as with "retries =
                // 3" in the table. If the finder has already stopped the reading, there is nothing
                // left to ask for.
                if (more) {
                    reader.Finish();
                }
                EXPECT_EQ(finder.Value(), GetValue(readCase.text, query.section, query.key));
                EXPECT_EQ(finder.Value(), query.value);
            }
        }
    }
}

// Each line reaches the reader whole, with its line end and its place in the text.
TEST(IniLineReader, HandsEachLineWithItsEndAndPlace) {
    // The offsets follow from the lengths: 3 bytes of mark, 5 of "[ A ]" and 2 of CR LF put the
    // second line at 10, and its 8 bytes put the third at 18. In the run CR CR LF LF, the first CR
    // ends the entry alone, the next CR pairs with the LF, and the last LF is a blank line of its
    // own.
    const std::string_view text = "\xEF\xBB\xBF[ A ]\r\n k = v \r\r\n\nlast";
    // Holds copies of the line's parts, so the comparison after the reading does not depend on
    // views that were handed to the callback.
    struct Seen {
        LineKind kind;
        std::uint64_t begin;
        std::string raw, lineEnd, name;
        std::optional<std::string> value;
        bool operator==(const Seen&) const = default;
    };
    const std::vector<Seen> expected = {
        {LineKind::Section, 0, "\xEF\xBB\xBF[ A ]\r\n", "\r\n", "A", std::nullopt},
        {LineKind::Entry, 10, " k = v \r", "\r", "k", "v"},
        {LineKind::Blank, 18, "\r\n", "\r\n", "", std::nullopt},
        {LineKind::Blank, 20, "\n", "\n", "", std::nullopt},
        {LineKind::Entry, 21, "last", "", "last", std::nullopt},
    };
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{2}, text.size()}) {
        std::vector<Seen> seen;
        LineReader reader([&](const Line& line) {
            // A part's offset counts from the start of the whole text, not of the piece, so for
            // the raw line it must equal begin.
            EXPECT_EQ(line.OffsetOf(line.raw), line.begin);
            seen.push_back({line.kind, line.begin, std::string(line.raw), std::string(line.lineEnd),
                            std::string(line.name),
                            line.value ? std::optional<std::string>(*line.value) : std::nullopt});
            return true;
        });
        for (std::size_t at = 0; at < text.size(); at += pieceSize) {
            reader.Feed(text.substr(at, pieceSize));
        }
        // Without this call "last", which has no line end, would be missing from the list.
        reader.Finish();
        EXPECT_EQ(seen, expected) << "pieces of " << pieceSize;
    }
}

TEST(IniSetValue, ChangesOnlyTheValueAndKeepsEveryOtherByte) {
    for (const auto& setCase : cases::SetCases()) {
        SCOPED_TRACE(setCase.name);
        const SetResult result =
            SetValue(setCase.text, setCase.section, setCase.key, setCase.value);
        EXPECT_EQ(result.text, setCase.expected);
        // Guards against a result that reports no change although the text is new.
        EXPECT_NE(result.outcome, SetOutcome::Unchanged);
    }
}

// A text set in pieces comes out as the whole text does, wherever the pieces end; only blank
// lines are held back, so every line before the change is written on as soon as it is read.
TEST(IniSetValue, WritesTheSameFromPiecesOfAnySize) {
    for (const auto& setCase : cases::SetCases()) {
        for (const std::size_t pieceSize : std::array<std::size_t, 4>{1, 2, 3, 5}) {
            SCOPED_TRACE(std::string(setCase.name) + ", pieces of " + std::to_string(pieceSize));
            std::string written;
            // The setter writes through this callback, whose true means that the bytes were taken
            // and the setting may go on.
            ValueSetter setter(setCase.section, setCase.key, setCase.value,
                               [&](std::string_view bytes) {
                                   written.append(bytes);
                                   return true;
                               });
            LineReader reader([&](const Line& line) { return setter.Take(line); });
            const std::string_view text = setCase.text;
            // Feeds the text to its end whatever Feed returns, since the lines after the changed
            // one belong in the output too.
            for (std::size_t at = 0; at < text.size(); at += pieceSize) {
                reader.Feed(text.substr(at, pieceSize));
            }
            reader.Finish();
            // Must come after the reader's Finish, which may still hand over a last line. For
            // "[A]\nx=1" with a new section B, the other order would end the setting before x=1
            // had been seen.
            setter.Finish();
            EXPECT_EQ(written, setCase.expected);
        }
    }
}

// A write that fails stops the setting: nothing more is asked to be written.
TEST(IniSetValue, StopsAtTheFirstFailedWrite) {
    int writes = 0;
    // The first write succeeds (1 < 2) and the second fails (2 < 2 is false). Section B is not in
    // the text, so a setter that went on after the failure would still have its new lines to write
    // in Finish and would raise the count to 3 or more.
    ValueSetter setter("B", "k", "v", [&](std::string_view) { return ++writes < 2; });
    LineReader reader([&](const Line& line) { return setter.Take(line); });
    EXPECT_FALSE(reader.Feed("[A]\r\nx=1\r\ny=2\r\n"));
    EXPECT_FALSE(setter.Finish());
    EXPECT_EQ(writes, 2);
}

// Every other value of every text reads the same after one value was changed, and the changed
// one reads back.
TEST(IniSetValue, LeavesEveryOtherValueOfTheRealWorldTexts) {
    for (const auto& readCase : cases::ReadCases()) {
        for (const auto& changed : readCase.queries) {
            // Queries without a value are not used as the change, and neither is a key that starts
            // with '[', a form such as "[k]" being refused by SetValue. The value is tested first,
            // so front() is reached only for keys that were found.
            if (!changed.value || changed.key.front() == '[') {
                continue;
            }
            SCOPED_TRACE(std::string(readCase.name) + ": set [" + std::string(changed.section) +
                         "] " + std::string(changed.key));
            const std::string text =
                SetValue(readCase.text, changed.section, changed.key, "changed").text;
            EXPECT_EQ(GetValue(text, changed.section, changed.key), "changed");
            for (const auto& other : readCase.queries) {
                // Two queries count as the same entry when they read the same value in the
                // original text, as "port" and " PORT " both read 3050. The comparison below
                // therefore covers the queries whose values differ from the changed one.
                if (GetValue(readCase.text, other.section, other.key) ==
                    GetValue(readCase.text, changed.section, changed.key)) {
                    continue; // the same entry, asked for under another spelling
                }
                // This also covers queries that found nothing before: the change must not make
                // them find something.
                EXPECT_EQ(GetValue(text, other.section, other.key),
                          GetValue(readCase.text, other.section, other.key))
                    << "[" << other.section << "] " << other.key;
            }
        }
    }
}

TEST(IniSetValue, SameValueLeavesTheTextAlone) {
    const std::string text = "[A]\r\nk = v \r\n";
    // The blanks around v in the text are not part of the value, so asking for "v" changes nothing
    // and they stay.
    const SetResult result = SetValue(text, "A", "k", "v");
    EXPECT_EQ(result.outcome, SetOutcome::Unchanged);
    EXPECT_EQ(result.text, text);
}

TEST(IniSetValue, RefusesNamesAndValuesThatWouldBreakTheLine) {
    struct Case {
        std::string_view section;
        std::string_view key;
        std::string_view value;
    };
    using namespace std::string_view_literals;
    // Each entry would read back as something else. "k=x" would become key k with a value starting
    // at x, a line break would begin a new line, and a blank name is empty once trimmed. A key
    // starting with the mark's bytes, put before the first section, would be taken for a
    // byte-order mark. The sv suffix keeps the zero byte inside the value, where a plain literal
    // would end.
    const Case refused[] = {
        {"A", "", "v"},         {"A", "  ", "v"},
        {"A", "k=x", "v"},      {"A", "[k]", "v"},
        {"A", "k\nx", "v"},     {"A\r\nB", "k", "v"},
        {"A", "k", "v\r\nx=y"}, {"A", "k", "v\rx"},
        {"A", "k", "v\0x"sv},   {"", "\xEF\xBB\xBFk", "v"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.section) + "/" + std::string(c.key));
        // The text already holds k=1, so the bad values are refused even where only an existing
        // value would be replaced.
        EXPECT_THROW(SetValue("[A]\r\nk=1\r\n", c.section, c.key, c.value), InvalidIniText);
    }
}

} // namespace
} // namespace cryptbf::ini
