/*
 * Runs WriteTextFile against real temporary folders and judges each call by its return value, the
 * bytes found at the target and, in most tests, the folder listing, where a leftover temporary
 * file would show up. The first tests use plain calls; those on permissions and symbolic links are
 * built only outside Windows. The fault tests install a ScopedFileStepHook before the call: its
 * lambda is told each file step, and a non-zero return makes that step fail with that code. The
 * same hook also serves to look into the folder, or change it, halfway through a write.
 */
#include "container/text_files.h"
#include "file_test_support.h"
#include "temp_dir.h"
#include "unprivileged_user.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using platform::FileStep;
using test::FolderEntries;
using test::ScopedFileStepHook;
using test::TempDir;

// Holds what a text-mode or C-string path would damage: CRLF next to a lone LF, two bytes that are
// not valid UTF-8, and a zero byte in the middle. The zero is pushed on its own because appending
// a literal stops at its first zero.
std::string BinaryText() {
    std::string text = "[main]\r\nkey=\xC0\xFF\r\n";
    text.push_back('\0');
    text += "tail\n";
    return text;
}

// True when the folder refuses new entries to this process (not so for a privileged user).
[[maybe_unused]] bool FolderRefusesWrites(const fs::path& folder) {
    // Finds out by trying instead of reading the mode bits, which a privileged user bypasses. The
    // stream's own block closes the file before the removal; remove returns false when there was
    // nothing to remove, so a refused create gives true. A probe that did get made is deleted
    // again and stays out of later listings.
    const auto probe = folder / "probe";
    { std::ofstream out(probe); }
    // With an error code passed in, a refused removal is returned as false instead of thrown.
    std::error_code ignored;
    return !fs::remove(probe, ignored);
}

TEST(WriteTextFile, LeavesExactlyTheTextAndNothingElse) {
    struct WriteCase {
        const char* name;
        // No value means no file at all, which is a different start from an existing empty file.
        std::optional<std::string> before; // the target's content before, if any
        std::string text;
    };
    // The shrinking case catches a missing truncation: 5 bytes written over 4096 would leave 4091
    // old ones behind.
    const WriteCase cases[] = {
        {"new file", std::nullopt, BinaryText()},
        {"new empty file", std::nullopt, ""},
        {"empty text over a file", std::string("old=1\r\n"), ""},
        {"shorter text over a longer file", std::string(4096, 'x'), "short"},
        {"longer text over a shorter file", std::string("x"), BinaryText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        if (c.before) {
            test::WriteBytes(dir.Path() / "t.ini", *c.before);
        }
        EXPECT_TRUE(WriteTextFile(dir.File("t.ini"), c.text));
        EXPECT_EQ(test::ReadBytes(dir.Path() / "t.ini"), c.text);
        EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"t.ini"});
    }
}

TEST(WriteTextFile, MissingFolderFailsAndCreatesNothing) {
    const TempDir dir;
    // Missing parent folders are not created along the way, so even "absent" must not appear.
    EXPECT_FALSE(WriteTextFile(dir.File("absent/t.ini"), "x"));
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

TEST(WriteTextFile, FolderAsTargetFailsAndStaysAFolder) {
    const TempDir dir;
    fs::create_directory(dir.Path() / "sub");
    EXPECT_FALSE(WriteTextFile(dir.File("sub"), "x"));
    // The trailing slash leaves the last path component empty; neither spelling may put a file
    // inside the folder.
    EXPECT_FALSE(WriteTextFile(dir.File("sub/"), "x"));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "sub"));
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(FolderEntries(dir.Path() / "sub").empty());
}

TEST(WriteTextFile, EmptyPathFails) {
    EXPECT_FALSE(WriteTextFile("", "x"));
}

// Both directions must be byte-exact: if reading or writing converted line ends or stopped at the
// zero byte, the result would differ from BinaryText() plus the added line.
TEST(WriteTextFile, ReadThenWriteTheSamePath) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "t.ini", BinaryText());
    std::string text;
    ASSERT_TRUE(ReadTextFile(dir.File("t.ini"), text));
    text += "added\r\n";
    EXPECT_TRUE(WriteTextFile(dir.File("t.ini"), text));
    EXPECT_EQ(test::ReadBytes(dir.Path() / "t.ini"), BinaryText() + "added\r\n");
}

