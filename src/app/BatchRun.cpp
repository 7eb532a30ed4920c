/*
 * Turns the given files and folders into a list of sources with their outputs, then sends that
 * list through the window's encode or decode command. Planning comes first and writes nothing: it
 * expands folders, derives output paths and marks conflicts. The run relies on those marks and
 * does not check them again, so items should come from a plan made for the same direction. Each
 * item adds to exactly one count of the tally, and a failed outcome does not stop the items after
 * it.
 */
#include "app/BatchRun.h"

#include "app/uMain.h"
#include "keys/ProtectedFile.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

namespace cryptbf {

namespace fs = std::filesystem;

namespace {

// Goes through u8string so that the bytes are read as UTF-8 on every platform; on Windows a plain
// narrow string would be read in the active code page.
fs::path FromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string ToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Lowers only ASCII letters, independent of the locale, so the wanted extension must be given in
// lower case: ".KEY" matches ".key".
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

// The capital in ".Key" does not hide the file from a later decrypting run, because source
// extensions are compared in lower case.
std::string_view OutputExtension(BatchDirection direction) {
    return direction == BatchDirection::Encrypt ? ".Key" : ".ini";
}

struct Found {
    fs::path source;
    fs::path relative; // where the output goes below an output folder
    bool notAFile = false;
};

enum class FolderEntry {
    Source,   // a regular file, or a link to one, with a source's name
    NotAFile, // a source's name on something else: skipped with a line
    Other,    // not a source: passed over in silence
};

// What a folder walk makes of an entry. Only regular files are read: a FIFO would wait for a
// writer and a device never ends.
FolderEntry ClassifyFolderEntry(const fs::directory_entry& entry, BatchDirection direction) {
    if (!HasExtension(entry.path(), SourceExtension(direction))) {
        return FolderEntry::Other;
    }
    // The error_code forms do not throw, so one bad entry cannot end the walk. A broken link is
    // neither a file nor a folder and ends up as NotAFile.
    std::error_code error;
    if (entry.is_regular_file(error)) { // follows a link
        return FolderEntry::Source;
    }
    // A folder named like "old.ini" is passed over as an entry, but a recursive walk still goes
    // into it.
    return entry.is_directory(error) ? FolderEntry::Other : FolderEntry::NotAFile;
}

void ListFolder(const fs::path& folder, BatchDirection direction, Recursion recursion,
                std::vector<Found>& found) {
    // Collected apart so that the sort covers this folder only and the order of the given paths
    // stays as it was.
    std::vector<Found> here;
    const auto take = [&](const fs::directory_entry& entry) {
        const FolderEntry kind = ClassifyFolderEntry(entry, direction);
        if (kind != FolderEntry::Other) {
            // The path below the folder keeps subfolders apart in an output folder: "in/a/x.ini"
            // under "in" gives "a/x.ini".
            here.push_back({entry.path(), entry.path().lexically_relative(folder),
                            kind == FolderEntry::NotAFile});
        }
    };
    try {
        if (recursion == Recursion::Recursive) {
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                take(entry);
            }
        } else {
            for (const auto& entry : fs::directory_iterator(folder)) {
                take(entry);
            }
        }
    } catch (const fs::filesystem_error& error) {
        throw std::runtime_error("cannot list the folder " + ToUtf8(folder) + ": " +
                                 error.code().message());
    }
    // Listing order is the file system's; a run should read the same every time.
    std::sort(here.begin(), here.end(),
              [](const Found& a, const Found& b) { return a.source < b.source; });
    found.insert(found.end(), here.begin(), here.end());
}

// Reads only the first bytes: a file that is already protected is skipped, not read whole.
bool BeginsWithSignature(const std::string& path) {
    std::ifstream in(FromUtf8(path), std::ios::binary);
    std::array<char, CipherSignature.size()> head{};
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the signature cannot begin with it; one that cannot be opened reads 0
    // bytes and also gives false.
    if (in.gcount() != static_cast<std::streamsize>(head.size())) {
        return false;
    }
    std::string body;
    return StripSignature(std::string_view(head.data(), head.size()), body);
}

void MakeOutputFolder(const BatchItem& item) {
    if (!item.inOutputFolder) {
        return;
    }
    std::error_code ignored; // a folder that cannot be made shows as a failed write
    fs::create_directories(FromUtf8(item.output).parent_path(), ignored);
}

std::string ConflictLine(const BatchItem& item) {
    if (item.conflict == OutputConflict::SameAsSource) {
        return item.source + ": its output would be the file itself; not written";
    }
    return item.source + ": " + item.output +
           " is the output of an earlier file of this run; not written";
}

} // namespace

