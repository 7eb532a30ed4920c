#include "app/merge_protected.h"

#include "container/protected_file.h"
#include "container/protected_stream.h"
#include "container/text_collector.h"
#include "container/text_files.h"
#include "platform/secure_wipe.h"

#include <array>

namespace cryptbf {

FilesMergeResult MergeProtectedFiles(std::string_view base, std::string_view ours,
                                     std::string_view theirs, ITermReg& store,
                                     std::optional<std::string_view> given) {
    FilesMergeResult result;
    const std::array paths{base, ours, theirs};
    std::array<ProbeResult, 3> opened;
    std::array<std::string, 3> texts;
    const platform::WipeOnExit wipeBase(texts[0]);
    const platform::WipeOnExit wipeOurs(texts[1]);
    const platform::WipeOnExit wipeTheirs(texts[2]);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        opened[i] = JudgeProtectedFile(paths[i], store, given);
        if (opened[i].state == FileState::Opened) {
            TextCollector collected(texts[i]);
            const OpenFileResult read = OpenProtectedFileInto(paths[i], opened[i].key, collected);
            if (read.result == StreamResult::CannotRead) {
                opened[i].state = FileState::Unreadable;
                opened[i].errorCode = read.errorCode;
            } else if (read.result != StreamResult::Done) {
                opened[i].state = FileState::NotOpened; // rewritten since it was judged
            }
        } else if (opened[i].state == FileState::Plain) {
            if (const std::int32_t code = LoadTextFile(paths[i], texts[i]); code != 0) {
                opened[i].state = FileState::Unreadable;
                opened[i].errorCode = code;
            }
        }
        if (opened[i].state != FileState::Opened && opened[i].state != FileState::Plain) {
            result.status = opened[i].state == FileState::Unreadable ? FilesMergeStatus::Unreadable
                            : opened[i].state == FileState::CutShort ? FilesMergeStatus::CutShort
                                                                     : FilesMergeStatus::NotOpened;
            result.failedPath = paths[i];
            result.errorCode = opened[i].errorCode;
            return result;
        }
    }
    const ProbeResult& mine = opened[1];
    const ProbeResult& other = opened[2];
    ini::MergeResult merged = ini::MergeIniTexts(texts[0], texts[1], texts[2]);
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
