// A line of an INI text that comes in several pieces is held until its end arrives: the part
// held grows, and what it held before leaves no copy in freed memory (the text may be a
// protected file's plain text).
#include "freed_memory_scan.h"
#include "ini/ini_lines.h"

#include <string>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

TEST(IniLinesWiping, ALineHeldAcrossPiecesLeavesNoCopyInFreedMemory) {
    const std::string start = "Password=first-part-of-a-secret-value-0123456789";
    const std::string rest = "-second-part-of-it-" + std::string(200, 'z') + "\r\nnext=1\r\n";
    std::string line;
    {
        const test::FreedBlockScan scan({start});
        ini::LineReader reader([&](const ini::Line& taken) {
            if (line.empty()) {
                line.assign(taken.raw);
            }
            return true;
        });
        reader.Feed(start);
        reader.Feed(rest);
        reader.Finish();
        EXPECT_EQ(scan.Found(), 0) << "blocks freed with the line's first part in them";
    }
    EXPECT_EQ(line, start + rest.substr(0, rest.find('\n') + 1));
}

} // namespace
} // namespace cryptbf