#ifndef _WIN32
TEST(WriteTextFile, KeepsThePermissionsOfTheFileItReplaces) {
    const TempDir dir;
    const auto target = dir.Path() / "t.ini";
    test::WriteBytes(target, "old");
    // Mode 2644. The set-group-ID bit lies outside the nine rwx bits, so carrying over only those
    // would give 0644 and fail the comparison.
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read | fs::perms::set_gid;
    fs::permissions(target, mode);

    EXPECT_TRUE(WriteTextFile(dir.File("t.ini"), "new"));
    EXPECT_EQ(fs::status(target).permissions(), mode);
}

TEST(WriteTextFile, NewFileGetsThePermissionsOfAPlainCreate) {
    const TempDir dir;
    // The expected mode is taken from a neighbour file because it depends on the umask: 022 gives
    // 0644, 077 gives 0600. A new file must not keep the owner-only mode its temporary file had.
    test::WriteBytes(dir.Path() / "plain", ""); // honours the umask like any program's create
    EXPECT_TRUE(WriteTextFile(dir.File("t.ini"), "new"));
    EXPECT_EQ(fs::status(dir.Path() / "t.ini").permissions(),
              fs::status(dir.Path() / "plain").permissions());
}

// The write has to land at the end of the chain. A rename over the link itself would turn it into
// a regular file and leave real/t.ini old or absent.
TEST(WriteTextFile, WritesThroughASymbolicLink) {
    struct LinkCase {
        const char* name;
        const char* linkTarget; // as written in the link, relative to its folder
        bool targetExists;
    };
    const LinkCase cases[] = {
        {"relative link", "real/t.ini", true},
        {"link to a link", "second-link", true},
        {"link to a file not yet there", "real/t.ini", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        fs::create_directory(dir.Path() / "real");
        if (c.targetExists) {
            test::WriteBytes(dir.Path() / "real/t.ini", "old");
        }
        // Made in every case but followed only by "link to a link", where the chain is link,
        // second-link, real/t.ini.
        fs::create_symlink("real/t.ini", dir.Path() / "second-link");
        fs::create_symlink(c.linkTarget, dir.Path() / "link");

        EXPECT_TRUE(WriteTextFile(dir.File("link"), "new"));
        EXPECT_TRUE(fs::is_symlink(dir.Path() / "link"));
        EXPECT_EQ(fs::read_symlink(dir.Path() / "link"), c.linkTarget);
        EXPECT_EQ(test::ReadBytes(dir.Path() / "real/t.ini"), "new");
        EXPECT_EQ(FolderEntries(dir.Path() / "real"), std::vector<std::string>{"t.ini"});
    }
}

// A folder that refuses new entries and a file that refuses writes, as a user the system holds to
// them: a new file cannot be made there and a read-only file keeps its content; a writable file
// in a locked folder is rewritten in place (it cannot be replaced).
TEST(WriteTextFile, UnwritableFolderOrFileFailsAndKeepsTheOldContent) {
    const TempDir dir;
    fs::create_directory(dir.Path() / "locked");
    test::WriteBytes(dir.Path() / "locked/writable.ini", "old");
    test::WriteBytes(dir.Path() / "read-only.ini", "old");
    fs::permissions(dir.Path() / "read-only.ini",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Done last, since the files inside could not be created afterwards. Read and execute for the
    // owner still allow listing the folder and reaching its files, but not adding or renaming
    // entries.
    fs::permissions(dir.Path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // The outcomes are carried out of the lambda as plain values, so the expectations run
    // afterwards, whichever user did the writing.
    struct Written {
        bool newInLockedFolder;
        bool overReadOnlyFile;
        bool writableInLockedFolder;
    };
    const auto writes = [&dir] {
        return Written{WriteTextFile(dir.File("locked/new.ini"), "new"),
                       WriteTextFile(dir.File("read-only.ini"), "new"),
                       WriteTextFile(dir.File("locked/writable.ini"), "new")};
    };
    Written written{};
    if (const auto asNobody = test::AsUnprivilegedUser(dir.Path(), writes)) {
        written = *asNobody; // root passes every permission check: the writes are tried as nobody
    } else if (FolderRefusesWrites(dir.Path() / "locked")) {
        written = writes();
    } else {
        GTEST_SKIP() << "permissions are not enforced for this user";
    }

    EXPECT_FALSE(written.newInLockedFolder);
    EXPECT_FALSE(written.overReadOnlyFile);
    EXPECT_EQ(test::ReadBytes(dir.Path() / "read-only.ini"), "old");
    EXPECT_TRUE(written.writableInLockedFolder);
    EXPECT_EQ(test::ReadBytes(dir.Path() / "locked/writable.ini"), "new");
    // Neither new.ini nor a temporary file may remain from the attempts.
    EXPECT_EQ(FolderEntries(dir.Path() / "locked"), std::vector<std::string>{"writable.ini"});
}

// The replace, step by step, through the platform's test seam: whichever step fails, the target
// keeps its content and the folder holds nothing new.
enum class Temporary { Unnamed, Named };

// One step to break. Named first turns the writer away from unnamed temporary files, so that the
// steps of the other route can be broken too; code is the error that step then reports.
struct FaultCase {
    const char* name;
    Temporary kind;
    FileStep step;
    std::int32_t code;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class WriteTextFileFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WriteTextFileFaults, TargetKeepsItsContentAndNothingIsLeft) {
    const FaultCase& c = GetParam();
    const TempDir dir;
    test::WriteBytes(dir.Path() / "t.ini", "old content");
    // Lets the fault strike once. Later steps of the same kind succeed, so a writer that wrongly
    // tried again would return true and fail the test.
    bool failed = false;
    const ScopedFileStepHook hook([&](FileStep step) -> std::int32_t {
        // Tested before the fault itself, so this diversion does not count as the failure under
        // test.
        if (c.kind == Temporary::Named && step == FileStep::CreateUnnamed) {
            return EOPNOTSUPP;
        }
        if (step == c.step && !failed) {
            failed = true;
            return c.code;
        }
        return 0;
    });

    EXPECT_FALSE(WriteTextFile(dir.File("t.ini"), std::string(100000, 'n')));
    // Without this, a false returned for some other reason would pass as a handled fault.
    EXPECT_TRUE(failed) << "the step was never reached";
    EXPECT_EQ(test::ReadBytes(dir.Path() / "t.ini"), "old content");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"t.ini"});
}

// The codes matter as much as the steps. ENOSPC from CreateUnnamed or Link ends the write, while
// EOPNOTSUPP and ENOENT from the same two steps lead to the named route in
// FallsBackToANamedTemporaryFile. Case names become part of the test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, WriteTextFileFaults,
    ::testing::Values(
        FaultCase{"ResolveTarget", Temporary::Unnamed, FileStep::ResolveTarget, EIO},
        FaultCase{"OpenFolder", Temporary::Unnamed, FileStep::OpenFolder, EACCES},
        FaultCase{"CreateUnnamed", Temporary::Unnamed, FileStep::CreateUnnamed, ENOSPC},
        FaultCase{"Write", Temporary::Unnamed, FileStep::Write, ENOSPC},
        FaultCase{"CopyMetadata", Temporary::Unnamed, FileStep::CopyMetadata, EPERM},
        FaultCase{"Sync", Temporary::Unnamed, FileStep::Sync, EIO},
        FaultCase{"Link", Temporary::Unnamed, FileStep::Link, ENOSPC},
        FaultCase{"Rename", Temporary::Unnamed, FileStep::Rename, EIO},
        FaultCase{"NamedCreate", Temporary::Named, FileStep::CreateNamed, ENOSPC},
        FaultCase{"NamedWrite", Temporary::Named, FileStep::Write, ENOSPC},
        FaultCase{"NamedCopyMetadata", Temporary::Named, FileStep::CopyMetadata, EPERM},
        FaultCase{"NamedSync", Temporary::Named, FileStep::Sync, EIO},
        FaultCase{"NamedRename", Temporary::Named, FileStep::Rename, EIO}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

#ifndef _WIN32
// The temporary file holds the new text (plain text, when a file is opened) before it replaces a
// target that others may not read: it is readable by its owner alone until it is complete.
TEST(WriteTextFile, TemporaryFileIsOwnerOnlyWhileItFills) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
        const TempDir dir;
        test::WriteBytes(dir.Path() / "t.ini", "old");
        fs::permissions(dir.Path() / "t.ini", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
        std::vector<fs::perms> seen;
        const ScopedFileStepHook hook([&](FileStep step) -> std::int32_t {
            if (named && step == FileStep::CreateUnnamed) {
                return EOPNOTSUPP;
            }
            // These are the moments when the new text is going in and before the target's wider
            // mode has been copied over.
            if (step == FileStep::Write || step == FileStep::CopyMetadata) {
                for (const auto& entry : fs::directory_iterator(dir.Path())) {
                    if (entry.path().filename() != "t.ini") {
                        seen.push_back(fs::status(entry.path()).permissions());
                    }
                }
            }
            return 0;
        });

        EXPECT_TRUE(WriteTextFile(dir.File("t.ini"), BinaryText()));
        // The 22 bytes of BinaryText() take one Write step, and CopyMetadata adds the second
        // sighting.
        EXPECT_EQ(seen.size(), named ? 2U : 0U); // an unnamed file has no entry to be seen
        for (const auto perms : seen) {
            EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write);
        }
        // The target's 0644 is back once the replace is done, so the owner-only mode was
        // temporary.
        EXPECT_EQ(fs::status(dir.Path() / "t.ini").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read);
    }
}
#endif

