// The logic of the main window, written against a small port so that any toolkit (Qt on Linux,
// plain Win32 controls on Windows) and the command line can drive it.
//
// Texts crossing the port are UTF-8. Passwords leave the boxes as UTF-8 and reach the cipher as
// bytes in the password code page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cryptbf {

class ITermReg;

// The edit boxes of the window, by their control names.
enum class Box { edtServerPass, edtSrcFile, edtTrgFile };

enum class KeySource; // keys/key_source.h

// What a command's lines leave unsaid, for a front end that has somewhere to say it (the command
// line's standard error). The window's pane shows its lines only.
enum class NoteKind {
    CannotRead,             // the line's path could not be read; errorCode says why
    CannotWrite,            // the line's path could not be written; errorCode says why
    OpenedWithStoredKey,    // the password did not open the file; key did
    CopiedAsItStands,       // the file has no signature: its bytes were written out unchanged
    NotProtected,           // the file has no signature and no key opens it: nothing was written
    NoKeyOpens,             // neither the password nor a stored key opens the file
    CutShort,               // the file was cut short (not whole blocks): nothing was written
    Salvaged,               // the file was cut short: what its whole blocks give was written
    StoredWithoutMachineId, // the password was stored while the machine identifier could not be
                            // read (path: where it is read), under the built-in fallback key
};

struct CommandNote {
    NoteKind kind = NoteKind::CannotRead;
    std::string path;
    std::int32_t errorCode = 0;
    std::optional<KeySource> key;
};

// What the logic needs of a window: read a box, set a box, append a line to the output pane.
class IMainView {
public:
    virtual ~IMainView() = default;
    virtual std::string ReadBox(Box box) const = 0;
    virtual void SetBox(Box box, std::string_view text) = 0;
    virtual void AppendOutputLine(std::string_view line) = 0;
    // Follows the line it explains. A view with no place for it leaves it out.
    virtual void ShowNote(const CommandNote& note) { static_cast<void>(note); }
    // A warning the user must see, that no other line tells: the window adds line to its pane; a
    // view with a place for notes (the command line's standard error) shows the note there.
    virtual void ShowWarning(const CommandNote& note, std::string_view line) {
        static_cast<void>(note);
        AppendOutputLine(line);
    }

protected:
    IMainView() = default;
    IMainView(const IMainView&) = default;
    IMainView& operator=(const IMainView&) = default;
};

// What a command left on disk; the lines in the pane say the rest. The command line turns it
// into its exit status.
enum class CommandOutcome { FileWritten, NothingWritten };

// What the chosen password is for: the empty box means the stored server password either way,
// but one that does not open on this machine stops only sealing (see keys/key_choice.h).
enum class PasswordUse { Seal, Open };

// What Decrypt does with a file that has no signature and that the password does not open: the
// window writes its bytes out as they stand under the line "successfully decrypted"; the command
// line, which scripts trust by its exit status, refuses it and writes nothing.
enum class PlainSource { CopiedAsItStands, Refused };

// What Decrypt does with a protected file that was cut short (its envelope is not whole blocks):
// the window opens its whole blocks and ignores the rest, as it always has; the command line
// refuses it and writes nothing, or, asked to salvage it, opens it as the window does and says so.
enum class CutShortFile { Opened, Refused, Salvaged };

// How Decrypt treats files that are not what they claim; the window's rules by default.
struct DecodeRules {
    PlainSource plainSource = PlainSource::CopiedAsItStands;
    CutShortFile cutShort = CutShortFile::Opened;
};

// Where decrypt's fallback takes the stored keys from when the password does not open a file: a
// key store made for that request, as the window does, or the one the window holds (a run of many
// files, whose store reads each stored password once).
enum class StoredKeysFrom { StoreOfTheRequest, HeldStore };

// Errors that leave a command (std::runtime_error and derived) are not caught here: the thin
// toolkit layer shows them in a message box and the window stays usable.
class TfmMain final {
public:
    // Holds the key store for the window's whole life.
    TfmMain(IMainView& view, std::shared_ptr<ITermReg> store, DecodeRules rules = {},
            StoredKeysFrom fallback = StoredKeysFrom::StoreOfTheRequest);

    void FormCreate();
    // Password bytes in the password code page; never empty. The box's text is used as typed,
    // blanks included; throws PasswordCodePageError when the code page cannot hold it. The empty
    // box means the key-choice rule's (keys/key_choice.h): throws StoreUnusable when the store
    // exists but cannot be used.
    std::string ChoosePassword(PasswordUse use = PasswordUse::Seal);

    CommandOutcome btnEncodeClick();
    CommandOutcome btnDecodeClick();
    // Stores the box's text; the empty box deletes the stored password, and throws
    // ServerPassNotDeleted (keys/key_store.h) when the store refuses.
    void btnSavePassClick();
    // A file handed to the window (its command line, a drop) fills the box it belongs in and the
    // other one after it (see app/taken_file.h); nothing else changes.
    void TakeFile(std::string_view path);

    CommandOutcome EncodeFile(std::string_view sourcePath, std::string_view protectedPath,
                              std::string_view password);
    CommandOutcome DecodeFile(std::string_view protectedPath, std::string_view sourcePath,
                              std::string_view password);
    void AddOutputLine(std::string_view line);
    // A write of path that was put off (platform/commit_group.h) and then failed: its line and
    // note, as EncodeFile and DecodeFile give them when the write fails at once.
    CommandOutcome WriteFailed(std::string_view path, std::int32_t errorCode);

private:
    IMainView& m_view;
    std::shared_ptr<ITermReg> m_store;
    DecodeRules m_rules;
    StoredKeysFrom m_fallback;
};

} // namespace cryptbf
