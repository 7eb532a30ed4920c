// The window's logic through a fake window and a key store in a temporary folder.
#include "app/main_form.h"
#include "app/password_text.h"
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "fake_view.h"
#include "isolated_store.h"
#include "keys/key_store.h"
#include "keys/settings.h"
#include "log/logger.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::FakeView;
using test::ReadBytes;
using test::Sealed;
using test::WriteBytes;

// The CR LF line ends are part of the check: a read or write in text mode anywhere on the way
// would change them, and the comparison after a round trip would fail.
const std::string PlainText = "[main]\r\nserver=10.0.0.1\r\npassword=x\r\n";
// "пароль" in code page 1251.
const std::string ParolCp1251 = "\xEF\xE0\xF0\xEE\xEB\xFC";

// Opens a protected file's bytes with key; nullopt when the key does not open it.
std::optional<std::string> Opened(std::string_view fileBytes, std::string_view key) {
    // Uses the signature and cipher functions directly, so a sealed file is checked without
    // relying on btnDecodeClick. A missing signature and a wrong key both give nullopt, while a
    // sealed empty text gives an empty string.
    std::string body;
    std::string text;
    if (!StripSignature(fileBytes, body) || !DecryptText(body, key, text)) {
        return std::nullopt;
    }
    return text;
}

// The line templates of a case with {src} and {trg} replaced by its paths.
std::vector<std::string> Expand(std::vector<std::string> lines, const std::string& source,
                                const std::string& target) {
    // Each search starts again at the front of the line, so a path must not contain its own
    // placeholder, or the loop would not end. With the source /t/a.ini, "{src} - уже зашифрован"
    // becomes "/t/a.ini - уже зашифрован".
    for (auto& line : lines) {
        for (const auto& [name, value] :
             {std::pair{std::string("{src}"), source}, std::pair{std::string("{trg}"), target}}) {
            for (auto at = line.find(name); at != std::string::npos; at = line.find(name)) {
                line.replace(at, name.size(), value);
            }
        }
    }
    return lines;
}

// The three boxes of a window as a case fills them.
void FillBoxes(FakeView& view, std::string_view password, std::string_view source,
               std::string_view target) {
    // The boxes keep their meaning for both commands: edtSrcFile names the plain file and
    // edtTrgFile the protected one. Encrypt reads the first and writes the second; Decrypt goes
    // the other way.
    view.SetBox(Box::edtServerPass, password);
    view.SetBox(Box::edtSrcFile, source);
    view.SetBox(Box::edtTrgFile, target);
}

// Holds one window on an isolated store for the tests that follow a sequence of clicks. The table
// tests for Encrypt, Decrypt and ChoosePassword build a new view and window for each row instead,
// so that lines from one row do not show up in the next.
class WindowLogic : public ::testing::Test {
protected:
    // A second window on the same store, as after a restart of the program.
    TfmMain Restarted(FakeView& view) const { return TfmMain(view, OpenTermReg()); }

    // Reads through a newly opened store object rather than the one given to m_window. The result
    // of GetServerPass is ignored, so a deleted password shows up here as an empty string.
    std::string StoredServerPass() const {
        std::string stored;
        OpenTermReg()->GetServerPass(stored);
        return stored;
    }

    void SetBoxes(std::string_view password, std::string_view source, std::string_view target) {
        FillBoxes(m_view, password, source, target);
    }

    // The order of these members matters. The folder must exist before the store that is placed in
    // it, and m_window comes last because its initialiser opens that store and refers to m_view.
    // Destruction runs the other way, so the window goes before the things it uses.
    test::TempDir m_dir;
    test::IsolatedStore m_isolation{m_dir};
    LoggingSession m_logging;
    FakeView m_view;
    TfmMain m_window{m_view, OpenTermReg()};
};

// --- Encrypt ---------------------------------------------------------------------------------

enum class TargetAfter { Absent, Untouched, SealedSource };

