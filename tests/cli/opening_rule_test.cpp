// Whether a file is protected and which key opens it: every front end gives the same answer for
// the same file and the same keys. check, view and decrypt of the program, and the library's check
// and open, judge each kind of file alike; --require-protected, which takes no key, goes by the
// signature alone, as the library's check does with no key to try.
//
// A file without the signature is an envelope (as older files are) only when the first key opens
// it: the password given, or without one what the empty password box means. The stored keys are
// for signed files, so an envelope without the signature under another key is the plain text it
// looks like, for every front end.
#include "cipher/envelope.h"
#include "cryptbf.h"
#include "isolated_store.h"
#include "keys/settings.h"
#include "program_scene.h"
#include "run_program.h"
#include "temp_dir.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

const std::string Text = "[Main]\r\nPort=3050\r\n";
const std::string Password = "pw";
const std::string ServerPassword = "server-pw";

// The line end of the program's messages.
#ifdef _WIN32
const std::string LineEnd = "\r\n";
#else
const std::string LineEnd = "\n";
#endif

std::string Envelope(const std::string& key) {
    std::string envelope;
    EncryptText(Text, key, envelope);
    return envelope;
}

struct FileKind {
    const char* name;
    std::string bytes;
};

std::vector<FileKind> FileKinds() {
    const std::string signedFile = "<crypt:bf>" + Envelope(Password);
    return {
        {"signed", signedFile},
        {"signed in capitals", "<CRYPT:BF>" + Envelope(Password)},
        {"envelope without the signature", Envelope(Password)},
        {"envelope without the signature, under the fallback password",
         Envelope(std::string(FallbackPassword()))},
        {"plain", Text},
        {"signature alone", "<crypt:bf>"},
        {"cut short", signedFile.substr(0, signedFile.size() - 3)},
    };
}

enum class Keys {
    Given,        // the password given
    EmptyBox,     // none given, none stored: the empty box means the fallback password
    ServerStored, // none given, a server password stored: the empty box means it
};

const char* NameOf(Keys keys) {
    switch (keys) {
    case Keys::Given:
        return "the password given";
    case Keys::EmptyBox:
        return "no password, none stored";
    case Keys::ServerStored:
        break;
    }
    return "no password, a server password stored";
}

// What every front end is to make of a file with those keys.
enum class Verdict { OpensWithGiven, OpensWithFallback, NoKeyOpens, Plain, CutShort };

struct Case {
    std::size_t kind; // in FileKinds()
    Keys keys;
    Verdict verdict;
};

// The cases with a stored server password come last: once stored, it stays for the rest.
const std::vector<Case> Cases{
    {0, Keys::Given, Verdict::OpensWithGiven},
    {0, Keys::EmptyBox, Verdict::NoKeyOpens},
    {1, Keys::Given, Verdict::OpensWithGiven},
    {2, Keys::Given, Verdict::OpensWithGiven},
    {2, Keys::EmptyBox, Verdict::Plain},
    // The first key opens it, and no other: the stored keys are not for it.
    {3, Keys::EmptyBox, Verdict::OpensWithFallback},
    {3, Keys::Given, Verdict::Plain},
    {4, Keys::Given, Verdict::Plain},
    {4, Keys::EmptyBox, Verdict::Plain},
    {5, Keys::Given, Verdict::CutShort},
    {5, Keys::EmptyBox, Verdict::CutShort},
    {6, Keys::Given, Verdict::CutShort},
    {1, Keys::ServerStored, Verdict::NoKeyOpens},
    {3, Keys::ServerStored, Verdict::Plain},
    {6, Keys::ServerStored, Verdict::CutShort},
};

class OpeningRule : public ::testing::Test {
protected:
    OpeningRule() : m_store(m_folder), m_env(test::SceneEnvironment(m_folder.Path(), StoreName())) {
        // The library reads the same store and machine identifier as the program.
        test::WriteSceneMachineId(m_folder.Path());
        m_env["PW"] = Password;
        m_env["SERVER"] = ServerPassword;
    }

    // Where IsolatedStore points the library's store, relative to the folder.
    static fs::path StoreName() { return fs::path("store.sqlite3"); }

    test::ProgramRun Run(std::vector<std::string> args, Keys keys) const {
        if (keys == Keys::Given) {
            args.insert(args.begin() + 1, {"--password-env", "PW"});
        }
        return test::RunProgram(CRYPTBF_PROGRAM, args, "", m_env, m_folder.Path());
    }

    void Prepare(const FileKind& kind, Keys keys) {
        fs::remove(m_folder.Path() / "out.ini");
        WriteBytes(m_folder.Path() / "f.Key", kind.bytes);
        if (keys == Keys::ServerStored) {
            const auto stored =
                test::RunProgram(CRYPTBF_PROGRAM, {"password", "set", "--password-env", "SERVER"},
                                 "", m_env, m_folder.Path());
            ASSERT_EQ(stored.status, 0) << stored.err;
        }
    }

    std::string FilePath() const { return (m_folder.Path() / "f.Key").string(); }

