// The names of a target's temporary files, by which a sweep tells a target's leftovers from other
// files: compared as the file system compares names.
#include "platform/case_compare.h"
#include "platform/common/temporary_name.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace cryptbf::platform {
namespace {

#ifdef _WIN32
constexpr bool NamesIgnoreCase = true; // NTFS: "App.ini" and "app.ini" are one file
#else
constexpr bool NamesIgnoreCase = false;
#endif

TEST(TemporaryName, BelongsToItsTargetAsTheFileSystemComparesNames) {
    struct Case {
        const char* name;
        std::string writtenFor;
        std::string askedFor;
        bool belongs;
    };
    const std::string longName(60, 'n');
    const Case cases[] = {
        {"the same name", "app.ini", "app.ini", true},
        {"another target sharing its start", "app.ini", "app.ini.bak", false},
        {"a long name, cut in the temporary name", longName + "a.ini", longName + "b.ini", false},
        {"ASCII letter case", "App.ini", "app.ini", NamesIgnoreCase},
        {"Cyrillic letter case", "Конфиг.ini", "КОНФИГ.INI", NamesIgnoreCase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t slot : {std::size_t{0}, std::size_t{1}, TemporaryNameSlots - 1}) {
            // The file system finds the name a writer took when another writer tries it.
            const std::string written = TemporaryNameFor(c.writtenFor, slot);
            EXPECT_EQ(FileNameKey(written) == FileNameKey(TemporaryNameFor(c.askedFor, slot)),
                      c.belongs)
                << written;
            EXPECT_NE(written, TemporaryNameFor(c.writtenFor, slot + 1));
            EXPECT_NE(FileNameKey(written), FileNameKey(c.writtenFor));
        }
    }
}

} // namespace
} // namespace cryptbf::platform