// One row of the Encrypt table: the source's content, the target's name within the row's own
// folder, and what must be seen afterwards. The password is "secret" in every row and so is not a
// field.
struct EncryptCase {
    const char* name;
    std::optional<std::string> source; // nullopt: no source file
    const char* targetName;
    std::vector<std::string> lines;
    CommandOutcome outcome;
    TargetAfter target;
};

// In English: "File {src} was successfully encrypted as {trg}". The test compares whole lines, so
// a changed space or letter in the window's text fails it.
const std::string Encrypted = "Файл {src} успешно зашифрован как {trg}";

// The signature counts only at the very start of the source, but in any of the letter cases tried:
// "<CRYPT:BF>x" is refused as already encrypted, while " <crypt:bf>x" with a blank in front is
// ordinary text and is sealed. An empty source is ordinary text as well. Where the source is
// refused or missing, the old target must survive.
const EncryptCase EncryptCases[] = {
    {"text is sealed",
     PlainText,
     "out.key",
     {Encrypted},
     CommandOutcome::FileWritten,
     TargetAfter::SealedSource},
    {"empty source is sealed",
     "",
     "out.key",
     {Encrypted},
     CommandOutcome::FileWritten,
     TargetAfter::SealedSource},
    {"blank before the signature is sealed",
     " <crypt:bf>x",
     "out.key",
     {Encrypted},
     CommandOutcome::FileWritten,
     TargetAfter::SealedSource},
    {"missing source",
     std::nullopt,
     "out.key",
     {"{src}. Не удалось прочитать"},
     CommandOutcome::NothingWritten,
     TargetAfter::Untouched},
    {"signature",
     "<crypt:bf>x",
     "out.key",
     {"{src} - уже зашифрован"},
     CommandOutcome::NothingWritten,
     TargetAfter::Untouched},
    {"signature in capitals",
     "<CRYPT:BF>x",
     "out.key",
     {"{src} - уже зашифрован"},
     CommandOutcome::NothingWritten,
     TargetAfter::Untouched},
    {"signature in mixed case",
     "<Crypt:Bf>x",
     "out.key",
     {"{src} - уже зашифрован"},
     CommandOutcome::NothingWritten,
     TargetAfter::Untouched},
    {"protected file in a missing folder",
     PlainText,
     "no-such-folder/out.key",
     {"{trg}. Не удалось записать"},
     CommandOutcome::NothingWritten,
     TargetAfter::Absent},
};

TEST_F(WindowLogic, EncryptReportsEachOutcome) {
    for (const EncryptCase& row : EncryptCases) {
        SCOPED_TRACE(row.name);
        // A folder for each row keeps one row's files away from the next. The store is still the
        // fixture's, with no password saved in it.
        const test::TempDir files;
        const std::string source = files.File("MyIni.ini");
        const std::string target = files.File(row.targetName);
        if (row.source) {
            WriteBytes(source, *row.source);
        }
        // The target gets old content wherever its folder exists, so a success must replace it and
        // a refusal must leave it. For "no-such-folder/out.key" there is no folder to write into,
        // and the row expects no target to appear. The paths are UTF-8, hence u8path: on Windows a
        // plain std::string would be read in the ANSI code page.
        const bool targetFolderExists =
            std::filesystem::exists(std::filesystem::u8path(target).parent_path());
        if (targetFolderExists) {
            WriteBytes(target, "previous content");
        }
        FakeView view;
        TfmMain window(view, OpenTermReg());
        FillBoxes(view, "secret", source, target);

        EXPECT_EQ(window.btnEncodeClick(), row.outcome);
        EXPECT_EQ(view.Lines(), Expand(row.lines, source, target));
        switch (row.target) {
        case TargetAfter::Absent:
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(target)));
            break;
        case TargetAfter::Untouched:
            EXPECT_EQ(ReadBytes(target), "previous content");
            break;
        case TargetAfter::SealedSource:
            // Both sides are optionals. The empty source must therefore come back as an empty
            // text; a file that "secret" does not open gives nullopt and fails the row.
            EXPECT_EQ(Opened(ReadBytes(target), "secret"), row.source);
            break;
        }
        if (row.source) {
            EXPECT_EQ(ReadBytes(source), *row.source) << "Encrypt never changes the source";
        }
    }
}