    test::TempDir m_folder;
    test::IsolatedStore m_store;
    std::map<std::string, std::string> m_env;
};

struct LibraryAnswer {
    cryptbf_status checked = CRYPTBF_ERR_INTERNAL;
    cryptbf_key checkedBy = CRYPTBF_KEY_NONE;
    cryptbf_status opened = CRYPTBF_ERR_INTERNAL;
    cryptbf_key openedBy = CRYPTBF_KEY_NONE;
    std::optional<std::string> text;
};

LibraryAnswer AskTheLibrary(const std::string& path, Keys keys) {
    const char* password = keys == Keys::Given ? Password.c_str() : nullptr;
    const std::size_t length = keys == Keys::Given ? Password.size() : 0;
    LibraryAnswer answer;
    answer.checked = cryptbf_check_file(path.c_str(), password, length,
                                        CRYPTBF_KEYS_PASSWORD_THEN_STORED, &answer.checkedBy);
    char* text = nullptr;
    std::size_t size = 0;
    answer.opened =
        cryptbf_open_file(path.c_str(), password, length, CRYPTBF_KEYS_PASSWORD_THEN_STORED, &text,
                          &size, &answer.openedBy);
    if (text != nullptr) {
        answer.text.emplace(text, size);
    }
    cryptbf_free(text);
    return answer;
}

TEST_F(OpeningRule, EveryFrontEndJudgesAFileAlike) {
    const std::vector<FileKind> kinds = FileKinds();
    for (const Case& c : Cases) {
        const FileKind& kind = kinds.at(c.kind);
        SCOPED_TRACE(std::string(kind.name) + ", " + NameOf(c.keys));
        Prepare(kind, c.keys);
        const bool opens =
            c.verdict == Verdict::OpensWithGiven || c.verdict == Verdict::OpensWithFallback;

        const auto check = Run({"check", "f.Key"}, c.keys);
        const auto view = Run({"view", "f.Key"}, c.keys);
        const auto decrypt = Run({"decrypt", "f.Key", "out.ini"}, c.keys);
        const std::optional<std::string> decrypted =
            fs::exists(m_folder.Path() / "out.ini")
                ? std::optional<std::string>(ReadBytes(m_folder.Path() / "out.ini"))
                : std::nullopt;
        const LibraryAnswer library = AskTheLibrary(FilePath(), c.keys);

        switch (c.verdict) {
        case Verdict::OpensWithGiven:
        case Verdict::OpensWithFallback: {
            const bool given = c.verdict == Verdict::OpensWithGiven;
            EXPECT_EQ(check.out, std::string("f.Key: protected; opens with ") +
                                     (given ? "the given password" : "the fallback password") +
                                     LineEnd);
            const cryptbf_key key = given ? CRYPTBF_KEY_PASSWORD : CRYPTBF_KEY_FALLBACK_PASSWORD;
            EXPECT_EQ(library.checked, CRYPTBF_OK);
            EXPECT_EQ(library.checkedBy, key);
            EXPECT_EQ(library.opened, CRYPTBF_OK);
            EXPECT_EQ(library.openedBy, key);
            break;
        }
        case Verdict::Plain:
            EXPECT_EQ(check.out, "f.Key: not protected" + LineEnd);
            EXPECT_EQ(library.checked, CRYPTBF_ERR_NOT_PROTECTED);
            EXPECT_EQ(library.opened, CRYPTBF_ERR_NOT_PROTECTED);
            break;
        case Verdict::NoKeyOpens:
            EXPECT_EQ(check.out, "f.Key: protected; no known key opens it" + LineEnd);
            EXPECT_NE(view.err.find("no known key opens f.Key"), std::string::npos) << view.err;
            EXPECT_EQ(library.checked, CRYPTBF_ERR_WRONG_PASSWORD);
            EXPECT_EQ(library.opened, CRYPTBF_ERR_WRONG_PASSWORD);
            break;
        case Verdict::CutShort:
            EXPECT_EQ(check.out, "f.Key: protected; damaged: cut short" + LineEnd);
            EXPECT_NE(view.err.find("f.Key is damaged: it is cut short"), std::string::npos)
                << view.err;
            EXPECT_EQ(library.checked, CRYPTBF_ERR_DAMAGED);
            EXPECT_EQ(library.opened, CRYPTBF_ERR_DAMAGED);
            break;
        }
        // check is fine with a file that opens or is plain; view shows what opens and a plain
        // file as it stands; decrypt writes only what opens.
        const bool fine = opens || c.verdict == Verdict::Plain;
        EXPECT_EQ(check.status, fine ? 0 : 1) << check.err;
        EXPECT_EQ(view.status, fine ? 0 : 1) << view.err;
        EXPECT_EQ(view.out, opens ? Text : c.verdict == Verdict::Plain ? kind.bytes : "");
        EXPECT_EQ(decrypt.status, opens ? 0 : 1) << decrypt.err;
        EXPECT_EQ(decrypted, opens ? std::optional<std::string>(Text) : std::nullopt);
        if (c.verdict == Verdict::Plain) {
            EXPECT_NE(decrypt.err.find("f.Key is not protected (it has no signature)"),
                      std::string::npos)
                << decrypt.err;
        }
        EXPECT_EQ(library.text, opens ? std::optional<std::string>(Text) : std::nullopt);
    }
}

