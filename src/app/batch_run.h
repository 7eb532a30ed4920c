// Encrypting or decrypting many files in one run: which files, what each output is called, and
// the tally of what became of them.
//
// Naming: encrypt writes NAME.Key for NAME.ext, decrypt writes NAME.ini for NAME.ext, next to
// the source or, with an output folder, inside it (keeping the sub-folders below a folder that
// was named). Files named directly are taken whatever they are called; in a folder, encrypt
// takes the *.ini files and decrypt the *.Key files (letter case ignored).
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace cryptbf {

class TfmMain;

enum class BatchDirection { Encrypt, Decrypt };
enum class Recursion { TopLevel, Recursive };

enum class OutputConflict {
    None,
    SameAsSource,      // the output would replace the source itself
    SameAsOtherSource, // the output is another source of this run (on Windows A.INI is a.ini)
    SameAsEarlier,     // an earlier file of this run writes the same output
};

struct BatchItem {
    std::string source; // UTF-8, as found
    std::string output;
    OutputConflict conflict = OutputConflict::None;
    bool inOutputFolder = false; // its folder is made when missing
    // Found in a folder with a source's name but no regular file (a FIFO, a device, a socket, a
    // link to nothing): skipped with a line that says so.
    bool notAFile = false;
    // A folder of the walk that cannot be listed: why, for its failed entry (source is the folder).
    std::error_code unlistable;
    // Found in a folder with a name the system keeps for a device (Windows: nul.ini, a folder
    // named con): it would open the device, not what was listed; skipped with a line.
    bool reservedName = false;
    // A folder of a recursive walk that is a link to another (a symbolic link, a junction): not
    // followed, since one back to a parent would never end; skipped with a line.
    bool linkedFolder = false;
};

// The output named after source: NAME.Key (encrypt) or NAME.ini (decrypt) for NAME.ext, in
// folder when one is given, else beside the source. UTF-8 paths.
std::string OutputPathFor(BatchDirection direction, std::string_view source,
                          const std::optional<std::string>& folder = std::nullopt);

// A folder that cannot be listed (a named one, or one found by a recursive walk) is one item that
// fails; the walk goes on with the rest. A source named more than once is done once. An output
// that is a source of the run (the same file, as the file system tells files apart: whatever the
// letter case on Windows, through a link) is a conflict: no run writes over its own sources.
std::vector<BatchItem> PlanBatch(BatchDirection direction, std::span<const std::string> paths,
                                 Recursion recursion,
                                 const std::optional<std::string>& outputFolder);

// Told before and after each file (a progress line on a terminal, for instance).
class IBatchProgress {
public:
    virtual ~IBatchProgress() = default;
    virtual void Starting(std::size_t index, std::size_t count, std::string_view source) = 0;
    virtual void Finished() = 0;

protected:
    IBatchProgress() = default;
    IBatchProgress(const IBatchProgress&) = default;
    IBatchProgress& operator=(const IBatchProgress&) = default;
};

// What a run says of a file beyond the window's own lines (those stay as the window words them);
// the front end words it in its user's language.
enum class BatchEvent {
    FolderUnlistable, // source is a folder that cannot be listed; error says why
    OutputIsSource,   // its output would be the source itself: not written
    OutputIsASource,  // its output is another source of this run (output): not written
    OutputOfEarlier,  // output is the output of an earlier file of this run: not written
    NotAFile,         // not a regular file: skipped
    ReservedName,     // a name the system keeps for a device: skipped
    LinkedFolder,     // a link to a folder, met in a recursive walk: not followed, skipped
    OutOfMemory,      // not written
    Stopped,          // an exception stopped it, failure is that exception: not written
};

// Why an item of a listing is no file to work on (a folder that cannot be listed, no regular
// file, a device's name, a link to a folder); nullopt for a file.
std::optional<BatchEvent> ListingEvent(const BatchItem& item);

struct BatchLine {
    BatchEvent event = BatchEvent::Stopped;
    std::string_view source;
    std::string_view output;
    std::error_code error;
    const std::exception* failure = nullptr; // for as long as the line is worded
};

class IBatchWording {
public:
    virtual ~IBatchWording() = default;
    // The line that tells it, without a line break.
    virtual std::string Line(const BatchLine& line) const = 0;

protected:
    IBatchWording() = default;
    IBatchWording(const IBatchWording&) = default;
    IBatchWording& operator=(const IBatchWording&) = default;
};

struct BatchTally {
    std::size_t written = 0;
    std::size_t skipped = 0; // encrypt: sources that are already protected
    std::size_t failed = 0;
};

// Runs each item through the window's commands under one password, so that each file gets the
// window's lines; conflicts get a line of their own (worded by wording) and count as failures, as
// does an output that turns out to be one this run already wrote (a file system that ignores letter
// case). Whatever stops one file (the store, memory, an error of the file system) is that file's
// line and failure; the run goes on. Missing folders below an output folder are made.
BatchTally RunBatch(TfmMain& window, BatchDirection direction, std::span<const BatchItem> items,
                    std::string_view password, IBatchProgress& progress,
                    const IBatchWording& wording);

} // namespace cryptbf
