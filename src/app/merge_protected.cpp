#include "app/merge_protected.h"

#include "container/protected_file.h"
#include "container/text_files.h"

#include <array>

namespace cryptbf {

FilesMergeResult MergeProtectedFiles(std::string_view base, std::string_view ours,
                                     std::string_view theirs, ITermReg& store,
                                     std::optional<std::string_view> given) {
    FilesMergeResult result;
    const std::array paths{base, ours, theirs};
    std::array<ProbeResult, 3> opened;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        opened[i] = ProbeProtectedFile(paths[i], store, given);
        if (opened[i].state == FileState::Unreadable || opened[i].state == FileState::NotOpened) {
            result.status = opened[i].state == FileState::Unreadable ? FilesMergeStatus::Unreadable
                                                                     : FilesMergeStatus::NotOpened;
            result.failedPath = paths[i];
            result.errorCode = opened[i].errorCode;
            return result;
        }
    }
    const ProbeResult& mine = opened[1];
    const ProbeResult& other = opened[2];
    ini::MergeResult merged = ini::MergeIniTexts(opened[0].text, mine.text, other.text);
    // Ours stays under its own key; a plain ours merged with a sealed theirs is sealed as theirs.
    const ProbeResult* sealer = mine.state == FileState::Opened    ? &mine
                                : other.state == FileState::Opened ? &other
                                                                   : nullptr;
    const bool written = sealer != nullptr ? SaveProtectedFile(ours, merged.text, sealer->key)
                                           : WriteTextFile(ours, merged.text);
    if (!written) {
        result.status = FilesMergeStatus::CannotWrite;
        return result;
    }
    if (sealer != nullptr) {
        result.sealedWith = sealer->openedBy;
    }
    result.conflicts = std::move(merged.conflicts);
    result.status =
        result.conflicts.empty() ? FilesMergeStatus::Merged : FilesMergeStatus::Conflicts;
    return result;
}

} // namespace cryptbf
