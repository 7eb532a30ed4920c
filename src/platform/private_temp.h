// A private temporary file for plain text that must leave the process for a while (an editor).
#pragma once

#include <string>
#include <string_view>

namespace cryptbf::platform {

// A folder only the owner may enter (0700) holding one file only the owner may read (0600),
// named fileName so that an editor recognises its kind. On destruction every file in the folder
// (the editor's backups and swap files too) is overwritten with zeros and removed, then the
// folder. Throws std::runtime_error when the folder or the file cannot be made.
//
// POSIX: the folder is made on a file system in memory where there is one (/dev/shm, else
// $XDG_RUNTIME_DIR when it is one), else in $TMPDIR or /tmp, so that a process killed outright
// leaves no plain text on a disk. Its name carries the process's id: the first one a process
// makes first removes the folders of this user's processes that are gone (SweepAbandonedCopies).
// Removes the private folders of this user's processes that are gone (killed outright, or ended
// by a fault while an editor ran), once per process: their regular files are overwritten with
// zeros first; anything else in them (a FIFO, a device) is only removed, never opened to wait on.
// Quick and never blocking, so that a caller about to hold interruptions sweeps first.
void SweepAbandonedCopies();

class PrivateTempFile final {
public:
    PrivateTempFile(std::string_view fileName, std::string_view content);
    ~PrivateTempFile();
    PrivateTempFile(const PrivateTempFile&) = delete;
    PrivateTempFile& operator=(const PrivateTempFile&) = delete;

    // UTF-8.
    const std::string& Path() const { return m_file; }
    const std::string& Folder() const { return m_folder; }

    // Overwrites and removes now (also what the destructor does); safe to call twice.
    void Remove() noexcept;

    // Leaves the file for the user, whose text it holds and who must now remove it: nothing
    // removes it from then on, no later sweep either. Returns its path (UTF-8), which may differ
    // from Path(). Empty when it is already removed.
    std::string Keep() noexcept;

private:
    std::string m_folder;
    std::string m_file;
};

} // namespace cryptbf::platform