TEST(WriteTextFile, FallsBackToANamedTemporaryFile) {
    struct FallbackCase {
        const char* name;
        FileStep step;
        std::int32_t code;
    };
    const FallbackCase cases[] = {
        {"no unnamed files on this file system", FileStep::CreateUnnamed, EOPNOTSUPP},
        {"no /proc to link the unnamed file from", FileStep::Link, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        test::WriteBytes(dir.Path() / "t.ini", "old");
        // A fixed mode makes the later comparison independent of the umask.
        fs::permissions(dir.Path() / "t.ini", fs::perms::owner_read | fs::perms::owner_write);
        int namedCreates = 0;
        const ScopedFileStepHook hook([&](FileStep step) -> std::int32_t {
            namedCreates += step == FileStep::CreateNamed ? 1 : 0;
            // Fails at each occurrence, unlike the single fault above, because a system lacking
            // the feature would refuse every time. In the Link case the unnamed file is already
            // filled, so the text must reach the named one whole as well.
            return step == c.step ? c.code : 0;
        });

        EXPECT_TRUE(WriteTextFile(dir.File("t.ini"), BinaryText()));
        EXPECT_EQ(namedCreates, 1);
        EXPECT_EQ(test::ReadBytes(dir.Path() / "t.ini"), BinaryText());
        EXPECT_EQ(fs::status(dir.Path() / "t.ini").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"t.ini"});
    }
}

