#include "app/batch_run.h"

#include "app/main_form.h"
#include "app/ordered_pool.h"
#include "container/protected_file.h"
#include "platform/commit_group.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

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

struct FoundFile {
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
    LinkedFolder, // a link to a folder (a symbolic link, a junction) met in a recursive walk: not
                  // followed, skipped with a line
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

// An entry of a folder that the walk takes: a folder to walk, or a file with a source's name.
struct Taken {
    fs::directory_entry entry;
    std::optional<FolderEntry> kind; // nothing for a folder
};

// A folder being walked: the entries it takes, sorted, and the outputs of those already given.
struct Listing {
    std::vector<Taken> entries;
    std::size_t next = 0;
    std::unordered_set<std::string> outputs;
};

namespace {

// A path given, found by the hash of its normal form: a fleet's files named one by one (a
// wildcard's matches) are told apart without a second copy of their names.
struct GivenKey {
    std::size_t hash = 0;
    std::size_t index = 0;

    bool operator<(const GivenKey& other) const noexcept {
        return hash != other.hash ? hash < other.hash : index < other.index;
    }
};

std::string NormalForm(const fs::path& path) {
    return ToUtf8(path.lexically_normal());
}

// Adds the identity of every source under a folder given, from a walk of its own that keeps
// nothing but the folders still to be read.
void AddSourcesUnder(const fs::path& top, BatchDirection direction, Recursion recursion,
                     platform::FileIdentitySet& identities) {
    std::vector<fs::path> folders{top};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code listing;
        for (fs::directory_iterator entries(folder, listing);
             !listing && entries != fs::directory_iterator(); entries.increment(listing)) {
            const fs::directory_entry& entry = *entries;
            std::error_code ignored;
            if (recursion == Recursion::Recursive && entry.is_directory(ignored)) {
                if (!entry.is_symlink(ignored) && !platform::IsLinkedFolder(ToUtf8(entry.path()))) {
                    folders.push_back(entry.path());
                }
            } else if (ClassifyFolderEntry(entry, direction) == FolderEntry::Source) {
                if (const auto identity = platform::FileIdentityOf(ToUtf8(entry.path()))) {
                    identities.Insert(*identity);
                }
            }
        }
    }
}

// The identities of every source that a plan of paths finds, as its walk finds them.
platform::FileIdentitySet SourceIdentities(BatchDirection direction, Recursion recursion,
                                           std::span<const std::string> given) {
    platform::FileIdentitySet identities;
    for (const std::string& text : given) {
        const fs::path path = FromUtf8(text);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            AddSourcesUnder(path, direction, recursion, identities);
        } else if (const auto identity = platform::FileIdentityOf(text)) {
            identities.Insert(*identity);
        }
    }
    return identities;
}

} // namespace

struct BatchPlan::State {
    BatchDirection direction = BatchDirection::Encrypt;
    Recursion recursion = Recursion::TopLevel;
    std::optional<std::string> outputFolder;
    PlannedOutputs planned = PlannedOutputs::Named;
    std::span<const std::string> given;
    std::size_t nextGiven = 0;
    fs::path top;                    // the folder given whose walk is under way
    std::vector<Listing> walk;       // the folders being walked, the innermost last
    bool remembers = false;          // more than one path given: sources and outputs across them
    std::vector<GivenKey> givenKeys; // sorted
    std::unordered_set<std::string> sources; // found in the folders walked
    std::unordered_set<std::string> outputs;
    // The identities of every source of the run, once an output that exists asks for them.
    std::optional<platform::FileIdentitySet> runSources;
    std::atomic<std::size_t> found = 0;
    std::atomic<bool> ended = false;

    std::optional<BatchItem> Next();
    std::optional<BatchItem> FromWalk();
    // Lists folder onto the walk; an item that says why when it cannot be listed.
    std::optional<BatchItem> Enter(const fs::path& folder);
    // The item of a file found, or nullopt for a source found before.
    std::optional<BatchItem> ItemOf(const FoundFile& file,
                                    std::unordered_set<std::string>& outputsSeen);
    // Whether source is the normal form of a path given before the one at index bound.
    bool GivenBefore(const std::string& source, std::size_t bound) const;
    // Sets the output of item, and its conflict if it has one.
    void NameOutput(BatchItem& item, const FoundFile& file, const std::string& source,
                    std::unordered_set<std::string>& outputsSeen);
    const platform::FileIdentitySet& RunSources();
};

