#include "app/batch_run.h"

#include "app/main_form.h"
#include "container/protected_file.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "platform/file_version.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace cryptbf {

namespace fs = std::filesystem;

namespace {

fs::path FromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string ToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool HasExtension(const fs::path& path, std::string_view wanted) {
    std::string extension = ToUtf8(path.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return extension == wanted;
}

std::string_view SourceExtension(BatchDirection direction) {
    return direction == BatchDirection::Encrypt ? ".ini" : ".key";
}

std::string_view OutputExtension(BatchDirection direction) {
    return direction == BatchDirection::Encrypt ? ".Key" : ".ini";
}

struct Found {
    fs::path source;
    fs::path relative; // where the output goes below an output folder
    bool notAFile = false;
    std::error_code unlistable; // a folder that cannot be listed: why
    bool reservedName = false;
    bool linkedFolder = false;
};

enum class FolderEntry {
    Source,       // a regular file, or a link to one, with a source's name
    NotAFile,     // a source's name on something else: skipped with a line
    ReservedName, // a source's name, or a name without extension (a folder, perhaps), that opens
                  // a device: skipped with a line
    Other,        // not a source: passed over in silence
};

// What a folder walk makes of an entry. Only regular files are read: a FIFO would wait for a
// writer and a device never ends.
FolderEntry ClassifyFolderEntry(const fs::directory_entry& entry, BatchDirection direction) {
    const bool sourceName = HasExtension(entry.path(), SourceExtension(direction));
    if ((sourceName || !entry.path().has_extension()) &&
        platform::NamesADevice(ToUtf8(entry.path()))) {
        return FolderEntry::ReservedName;
    }
    if (!sourceName) {
        return FolderEntry::Other;
    }
    std::error_code error;
    if (entry.is_regular_file(error)) { // follows a link
        return FolderEntry::Source;
    }
    return entry.is_directory(error) ? FolderEntry::Other : FolderEntry::NotAFile;
}

// Lists folder (and, recursively, the folders below it) into found, sorted so that a run reads
// the same every time. A folder that cannot be listed becomes one entry that says why; its
// neighbours are still listed.
void ListFolder(const fs::path& top, const fs::path& folder, BatchDirection direction,
                Recursion recursion, std::vector<Found>& found) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    std::vector<fs::directory_entry> listed;
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        listed.push_back(*entries);
    }
    if (error) {
        found.push_back({folder, folder.lexically_relative(top), false, error});
        return;
    }
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return a.path() < b.path(); });
    for (const auto& entry : listed) {
        std::error_code ignored;
        if (recursion == Recursion::Recursive && entry.is_directory(ignored)) {
            // A link to a folder is not followed: a loop of links would never end. Said, since
            // its files are not taken.
            if (entry.is_symlink(ignored) || platform::IsLinkedFolder(ToUtf8(entry.path()))) {
                found.push_back(
                    {entry.path(), entry.path().lexically_relative(top), false, {}, false, true});
                continue;
            }
            ListFolder(top, entry.path(), direction, recursion, found);
            continue;
        }
        const FolderEntry kind = ClassifyFolderEntry(entry, direction);
        if (kind != FolderEntry::Other) {
            found.push_back({entry.path(),
                             entry.path().lexically_relative(top),
                             kind == FolderEntry::NotAFile,
                             {},
                             kind == FolderEntry::ReservedName});
        }
    }
}

// Reads only the first bytes: a file that is already protected is skipped, not read whole.
bool BeginsWithSignature(const std::string& path) {
    std::ifstream in(FromUtf8(path), std::ios::binary);
    std::array<char, CipherSignature.size()> head{};
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (in.gcount() != static_cast<std::streamsize>(head.size())) {
        return false;
    }
    std::string body;
    return StripSignature(std::string_view(head.data(), head.size()), body);
}

// Which file a path names, as the file system tells files apart (volume, file number).
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    const auto version = platform::VersionAt(path);
    if (!version) {
        return std::nullopt;
    }
    return FileIdentity{version->volume, version->file};
}

// The files the run reads.
std::set<FileIdentity> SourcesOf(const std::vector<Found>& found) {
    std::set<FileIdentity> sources;
    for (const Found& file : found) {
        if (file.unlistable || file.notAFile || file.reservedName) {
            continue;
        }
        if (const auto identity = IdentityOf(ToUtf8(file.source))) {
            sources.insert(*identity);
        }
    }
    return sources;
}

void MakeOutputFolder(const BatchItem& item) {
    if (!item.inOutputFolder) {
        return;
    }
    std::error_code ignored; // a folder that cannot be made shows as a failed write
    fs::create_directories(FromUtf8(item.output).parent_path(), ignored);
}

} // namespace

std::string OutputPathFor(BatchDirection direction, std::string_view source,
                          const std::optional<std::string>& folder) {
    fs::path output = FromUtf8(source);
    if (folder) {
        output = FromUtf8(*folder) / output.filename();
    }
    output.replace_extension(FromUtf8(OutputExtension(direction)));
    return ToUtf8(output);
}