// With no key to try, the signature settles it: --require-protected and the library's check with
// no password and no stored keys tell the same files protected.
TEST_F(OpeningRule, WithoutAKeyTheSignatureSettlesIt) {
    for (const FileKind& kind : FileKinds()) {
        SCOPED_TRACE(kind.name);
        Prepare(kind, Keys::EmptyBox);
        const bool signedFile =
            kind.bytes.starts_with("<crypt:bf>") || kind.bytes.starts_with("<CRYPT:BF>");
        const auto required = Run({"check", "--require-protected", "f.Key"}, Keys::EmptyBox);
        EXPECT_EQ(required.status, signedFile ? 0 : 1);
        EXPECT_EQ(required.err, signedFile ? "" : "f.Key: not protected" + LineEnd);
        EXPECT_EQ(required.out, "");

        cryptbf_key by = CRYPTBF_KEY_FALLBACK_PASSWORD;
        const cryptbf_status checked =
            cryptbf_check_file(FilePath().c_str(), nullptr, 0, CRYPTBF_KEYS_PASSWORD, &by);
        if (!signedFile) {
            EXPECT_EQ(checked, CRYPTBF_ERR_NOT_PROTECTED);
        } else if (kind.bytes.size() > 10 && (kind.bytes.size() - 10) % 8 == 0) {
            EXPECT_EQ(checked, CRYPTBF_OK);
        } else {
            EXPECT_EQ(checked, CRYPTBF_ERR_DAMAGED);
        }
        EXPECT_EQ(by, CRYPTBF_KEY_NONE);
    }
}

// rekey judges first with the new password (to tell a file already under it); a file without
// the signature that the new one does not open is then judged by the old password given, or
// without one by what the empty box means, as every front end judges it. Each is sealed again,
// signature in front.
TEST_F(OpeningRule, RekeyGivesAnOlderFileItsSignatureUnderTheNewPassword) {
    WriteBytes(m_folder.Path() / "new.pw", "renewed\n");
    WriteBytes(m_folder.Path() / "old.pw", Password + "\n");
    Prepare({"server", ""}, Keys::ServerStored);
    struct RekeyCase {
        const char* name;
        std::string bytes;
        std::vector<std::string> args;
        std::string opened;
    };
    const std::vector<RekeyCase> cases{
        {"under the stored server password, no old password given",
         Envelope(ServerPassword),
         {"rekey", "--password-file", "new.pw", "f.Key"},
         "(opened with the stored server password)"},
        {"under the old password given",
         Envelope(Password),
         {"rekey", "--old-password-file", "old.pw", "--password-file", "new.pw", "f.Key"},
         "(opened with the old password)"},
    };
    for (const RekeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(m_folder.Path() / "f.Key", c.bytes);
        const auto rekeyed = test::RunProgram(CRYPTBF_PROGRAM, c.args, "", m_env, m_folder.Path());
        EXPECT_EQ(rekeyed.status, 0) << rekeyed.err;
        EXPECT_NE(rekeyed.out.find("f.Key: sealed under the new password " + c.opened),
                  std::string::npos)
            << rekeyed.out;
        const std::string now = ReadBytes(m_folder.Path() / "f.Key");
        EXPECT_TRUE(now.starts_with("<crypt:bf>"));
        std::string text;
        EXPECT_TRUE(DecryptText(now.substr(10), "renewed", text));
        EXPECT_EQ(text, Text);
    }
}

// The merge driver judges its three files by the same rule: a version cut short is damaged, not an
// empty text to merge, and ours keeps what it held.
TEST_F(OpeningRule, MergeRefusesAVersionCutShort) {
    const std::vector<FileKind> kinds = FileKinds();
    const std::string& whole = kinds.at(0).bytes;
    const std::string& cut = kinds.at(6).bytes;
    for (const char* damaged : {"base.Key", "ours.Key", "theirs.Key"}) {
        SCOPED_TRACE(damaged);
        for (const char* name : {"base.Key", "ours.Key", "theirs.Key"}) {
            WriteBytes(m_folder.Path() / name, std::string(name) == damaged ? cut : whole);
        }
        const std::string ours = ReadBytes(m_folder.Path() / "ours.Key");
        const auto merged = Run({"merge", "base.Key", "ours.Key", "theirs.Key"}, Keys::Given);
        EXPECT_EQ(merged.status, 1);
        EXPECT_NE(merged.err.find(std::string(damaged) + " is damaged: it is cut short"),
                  std::string::npos)
            << merged.err;
        EXPECT_EQ(ReadBytes(m_folder.Path() / "ours.Key"), ours);
    }
}

} // namespace
} // namespace cryptbf