BatchPlan::BatchPlan(BatchDirection direction, std::span<const std::string> paths,
                     Recursion recursion, const std::optional<std::string>& outputFolder,
                     PlannedOutputs outputs)
    : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    state.direction = direction;
    state.recursion = recursion;
    state.outputFolder = outputFolder;
    state.planned = outputs;
    state.given = paths;
    state.remembers = paths.size() > 1;
    if (state.remembers) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            state.givenKeys.push_back(
                {std::hash<std::string>{}(NormalForm(FromUtf8(paths[i]))), i});
        }
        std::sort(state.givenKeys.begin(), state.givenKeys.end());
    }
}

BatchPlan::~BatchPlan() = default;

BatchPlan::BatchPlan(BatchPlan&&) noexcept = default;

BatchPlan& BatchPlan::operator=(BatchPlan&&) noexcept = default;

std::size_t BatchPlan::Found() const noexcept {
    return m_state->found;
}

bool BatchPlan::Ended() const noexcept {
    return m_state->ended;
}

std::optional<BatchItem> BatchPlan::Next() {
    return m_state->Next();
}

std::optional<BatchItem> BatchPlan::State::Next() {
    for (;;) {
        if (!walk.empty()) {
            if (auto item = FromWalk()) {
                ++found;
                return item;
            }
            continue;
        }
        if (nextGiven == given.size()) {
            ended = true;
            return std::nullopt;
        }
        const fs::path path = FromUtf8(given[nextGiven++]);
        std::error_code error;
        std::optional<BatchItem> item;
        if (fs::is_directory(path, error)) {
            top = path;
            item = Enter(path);
        } else {
            // A missing or unreadable file is kept: its run says why it failed.
            item = ItemOf({path, path.filename(), false, {}}, outputs);
        }
        if (item) {
            ++found;
            return item;
        }
    }
}

std::optional<BatchItem> BatchPlan::State::FromWalk() {
    Listing& listing = walk.back();
    if (listing.next == listing.entries.size()) {
        walk.pop_back();
        return std::nullopt;
    }
    const Taken taken = std::move(listing.entries[listing.next++]);
    const fs::directory_entry& entry = taken.entry;
    if (!taken.kind) {
        return Enter(entry.path());
    }
    const FolderEntry kind = *taken.kind;
    // Within one path given, two files can share an output only in one folder.
    return ItemOf({entry.path(),
                   entry.path().lexically_relative(top),
                   kind == FolderEntry::NotAFile,
                   {},
                   kind == FolderEntry::ReservedName,
                   kind == FolderEntry::LinkedFolder},
                  remembers ? outputs : listing.outputs);
}

std::optional<BatchItem> BatchPlan::State::Enter(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    Listing listing;
    // Only what the walk takes is kept: in a folder of sources and their outputs, half of it.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        std::error_code ignored;
        if (recursion == Recursion::Recursive && entry.is_directory(ignored)) {
            // A link to a folder is not followed: a loop of links would never end. Said, since
            // its files are not taken.
            const bool linked =
                entry.is_symlink(ignored) || platform::IsLinkedFolder(ToUtf8(entry.path()));
            listing.entries.push_back(
                {entry, linked ? std::optional(FolderEntry::LinkedFolder) : std::nullopt});
        } else if (const FolderEntry kind = ClassifyFolderEntry(entry, direction);
                   kind != FolderEntry::Other) {
            listing.entries.push_back({entry, kind});
        }
    }
    if (error) {
        return ItemOf({folder, folder.lexically_relative(top), false, error}, outputs);
    }
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const Taken& a, const Taken& b) { return a.entry.path() < b.entry.path(); });
    walk.push_back(std::move(listing));
    return std::nullopt;
}

bool BatchPlan::State::GivenBefore(const std::string& source, std::size_t bound) const {
    const std::size_t hash = std::hash<std::string>{}(source);
    for (auto key = std::lower_bound(givenKeys.begin(), givenKeys.end(), GivenKey{hash, 0});
         key != givenKeys.end() && key->hash == hash && key->index < bound; ++key) {
        if (NormalForm(FromUtf8(given[key->index])) == source) {
            return true;
        }
    }
    return false;
}