TEST_F(WindowLogic, EmptySourcePathIsReportedWithNothingBeforeTheLine) {
    SetBoxes("secret", "", m_dir.File("out.key"));
    m_window.btnEncodeClick();
    // The message starts with the path, so with an empty box only the full stop and the text after
    // it remain.
    EXPECT_EQ(m_view.Lines(), std::vector<std::string>{". Не удалось прочитать"});
}

TEST_F(WindowLogic, SamePathInBothBoxesSealsInPlaceOnceAndOpensInPlace) {
    const std::string path = m_dir.File("MyIni.ini");
    WriteBytes(path, PlainText);
    // Source and target are now one file, so a command that emptied its target before reading the
    // source would lose the text.
    SetBoxes("secret", path, path);

    EXPECT_EQ(m_window.btnEncodeClick(), CommandOutcome::FileWritten);
    EXPECT_EQ(Opened(ReadBytes(path), "secret"), PlainText);
    const std::string sealed = ReadBytes(path);
    // The signature written by the first click must stop the second one. Were the file sealed
    // twice, the single Decrypt below would give back a sealed text instead of PlainText.
    EXPECT_EQ(m_window.btnEncodeClick(), CommandOutcome::NothingWritten);
    EXPECT_EQ(ReadBytes(path), sealed);
    EXPECT_EQ(m_window.btnDecodeClick(), CommandOutcome::FileWritten);
    EXPECT_EQ(ReadBytes(path), PlainText);

    // Each command appends below the earlier lines.
    EXPECT_EQ(m_view.Lines(), (std::vector<std::string>{
                                  "Файл " + path + " успешно зашифрован как " + path,
                                  path + " - уже зашифрован",
                                  "Файл " + path + " успешно расшифрован как " + path,
                              }));
}

// --- Decrypt ---------------------------------------------------------------------------------

enum class SourceFolder { Exists, Missing };

// One row of the Decrypt table. The protected bytes come from a function that the test calls only
// after the row's store has been set up and its password saved.
struct DecryptCase {
    const char* name;
    std::function<std::optional<std::string>()> protectedBytes; // nullopt: no protected file
    const char* boxPassword;
    std::optional<std::string> storedServerPass;
    SourceFolder sourceFolder;
    std::vector<std::string> lines; // {src}: the source path, {trg}: the protected path
    CommandOutcome outcome;
    std::optional<std::string> sourceAfter; // nullopt: as it was before the command
};

// In English, Decrypted says that {trg} was decrypted as {src}; NoSignatureText that the cipher's
// signature is missing; WrongPasswordText that the given password did not open the file;
// StoredKeyOpened that the file was opened. The last one does not promise a written source: a
// failed write can still follow it.
const std::string Decrypted = "Файл {trg} успешно расшифрован как {src}";
const std::string NoSignatureText = "{trg}. нет сигнатуры шифра";
const std::string WrongPasswordText = "{trg}. не удалось расшифровать указанным паролем";
const std::string StoredKeyOpened = "{trg}. успешно расшифрован";