TEST(WriteTextFile, InterruptedWriteIsRetriedAndAFailedFolderFlushIsNotAFailure) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "t.ini", "old");
    bool interrupted = false;
    const ScopedFileStepHook hook([&](FileStep step) -> std::int32_t {
        if (step == FileStep::Write && !interrupted) {
            interrupted = true;
            return EINTR;
        }
        // The folder flush comes after the rename, so its error can no longer mean that the old
        // content was kept.
        return step == FileStep::SyncFolder ? EIO : 0;
    });

    // Once renamed, the target holds the new text: reporting false would claim otherwise.
    EXPECT_TRUE(WriteTextFile(dir.File("t.ini"), "new"));
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(test::ReadBytes(dir.Path() / "t.ini"), "new");
}

// Another writer puts its complete file in place just after this one opened the target: the
// target is opened again as it now is, and this write is the one that lands.
TEST(WriteTextFile, TargetPutInPlaceByAnotherWriterMeanwhileIsOpenedAgain) {
    const TempDir dir;
    test::WriteBytes(dir.Path() / "t.ini", "old");
    test::WriteBytes(dir.Path() / "other", "written by another");
    int replaced = 0;
    const ScopedFileStepHook hook([&](FileStep step) -> std::int32_t {
        // Interferes at the first three OpenFolder steps, then stops so that the write can finish.
        // Reaching 3 proves that the writer came back to this step after each of the first two
        // replacements.
        if (step == FileStep::OpenFolder && replaced < 3) {
            ++replaced;
            // Copying to a second name and renaming puts a different file at t.ini, where copying
            // straight over it would only change the content of the same one. The rename also uses
            // up "next", leaving the name free for the following round and absent from the final
            // listing.
            fs::copy_file(dir.Path() / "other", dir.Path() / "next");
            fs::rename(dir.Path() / "next", dir.Path() / "t.ini");
        }
        return 0;
    });

    EXPECT_TRUE(WriteTextFile(dir.File("t.ini"), "new"));
    EXPECT_EQ(replaced, 3);
    EXPECT_EQ(test::ReadBytes(dir.Path() / "t.ini"), "new");
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"other", "t.ini"}));
}
#endif

} // namespace
} // namespace cryptbf