std::optional<BatchItem> BatchPlan::State::ItemOf(const FoundFile& file,
                                                  std::unordered_set<std::string>& outputsSeen) {
    const std::string source = NormalForm(file.source);
    // Named twice, or found in a folder and named too: done once. The paths given are looked up
    // among themselves; only what the walks find is kept.
    if (remembers) {
        const bool walked = !walk.empty() || file.unlistable;
        const std::size_t current = nextGiven - 1;
        if (GivenBefore(source, current) ||
            (walked ? !sources.insert(source).second : sources.contains(source))) {
            return std::nullopt;
        }
    }
    if (file.unlistable) {
        return BatchItem{ToUtf8(file.source), {}, OutputConflict::None, false, false,
                         file.unlistable};
    }
    BatchItem item;
    item.source = ToUtf8(file.source);
    item.inOutputFolder = outputFolder.has_value();
    item.notAFile = file.notAFile;
    item.reservedName = file.reservedName;
    item.linkedFolder = file.linkedFolder;
    if (planned == PlannedOutputs::Named) {
        NameOutput(item, file, source, outputsSeen);
    }
    return item;
}

void BatchPlan::State::NameOutput(BatchItem& item, const FoundFile& file, const std::string& source,
                                  std::unordered_set<std::string>& outputsSeen) {
    fs::path output = outputFolder ? FromUtf8(*outputFolder) / file.relative : file.source;
    output.replace_extension(FromUtf8(OutputExtension(direction)));
    item.output = ToUtf8(output);
    std::string key = ToUtf8(output.lexically_normal());
    // A missing source is no conflict: its run says that it cannot be read. Told apart as the file
    // system tells files apart, too: another letter case on Windows, a link.
    std::error_code error;
    const auto written = platform::FileIdentityOf(item.output);
    if ((key == source && fs::exists(file.source, error)) ||
        (written && written == platform::FileIdentityOf(item.source))) {
        item.conflict = OutputConflict::SameAsSource;
    } else if (written && RunSources().Contains(*written)) {
        item.conflict = OutputConflict::SameAsOtherSource;
    } else if (!outputsSeen.insert(std::move(key)).second) {
        item.conflict = OutputConflict::SameAsEarlier;
    }
}

const platform::FileIdentitySet& BatchPlan::State::RunSources() {
    if (runSources) {
        return *runSources;
    }
    // An output may be a source that this walk has not reached yet.
    return runSources.emplace(SourceIdentities(direction, recursion, given));
}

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

