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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace cryptbf {

class IMainView;
class ITermReg;
struct DecodeRules;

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

// The files of a run, found as the run goes: a folder is listed when the walk reaches it (its
// entries sorted, so that a run reads the same every time), and only the folders being walked are
// held, so a run's memory does not grow with its files. A folder that cannot be listed (a named
// one, or one found by a recursive walk) is one item that fails; the walk goes on with the rest.
// A source named more than once is done once, and an output that an earlier file of the run also
// writes is that file's conflict: within one path given, these can only be files of one folder;
// across paths, each output found so far is remembered, and each source found in a folder (the
// paths given are looked up among themselves). An output that is a source of
// the run (the same file, as the file system tells files apart: whatever the letter case on
// Windows, through a link) is a conflict too: no run writes over its own sources. The sources'
// identities are gathered by a walk of their own the first time an output exists already, and kept
// as a FileIdentitySet (platform/file_identity.h): a few bits a file.
//
// A plan without outputs (check, rekey: each file is written as itself) only finds the files.
enum class PlannedOutputs { Named, None };

class BatchPlan final {
public:
    // paths are read where the caller keeps them: they must outlive the plan.
    BatchPlan(BatchDirection direction, std::span<const std::string> paths, Recursion recursion,
              const std::optional<std::string>& outputFolder,
              PlannedOutputs outputs = PlannedOutputs::Named);
    ~BatchPlan();
    BatchPlan(const BatchPlan&) = delete;
    BatchPlan& operator=(const BatchPlan&) = delete;
    BatchPlan(BatchPlan&&) noexcept;
    BatchPlan& operator=(BatchPlan&&) noexcept;

    // The next file of the run; nullopt at the end.
    std::optional<BatchItem> Next();
    // How many files it has given; from any thread.
    std::size_t Found() const noexcept;
    // Whether Next() has come to the end; from any thread.
    bool Ended() const noexcept;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Told before and after each file's lines (a progress line on a terminal, for instance). count is
// 0 while the walk has not come to the end.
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

// Runs each file of the plan through the window's commands under one password and the decode
// rules (those of the window that chose the password), on jobs workers, so that each file gets the
// window's lines (on view, in the plan's order, each file's together);
// conflicts get a line of their own (worded by wording) and count as failures, as does an output
// that turns out to be one this run already wrote (a link, a file system that ignores letter
// case). Whatever stops one file (the store, memory, an error of the file system) is that file's
// line and failure; the run goes on. Missing folders below an output folder are made. The outputs
// are put in place in groups (platform/commit_group.h): a file's lines come once its output is on
// disk, and when RunBatch returns every output it counts as written is.
BatchTally RunBatch(IMainView& view, const std::shared_ptr<ITermReg>& store,
                    const DecodeRules& rules, BatchDirection direction, BatchPlan& plan,
                    std::string_view password, IBatchProgress& progress,
                    const IBatchWording& wording, unsigned jobs);

} // namespace cryptbf
