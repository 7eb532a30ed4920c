// Whole-file access: read a file into memory, replace a file with new content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cryptbf::platform {

// The code of a read that saw its file change meanwhile (its size or modification time differs
// between the start and the end of the read, or the read ended short of the size): what was read
// is neither the old content nor the new. Outside the range of system error codes on both
// platforms; SystemErrorText has a message for it.
inline constexpr std::int32_t FileChangedWhileRead = 0x20000001;

// The code of a replace refused because its target is no longer the version the writer read:
// another writer replaced or changed it meanwhile. Outside the range of system error codes;
// SystemErrorText has a message for it.
inline constexpr std::int32_t FileChangedSinceRead = 0x20000003;

// The code of a replace that waited in vain for another writer of the same file to finish (every
// writer holds the file's writer lock while it checks and replaces it). Outside the range of
// system error codes; SystemErrorText has a message for it.
inline constexpr std::int32_t FileHeldByAnotherWriter = 0x20000004;

// Reads the whole file at path (UTF-8) into content. Returns 0, or the system error code of the
// step that failed; content is then left as it was. A stream (a pipe, a FIFO, a device, standard
// input) is read once to its end; a later read of it in this process gets the same bytes. A file
// that changes while it is read fails with FileChangedWhileRead.
std::int32_t ReadWholeFile(std::string_view path, std::string& content);

// The code of a read refused because the path opens a device or a pipe, not a file (Windows: a
// name that the system reserves, such as nul.Key, opens the null device). Outside the range of
// system error codes; SystemErrorText has a message for it.
inline constexpr std::int32_t NotAFileToRead = 0x20000002;

// Makes the file at path hold exactly content. The bytes go into a new file in the same folder,
// flushed to disk, which then replaces the target in one step: on any failure the target keeps
// its former content and no temporary file remains. An existing target keeps its permissions
// (and owner where the process may set it); a symbolic link keeps pointing at the file it names,
// which receives the content; the replaced file keeps its access list and extended attributes,
// and the temporary file is readable by its owner only until it is complete. A target that is
// not a regular file (a FIFO, a device, a terminal, a path naming an open descriptor such as
// /dev/stdout) is written into, never replaced; a socket is refused. Where the folder takes no
// new file but the target may be written, the target is rewritten in place. Returns 0 or the
// system error code of the failed step. Every replace of a file takes that file's writer lock for
// the moment it checks and puts its content in place, so that it never comes between another
// writer's check and replace (see ReplacingWriter::Commit).
std::int32_t ReplaceWholeFile(std::string_view path, std::string_view content);

// Whether ReplaceWholeFile would be let to write path now: it takes the same first steps (the
// target may be written, and its folder takes the new file or the target is rewritten in place)
// and then gives up, changing nothing. 0, or the system error code the replace would fail with.
// For a caller about to ask a person for the content (an editor), who must not find out only
// afterwards that it cannot be stored.
std::int32_t CheckReplaceable(std::string_view path);

// Whether path, a file listed in a folder, opens a device instead (Windows: its name is one that
// the running system keeps for a device, such as NUL, CON or COM1, with an extension or without).
// Never on POSIX, where a folder holds only what it lists.
bool NamesADevice(std::string_view path);

// Whether path, a folder found in a walk, is a link to a folder elsewhere, which a walk must not
// follow (a link back to a parent folder never ends): a symbolic link; on Windows also a
// junction or a mount point.
bool IsLinkedFolder(std::string_view path);

// The path as the system takes it when it opens it (Windows drops the dots and blanks at the end
// of the last name: "app.ini." and "app.ini " open app.ini), so that a name made from it is the
// one the system would make. POSIX: as it is.
std::string AsTheSystemNamesIt(std::string_view path);

// Whether a read failed with code because another process holds the file and lets nobody read it
// meanwhile (Windows: it opened the file without sharing it); such a read may succeed once that
// process lets go. Never on POSIX, where an open file shuts no reader out.
bool HeldByAnotherProcess(std::int32_t code);

// Makes a write beyond the process's file-size limit fail as a write (POSIX: ignores SIGXFSZ,
// which would otherwise end the process). Nothing to do on Windows.
void ReportFileSizeLimitAsWriteError();

} // namespace cryptbf::platform