std::vector<DecryptCase> DecryptCases() {
    using O = CommandOutcome;
    // The inner lambda runs long after sealedUnder has returned, so it holds its own copy of key;
    // a reference would point to a parameter that no longer exists.
    const auto sealedUnder = [](std::string key) {
        return [key]() -> std::optional<std::string> { return Sealed(PlainText, key); };
    };
    // For protected files given byte by byte. PlainText and an empty file have no signature, and
    // their rows expect both complaints, then StoredKeyOpened and a source equal to the file: what
    // was never encrypted is copied. "<crypt:bf>" with nothing behind it has a signature but no
    // content to open, and nothing is written.
    const auto bytes = [](std::string content) {
        return [content]() -> std::optional<std::string> { return content; };
    };
    // The rows follow the order in which keys are tried: the password in the box first, then the
    // stored server password or, with nothing stored, the fallback. The box's key ends in
    // Decrypted, a later one in WrongPasswordText and StoredKeyOpened. A missing signature is
    // reported but does not end the attempt.
    return {
        {"the password opens it",
         sealedUnder("secret"),
         "secret",
         std::nullopt,
         SourceFolder::Exists,
         {Decrypted},
         O::FileWritten,
         PlainText},
        {"signature in capitals",
         [] { return std::optional(Sealed(PlainText, "secret", "<CRYPT:BF>")); },
         "secret",
         std::nullopt,
         SourceFolder::Exists,
         {Decrypted},
         O::FileWritten,
         PlainText},
        {"envelope without the signature",
         [] {
             // Stores the cipher's output with no signature in front. The password in the box
             // still opens it, so the complaint is followed by an ordinary success.
             std::string envelope;
             EncryptText(PlainText, "secret", envelope);
             return std::optional(envelope);
         },
         "secret",
         std::nullopt,
         SourceFolder::Exists,
         {NoSignatureText, Decrypted},
         O::FileWritten,
         PlainText},
        {"missing protected file",
         [] { return std::optional<std::string>(); },
         "secret",
         std::nullopt,
         SourceFolder::Exists,
         {"{trg}. Не удалось прочитать"},
         O::NothingWritten,
         std::nullopt},
        {"stored server password opens it",
         sealedUnder("server"),
         "wrong",
         "server",
         SourceFolder::Exists,
         {WrongPasswordText, StoredKeyOpened},
         O::FileWritten,
         PlainText},
        {"fallback password opens it as the first terminal key",
         [] { return std::optional(Sealed(PlainText, FallbackPassword())); },
         "wrong",
         std::nullopt,
         SourceFolder::Exists,
         {WrongPasswordText, StoredKeyOpened},
         O::FileWritten,
         PlainText},
        {"no key opens it",
         sealedUnder("other"),
         "wrong",
         "server",
         SourceFolder::Exists,
         {WrongPasswordText},
         O::NothingWritten,
         std::nullopt},
        {"plain file is copied",
         bytes(PlainText),
         "secret",
         std::nullopt,
         SourceFolder::Exists,
         {NoSignatureText, WrongPasswordText, StoredKeyOpened},
         O::FileWritten,
         PlainText},
        {"empty protected file empties the source",
         bytes(""),
         "secret",
         std::nullopt,
         SourceFolder::Exists,
         {NoSignatureText, WrongPasswordText, StoredKeyOpened},
         O::FileWritten,
         ""},
        {"signature alone",
         bytes("<crypt:bf>"),
         "secret",
         std::nullopt,
         SourceFolder::Exists,
         {WrongPasswordText},
         O::NothingWritten,
         std::nullopt},
        // A write that fails is said, whichever key opened the file.
        {"the password opens it, source cannot be written",
         sealedUnder("secret"),
         "secret",
         std::nullopt,
         SourceFolder::Missing,
         {"{src}. Не удалось записать"},
         O::NothingWritten,
         std::nullopt},
        {"stored key opens it, source cannot be written",
         sealedUnder("server"),
         "wrong",
         "server",
         SourceFolder::Missing,
         {WrongPasswordText, StoredKeyOpened, "{src}. Не удалось записать"},
         O::NothingWritten,
         std::nullopt},
    };
}

TEST_F(WindowLogic, DecryptReportsEachOutcome) {
    for (const DecryptCase& row : DecryptCases()) {
        SCOPED_TRACE(row.name);
        const test::TempDir files;
        // Must stand before the first OpenTermReg of the row. Each row gets its own empty store;
        // otherwise "server", saved for one row, would still be there in a later row that counts
        // on the fallback.
        const test::IsolatedStore store(files);
        if (row.storedServerPass) {
            OpenTermReg()->SetServerPass(*row.storedServerPass);
        }
        // Named after the boxes and not after the direction: for Decrypt, target is the file that
        // is read and source the one that is written.
        const std::string target = files.File("MyIni.Key");
        const std::string source = row.sourceFolder == SourceFolder::Exists
                                       ? files.File("MyIni.ini")
                                       : files.File("no-such-folder/MyIni.ini");
        const std::optional<std::string> content = row.protectedBytes();
        if (content) {
            WriteBytes(target, *content);
        }
        if (row.sourceFolder == SourceFolder::Exists) {
            WriteBytes(source, "previous content");
        }
        FakeView view;
        TfmMain window(view, OpenTermReg());
        FillBoxes(view, row.boxPassword, source, target);

        EXPECT_EQ(window.btnDecodeClick(), row.outcome);
        EXPECT_EQ(view.Lines(), Expand(row.lines, source, target));
        if (row.sourceFolder == SourceFolder::Missing) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(source)));
        } else {
            // A row with nullopt expects the text written above, so a failed Decrypt must leave
            // the source alone. An empty string is a value of its own and demands an emptied file,
            // as in the row with the empty protected file.
            EXPECT_EQ(ReadBytes(source), row.sourceAfter.value_or("previous content"));
        }
        if (content) {
            EXPECT_EQ(ReadBytes(target), *content) << "Decrypt never changes the protected file";
        }
    }
}

