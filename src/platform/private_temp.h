// A private temporary file for plain text that must leave the process for a while (an editor).
#pragma once

#include <string>
#include <string_view>

namespace cryptbf::platform {

// A folder only the owner may enter (0700) holding one file only the owner may read (0600),
// named fileName so that an editor recognises its kind. On destruction every file in the folder
// (the editor's backups and swap files too) is overwritten with zeros and removed, then the
// folder. Throws std::runtime_error when the folder or the file cannot be made.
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

private:
    std::string m_folder;
    std::string m_file;
};

} // namespace cryptbf::platform