std::vector<BatchItem> PlanBatch(BatchDirection direction, std::span<const std::string> paths,
                                 Recursion recursion,
                                 const std::optional<std::string>& outputFolder) {
    std::vector<Found> found;
    for (const std::string& given : paths) {
        const fs::path path = FromUtf8(given);
        std::error_code error;
        // An error while asking counts as not a folder, so the path is kept as a single file.
        if (fs::is_directory(path, error)) {
            ListFolder(path, direction, recursion, found);
        } else {
            // A missing or unreadable file is kept: its run says why it failed.
            found.push_back({path, path.filename()});
        }
    }

    std::vector<BatchItem> items;
    std::set<fs::path> outputs;
    for (const Found& file : found) {
        // Without an output folder the result goes beside its source; with "out", the relative
        // "a/x.ini" becomes "out/a/x.Key".
        fs::path output = outputFolder ? FromUtf8(*outputFolder) / file.relative : file.source;
        // Replaces whatever extension a named file has, so when encrypting, "notes.txt" and
        // "notes.ini" both lead to "notes.Key" and the second becomes a conflict.
        output.replace_extension(FromUtf8(OutputExtension(direction)));
        BatchItem item{ToUtf8(file.source), ToUtf8(output), OutputConflict::None,
                       outputFolder.has_value(), file.notAFile};
        // Normalizing makes "./a.Key" and "a.Key" equal. It works on the text of the path alone,
        // so the output need not exist, and links are not resolved.
        const fs::path key = output.lexically_normal();
        if (key == file.source.lexically_normal()) {
            item.conflict = OutputConflict::SameAsSource;
        } else if (!outputs.insert(key).second) {
            item.conflict = OutputConflict::SameAsEarlier;
        }
        items.push_back(std::move(item));
    }
    return items;
}

BatchTally RunBatch(TfmMain& window, BatchDirection direction, std::span<const BatchItem> items,
                    std::string_view password, IBatchProgress& progress) {
    BatchTally tally;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const BatchItem& item = items[index];
        progress.Starting(index, items.size(), item.source);
        // Comes first so that nothing tries to open such an entry.
        if (item.notAFile) {
            window.AddOutputLine(item.source + ": not a regular file; skipped");
            ++tally.skipped;
        } else if (item.conflict != OutputConflict::None) {
            window.AddOutputLine(ConflictLine(item));
            ++tally.failed;
        } else if (direction == BatchDirection::Encrypt) {
            // The outcome alone does not tell why nothing was written. This check lets an already
            // protected file count as skipped instead of failed.
            const bool protectedAlready = BeginsWithSignature(item.source);
            MakeOutputFolder(item);
            const CommandOutcome outcome = window.EncodeFile(item.source, item.output, password);
            if (outcome == CommandOutcome::FileWritten) {
                ++tally.written;
            } else if (protectedAlready) {
                ++tally.skipped;
            } else {
                ++tally.failed;
            }
        } else {
            MakeOutputFolder(item);
            const CommandOutcome outcome = window.DecodeFile(item.source, item.output, password);
            // The conditional yields the counter itself, not a copy, so the increment lands in the
            // tally.
            ++(outcome == CommandOutcome::FileWritten ? tally.written : tally.failed);
        }
        progress.Finished();
    }
    return tally;
}

std::string TallyLine(const BatchTally& tally) {
    return std::to_string(tally.written) + " written, " + std::to_string(tally.skipped) +
           " skipped, " + std::to_string(tally.failed) + " failed";
}

} // namespace cryptbf