// --- Passwords -------------------------------------------------------------------------------

struct PasswordCase {
    const char* name;
    // The box holds UTF-8, while stored and expected are the bytes the cipher gets. "пароль" is
    // therefore twelve bytes here and six in expected.
    const char* box;
    std::optional<std::string> stored;
    std::string expected; // "" stands for the fallback password
};

TEST_F(WindowLogic, ChoosePasswordTakesTheBoxThenTheStoredPasswordThenTheFallback) {
    const PasswordCase cases[] = {
        {"the box wins", "typed", "stored", "typed"},
        {"an empty box takes the stored password", "", "stored", "stored"},
        {"nothing stored takes the fallback", "", std::nullopt, ""},
        {"blanks are part of the password", "  typed ", std::nullopt, "  typed "},
        {"Cyrillic reaches the cipher in code page 1251", "пароль", std::nullopt, ParolCp1251},
    };
    for (const PasswordCase& row : cases) {
        SCOPED_TRACE(row.name);
        const test::TempDir folder;
        const test::IsolatedStore store(folder);
        if (row.stored) {
            OpenTermReg()->SetServerPass(*row.stored);
        }
        FakeView view;
        TfmMain window(view, OpenTermReg());
        view.SetBox(Box::edtServerPass, row.box);
        // The fallback is asked for at run time instead of being written into the table, so the
        // row follows the program's own value.
        EXPECT_EQ(window.ChoosePassword(),
                  row.expected.empty() ? std::string(FallbackPassword()) : row.expected);
    }
}

TEST_F(WindowLogic, PasswordWithBlanksDoesNotOpenWithoutThem) {
    const std::string source = m_dir.File("MyIni.ini");
    const std::string target = m_dir.File("MyIni.Key");
    WriteBytes(source, PlainText);
    SetBoxes(" pass ", source, target);
    m_window.btnEncodeClick();
    // Overwritten so that any write by the Decrypt below can be seen; with PlainText still in
    // place, a wrongly opened file would look the same as an untouched one.
    WriteBytes(source, "previous content");

    SetBoxes("pass", source, target);
    EXPECT_EQ(m_window.btnDecodeClick(), CommandOutcome::NothingWritten);
    // Only the last line is compared, because the Encrypt above has already left its own line in
    // the same view.
    EXPECT_EQ(m_view.Lines().back(), target + ". не удалось расшифровать указанным паролем");
    EXPECT_EQ(ReadBytes(source), "previous content");
}

TEST_F(WindowLogic, EmptyBoxSealsUnderStoredPasswordUntilSaveDeletesIt) {
    const std::string source = m_dir.File("MyIni.ini");
    const std::string target = m_dir.File("MyIni.Key");
    WriteBytes(source, PlainText);

    m_view.SetBox(Box::edtServerPass, "server");
    m_window.btnSavePassClick();
    // Emptying the box does not touch the store. Until Save is clicked with the box empty,
    // "server" stays stored and Encrypt takes it in place of the missing text.
    SetBoxes("", source, target);
    m_window.btnEncodeClick();
    EXPECT_EQ(Opened(ReadBytes(target), "server"), PlainText);

    m_window.btnSavePassClick(); // the empty box deletes the stored password
    EXPECT_EQ(StoredServerPass(), "");
    // Seals the unchanged source over the earlier target. With the box empty and nothing stored,
    // only the fallback is left.
    m_window.btnEncodeClick();
    EXPECT_EQ(Opened(ReadBytes(target), FallbackPassword()), PlainText);

    // The same empty box opens it again.
    WriteBytes(source, "previous content");
    EXPECT_EQ(m_window.btnDecodeClick(), CommandOutcome::FileWritten);
    EXPECT_EQ(ReadBytes(source), PlainText);
}