namespace {

// The line of an item that the window's commands never see, if it is one.
std::optional<BatchEvent> EventBeforeRun(const BatchItem& item) {
    if (const auto listed = ListingEvent(item)) {
        return listed;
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

enum class ItemOutcome { Written, Skipped, Failed };

// What the window said of one file, kept until the file's turn to be told.
enum class ShownAs { Line, Note, Warning };

struct Shown {
    ShownAs as = ShownAs::Line;
    std::string line; // a line's, or a warning's
    CommandNote note; // a note's, or a warning's
};

struct ItemDone {
    std::vector<Shown> shown;
    ItemOutcome outcome = ItemOutcome::Failed;
};

// The window's port for one file on a worker: keeps what it is told.
class KeptView final : public IMainView {
public:
    explicit KeptView(std::vector<Shown>& shown) : m_shown(shown) {}
    std::string ReadBox(Box /*box*/) const override { return {}; }
    void SetBox(Box /*box*/, std::string_view /*text*/) override {}
    void AppendOutputLine(std::string_view line) override {
        m_shown.push_back({ShownAs::Line, std::string(line), {}});
    }
    void ShowNote(const CommandNote& note) override {
        m_shown.push_back({ShownAs::Note, {}, note});
    }
    void ShowWarning(const CommandNote& note, std::string_view line) override {
        m_shown.push_back({ShownAs::Warning, std::string(line), note});
    }

private:
    std::vector<Shown>& m_shown;
};

ItemOutcome RunItem(TfmMain& window, BatchDirection direction, const BatchItem& item,
                    std::string_view password, const IBatchWording& wording) {
    if (const auto event = EventBeforeRun(item)) {
        window.AddOutputLine(wording.Line({*event, item.source, item.output, item.unlistable, {}}));
        const bool skipped = *event == BatchEvent::NotAFile || *event == BatchEvent::ReservedName ||
                             *event == BatchEvent::LinkedFolder;
        return skipped ? ItemOutcome::Skipped : ItemOutcome::Failed;
    }
    if (direction == BatchDirection::Encrypt) {
        const bool protectedAlready = BeginsWithSignature(item.source);
        MakeOutputFolder(item);
        if (window.EncodeFile(item.source, item.output, password) == CommandOutcome::FileWritten) {
            return ItemOutcome::Written;
        }
        return protectedAlready ? ItemOutcome::Skipped : ItemOutcome::Failed;
    }
    MakeOutputFolder(item);
    return window.DecodeFile(item.source, item.output, password) == CommandOutcome::FileWritten
               ? ItemOutcome::Written
               : ItemOutcome::Failed;
}

// Whatever stops one file is that file's line and failure.
ItemDone WorkOn(const BatchItem& item, const std::shared_ptr<ITermReg>& store,
                const DecodeRules& rules, BatchDirection direction, std::string_view password,
                const IBatchWording& wording) {
    ItemDone done;
    KeptView view(done.shown);
    TfmMain window(view, store, rules, StoredKeysFrom::HeldStore);
    try {
        done.outcome = RunItem(window, direction, item, password, wording);
    } catch (const std::bad_alloc&) {
        view.AppendOutputLine(wording.Line({BatchEvent::OutOfMemory, item.source, {}, {}, {}}));
        done.outcome = ItemOutcome::Failed;
    } catch (const std::exception& error) {
        view.AppendOutputLine(wording.Line({BatchEvent::Stopped, item.source, {}, {}, &error}));
        done.outcome = ItemOutcome::Failed;
    }
    return done;
}

} // namespace

BatchTally RunBatch(IMainView& view, const std::shared_ptr<ITermReg>& store,
                    const DecodeRules& rules, BatchDirection direction, BatchPlan& plan,
                    std::string_view password, IBatchProgress& progress,
                    const IBatchWording& wording, unsigned jobs) {
    BatchTally tally;
    TfmMain window(view, store, rules);
    platform::CommitGroup group;
    std::size_t index = 0;
    OrderedPool<BatchItem, ItemDone>::Run(
        jobs, [&] { return plan.Next(); },
        [&](BatchItem& item) { return WorkOn(item, store, rules, direction, password, wording); },
        [&](BatchItem& item, ItemDone& done, std::int32_t commitCode) {
            progress.Starting(index++, plan.Ended() ? plan.Found() : 0, item.source);
            if (commitCode == platform::TargetWrittenByGroup) {
                // Another path of this run names the same file, which holds that one's output.
                done.shown.clear();
                done.shown.push_back(
                    {ShownAs::Line,
                     wording.Line({BatchEvent::OutputOfEarlier, item.source, item.output, {}, {}}),
                     {}});
                done.outcome = ItemOutcome::Failed;
            } else if (commitCode != 0 && !done.shown.empty() &&
                       done.shown.back().as == ShownAs::Line) {
                // The last line said the output was written: it was not.
                done.shown.pop_back();
            }
            for (const Shown& shown : done.shown) {
                switch (shown.as) {
                case ShownAs::Line:
                    view.AppendOutputLine(shown.line);
                    break;
                case ShownAs::Note:
                    view.ShowNote(shown.note);
                    break;
                case ShownAs::Warning:
                    view.ShowWarning(shown.note, shown.line);
                    break;
                }
            }
            if (commitCode != 0 && commitCode != platform::TargetWrittenByGroup) {
                window.WriteFailed(item.output, commitCode);
                done.outcome = ItemOutcome::Failed;
            }
            ++(done.outcome == ItemOutcome::Written   ? tally.written
               : done.outcome == ItemOutcome::Skipped ? tally.skipped
                                                      : tally.failed);
            progress.Finished();
        },
        &group);
    return tally;
}

} // namespace cryptbf