std::vector<BatchItem> PlanBatch(BatchDirection direction, std::span<const std::string> paths,
                                 Recursion recursion,
                                 const std::optional<std::string>& outputFolder) {
    std::vector<Found> found;
    for (const std::string& given : paths) {
        const fs::path path = FromUtf8(given);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            ListFolder(path, path, direction, recursion, found);
        } else {
            // A missing or unreadable file is kept: its run says why it failed.
            found.push_back({path, path.filename(), false, {}});
        }
    }

    const std::set<FileIdentity> runSources = SourcesOf(found);
    std::vector<BatchItem> items;
    std::set<fs::path> outputs;
    std::set<fs::path> sources;
    for (const Found& file : found) {
        if (!sources.insert(file.source.lexically_normal()).second) {
            continue; // named twice (or inside a folder also named): done once
        }
        if (file.unlistable) {
            BatchItem item{ToUtf8(file.source), {}, OutputConflict::None, false, false,
                           file.unlistable};
            items.push_back(std::move(item));
            continue;
        }
        fs::path output = outputFolder ? FromUtf8(*outputFolder) / file.relative : file.source;
        output.replace_extension(FromUtf8(OutputExtension(direction)));
        BatchItem item{ToUtf8(file.source),      ToUtf8(output),   OutputConflict::None,
                       outputFolder.has_value(), file.notAFile,    {},
                       file.reservedName,        file.linkedFolder};
        const fs::path key = output.lexically_normal();
        // A missing source is no conflict: its run says that it cannot be read.
        std::error_code error;
        const auto written = IdentityOf(item.output);
        if ((key == file.source.lexically_normal() && fs::exists(file.source, error)) ||
            (written && written == IdentityOf(item.source))) {
            item.conflict = OutputConflict::SameAsSource;
        } else if (written && runSources.contains(*written)) {
            item.conflict = OutputConflict::SameAsOtherSource;
        } else if (!outputs.insert(key).second) {
            item.conflict = OutputConflict::SameAsEarlier;
        }
        items.push_back(std::move(item));
    }
    return items;
}

namespace {

// An output already written by this run under another name: a file system that ignores letter
// case makes "A.ini" and "a.ini" one file, and a link makes two names one. One look-up of the
// output's identity, whatever the number of files written.
bool WrittenEarlier(const std::string& output, const platform::FileIdentitySet& written) {
    const auto identity = platform::FileIdentityOf(output);
    return identity && written.Contains(*identity);
}

void NoteWritten(const std::string& output, platform::FileIdentitySet& written) {
    if (const auto identity = platform::FileIdentityOf(output)) {
        written.Insert(*identity);
    }
}

// The line of an item that the window's commands never see, if it is one.
std::optional<BatchEvent> EventBeforeRun(const BatchItem& item,
                                         const platform::FileIdentitySet& written) {
    if (const auto listed = ListingEvent(item)) {
        return listed;
    }
    if (WrittenEarlier(item.output, written)) {
        return BatchEvent::OutputOfEarlier;
    }
    switch (item.conflict) {
    case OutputConflict::SameAsSource:
        return BatchEvent::OutputIsSource;
    case OutputConflict::SameAsOtherSource:
        return BatchEvent::OutputIsASource;
    case OutputConflict::SameAsEarlier:
        return BatchEvent::OutputOfEarlier;
    case OutputConflict::None:
        break;
    }
    return std::nullopt;
}

void RunItem(TfmMain& window, BatchDirection direction, const BatchItem& item,
             std::string_view password, platform::FileIdentitySet& written, BatchTally& tally,
             const IBatchWording& wording) {
    if (const auto event = EventBeforeRun(item, written)) {
        window.AddOutputLine(wording.Line({*event, item.source, item.output, item.unlistable, {}}));
        const bool skipped = *event == BatchEvent::NotAFile || *event == BatchEvent::ReservedName ||
                             *event == BatchEvent::LinkedFolder;
        ++(skipped ? tally.skipped : tally.failed);
    } else if (direction == BatchDirection::Encrypt) {
        const bool protectedAlready = BeginsWithSignature(item.source);
        MakeOutputFolder(item);
        const CommandOutcome outcome = window.EncodeFile(item.source, item.output, password);
        if (outcome == CommandOutcome::FileWritten) {
            NoteWritten(item.output, written);
            ++tally.written;
        } else if (protectedAlready) {
            ++tally.skipped;
        } else {
            ++tally.failed;
        }
    } else {
        MakeOutputFolder(item);
        const CommandOutcome outcome = window.DecodeFile(item.source, item.output, password);
        if (outcome == CommandOutcome::FileWritten) {
            NoteWritten(item.output, written);
            ++tally.written;
        } else {
            ++tally.failed;
        }
    }
}

} // namespace

std::optional<BatchEvent> ListingEvent(const BatchItem& item) {
    if (item.unlistable) {
        return BatchEvent::FolderUnlistable;
    }
    if (item.notAFile) {
        return BatchEvent::NotAFile;
    }
    if (item.reservedName) {
        return BatchEvent::ReservedName;
    }
    if (item.linkedFolder) {
        return BatchEvent::LinkedFolder;
    }
    return std::nullopt;
}

BatchTally RunBatch(TfmMain& window, BatchDirection direction, std::span<const BatchItem> items,
                    std::string_view password, IBatchProgress& progress,
                    const IBatchWording& wording) {
    BatchTally tally;
    platform::FileIdentitySet written;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const BatchItem& item = items[index];
        progress.Starting(index, items.size(), item.source);
        try {
            RunItem(window, direction, item, password, written, tally, wording);
        } catch (const std::bad_alloc&) {
            window.AddOutputLine(wording.Line({BatchEvent::OutOfMemory, item.source, {}, {}, {}}));
            ++tally.failed;
        } catch (const std::exception& error) {
            window.AddOutputLine(wording.Line({BatchEvent::Stopped, item.source, {}, {}, &error}));
            ++tally.failed;
        }
        progress.Finished();
    }
    return tally;
}

} // namespace cryptbf