TEST_F(WindowLogic, SavedPasswordIsStoredInTheCodePageAndShownAfterRestart) {
    m_view.SetBox(Box::edtServerPass, "пароль");
    m_window.btnSavePassClick();

    EXPECT_TRUE(m_view.Lines().empty());
    EXPECT_EQ(m_view.ReadBox(Box::edtServerPass), "пароль");
    // The store holds the six bytes of code page 1251, not the UTF-8 that the box shows.
    EXPECT_EQ(StoredServerPass(), ParolCp1251);
    // A new view starts without the typed text, so what appears in its box after FormCreate must
    // have come from the store and been converted back to UTF-8.
    FakeView restartedView;
    TfmMain restarted = Restarted(restartedView);
    restarted.FormCreate();
    EXPECT_EQ(restartedView.ReadBox(Box::edtServerPass), "пароль");
    EXPECT_TRUE(restartedView.Lines().empty());
}

// --- A file handed to the window --------------------------------------------------------------

struct TakenFileCase {
    const char* name;
    const char* file;
    std::optional<std::string> content; // nullopt: no such file
    const char* sourceBox;              // nullptr: left empty
    const char* protectedBox;
};

const TakenFileCase TakenFileCases[] = {
    {"text file", "conf/a.ini", PlainText, "conf/a.ini", "conf/a.Key"},
    {"protected file", "conf/a.Key", "<crypt:bf>x", "conf/a.ini", "conf/a.Key"},
    {"signature in capitals", "B.KEY", "<CRYPT:BF>x", "B.ini", "B.KEY"},
    {"protected file of another name", "notes.txt", "<crypt:bf>x", "notes.ini", "notes.txt"},
    // The rule would name the file itself: the other box is left for the user.
    {"text file named as a protected one", "plain.Key", PlainText, "plain.Key", nullptr},
    {"protected file named as a text one", "sealed.ini", "<crypt:bf>x", nullptr, "sealed.ini"},
    {"shorter than the signature", "short.ini", "<crypt", "short.ini", "short.Key"},
    {"missing file", "gone.ini", std::nullopt, "gone.ini", "gone.Key"},
};

TEST_F(WindowLogic, TakenFileFillsItsBoxAndTheOtherByTheNameRule) {
    fs::create_directory(m_dir.Path() / "conf");
    for (const auto& c : TakenFileCases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_dir.File(c.file);
        if (c.content) {
            WriteBytes(file, *c.content);
        }
        SetBoxes("typed", "before-src", "before-trg");
        m_window.TakeFile(file);
        const auto inFolder = [&](const char* name) { return name ? m_dir.File(name) : ""; };
        EXPECT_EQ(m_view.ReadBox(Box::edtSrcFile), inFolder(c.sourceBox));
        EXPECT_EQ(m_view.ReadBox(Box::edtTrgFile), inFolder(c.protectedBox));
        EXPECT_EQ(m_view.ReadBox(Box::edtServerPass), "typed");
        EXPECT_TRUE(m_view.Lines().empty());
    }
}

#ifndef _WIN32
// A FIFO with no writer would hold the window forever if it were opened to be looked into.
TEST_F(WindowLogic, TakenFifoIsNotOpened) {
    const std::string fifo = m_dir.File("pipe.Key");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    m_window.TakeFile(fifo);
    EXPECT_EQ(m_view.ReadBox(Box::edtSrcFile), fifo);
    EXPECT_EQ(m_view.ReadBox(Box::edtTrgFile), "");
}
#endif

TEST_F(WindowLogic, FormCreateLeavesTheBoxEmptyWhenNothingIsStored) {
    // Filled beforehand so that FormCreate has to clear the box; a box that was empty from the
    // start would pass even if nothing were done.
    m_view.SetBox(Box::edtServerPass, "left over");
    m_window.FormCreate();
    EXPECT_EQ(m_view.ReadBox(Box::edtServerPass), "");
    EXPECT_TRUE(m_view.Lines().empty());
}

// The stored text is written as two literals because a hex escape takes in every hex digit after
// it: in "\x98cd" the letters c and d would become part of the number.
TEST_F(WindowLogic, StoredBytesOutsideTheCodePageStayOutOfTheBoxButAreStillUsed) {
    // 0x98 has no character in code page 1251: no text could show it faithfully.
    const std::string stored = "ab\x98"
                               "cd";
    OpenTermReg()->SetServerPass(stored);
    m_window.FormCreate();
    EXPECT_EQ(m_view.ReadBox(Box::edtServerPass), "");
    // The empty box sends ChoosePassword to the store, and the bytes come back unchanged because
    // they do not pass through the box's text.
    EXPECT_EQ(m_window.ChoosePassword(), stored);
}

TEST_F(WindowLogic, PasswordOutsideTheCodePageIsRefusedBeforeAnythingHappens) {
    const std::string source = m_dir.File("MyIni.ini");
    const std::string target = m_dir.File("MyIni.Key");
    WriteBytes(source, PlainText);
    // Saved so that a silent step to the next password would be noticed: Encrypt would then seal
    // under "server" and create the target. The refused Save must not replace or delete it either.
    OpenTermReg()->SetServerPass("server");
    SetBoxes("Ωmega", source, target); // Greek letters have no place in code page 1251

    EXPECT_THROW(m_window.ChoosePassword(), PasswordCodePageError);
    EXPECT_THROW(m_window.btnEncodeClick(), PasswordCodePageError);
    EXPECT_THROW(m_window.btnDecodeClick(), PasswordCodePageError);
    EXPECT_THROW(m_window.btnSavePassClick(), PasswordCodePageError);

    // Checked once after all four calls, so not one of them may have written a file, changed the
    // store or added a line before throwing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(target)));
    EXPECT_EQ(ReadBytes(source), PlainText);
    EXPECT_EQ(StoredServerPass(), "server");
    EXPECT_TRUE(m_view.Lines().empty());
}

TEST(PasswordText, ConvertsBothWaysAndRefusesWhatTheCodePageLacks) {
    EXPECT_EQ(PasswordCodePage(), 1251U);
    // ё, Ё and № lie at 0xB8, 0xA8 and 0xB9, outside the unbroken run of letters from 0xC0 to
    // 0xFF, so a conversion that only shifted letters by a fixed amount would fail here.
    EXPECT_EQ(PasswordBytes("Пароль ё Ё №"), "\xCF\xE0\xF0\xEE\xEB\xFC \xB8 \xA8 \xB9");
    EXPECT_EQ(PasswordText("\xCF\xE0\xF0\xEE\xEB\xFC \xB8 \xA8 \xB9"), "Пароль ё Ё №");
    // The length of 3 is given because a string built from the literal alone would end at the zero
    // byte. The zero must pass through like any other character.
    EXPECT_EQ(PasswordBytes(std::string("a\0b", 3)), std::string("a\0b", 3));
    // 0xEF opens a three-byte sequence in UTF-8 and 0xE0 cannot continue it. Text that is already
    // in code page 1251 is thus refused and not converted a second time.
    EXPECT_THROW(PasswordBytes("\xEF\xE0"), PasswordCodePageError) << "not UTF-8";
    EXPECT_THROW(PasswordBytes("日本"), PasswordCodePageError);
    // This direction answers nullopt where PasswordBytes throws: bytes that cannot be shown are an
    // expected case, in which the window leaves its box empty.
    EXPECT_EQ(PasswordText("\x98"), std::nullopt);
}

} // namespace
} // namespace cryptbf
