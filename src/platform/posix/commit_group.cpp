#include "platform/commit_group.h"

#include "file_replace.h"
#include "platform/file_identity.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace cryptbf::platform {
namespace {

// Enough for the flushes of a group to reach the disk together; more would only hold more open.
constexpr std::size_t MostHeld = 256;
// Descriptors kept for everything else the process opens meanwhile.
constexpr rlim_t OtherDescriptors = 64;
// Flushes running at once.
constexpr std::size_t Flushers = 16;
// A held replace keeps its new file and its folder open; a link to a missing target one more.
constexpr rlim_t DescriptorsPerHeld = 3;

struct HeldReplace {
    std::size_t ticket;
    posix::Replacement replacement;
};

} // namespace

struct CommitGroup::State {
    mutable std::mutex lock;
    std::vector<HeldReplace> held;
    // One commit at a time: each checks its targets against all that were put in place before.
    std::mutex committing;
    FileIdentitySet placed;
};

CommitGroup::CommitGroup() : m_state(std::make_unique<State>()) {}

CommitGroup::~CommitGroup() = default;

std::size_t CommitGroup::Held() const {
    const std::lock_guard guard(m_state->lock);
    return m_state->held.size();
}

std::size_t CommitGroup::Capacity() const noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return MostHeld;
    }
    const rlim_t room = limit.rlim_cur > OtherDescriptors ? limit.rlim_cur - OtherDescriptors : 0;
    return std::clamp<std::size_t>(static_cast<std::size_t>(room / DescriptorsPerHeld), 1,
                                   MostHeld);
}

std::vector<CommitGroup::Outcome> CommitGroup::Commit() {
    State& state = *m_state;
    const std::lock_guard committing(state.committing);
    std::vector<HeldReplace> taken;
    {
        const std::lock_guard guard(state.lock);
        taken.swap(state.held);
    }
    std::vector<Outcome> outcomes;
    outcomes.reserve(taken.size());
    // Every flush first, several at once: the file system then takes them into one commit of
    // its journal, where one after the other each would wait for its own.
    for (const auto& held : taken) {
        outcomes.push_back({held.ticket, 0});
    }
    std::atomic<std::size_t> next = 0;
    const auto flush = [&] {
        for (std::size_t i; (i = next++) < taken.size();) {
            bool unsupported = false;
            outcomes[i].code = taken[i].replacement.Flush(unsupported);
        }
    };
    std::vector<std::thread> flushers;
    try {
        for (std::size_t i = 1; i < std::min(Flushers, taken.size()); ++i) {
            flushers.emplace_back(flush);
        }
    } catch (const std::system_error&) {
        // fewer threads: the flushes take longer
    }
    flush();
    for (auto& flusher : flushers) {
        flusher.join();
    }
    // Then each rename, and each folder's flush once its renames are all made.
    std::vector<std::pair<FileIdentity, int>> folders;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        auto& code = outcomes[i].code;
        if (code != 0) {
            continue;
        }
        posix::Replacement& replacement = taken[i].replacement;
        if (const auto target = replacement.TargetIdentity();
            target && state.placed.Contains(*target)) {
            replacement.LeaveTarget();
            code = TargetWrittenByGroup;
            continue;
        }
        const FileIdentity placed = replacement.NewFileIdentity();
        if (code = replacement.PutInPlace(); code != 0) {
            continue;
        }
        state.placed.Insert(placed);
        struct stat folder {};
        if (::fstat(replacement.Folder(), &folder) != 0) {
            continue;
        }
        const FileIdentity identity{static_cast<std::uint64_t>(folder.st_dev),
                                    static_cast<std::uint64_t>(folder.st_ino)};
        if (std::none_of(folders.begin(), folders.end(),
                         [&](const auto& seen) { return seen.first == identity; })) {
            folders.emplace_back(identity, replacement.Folder());
        }
    }
    // Makes the renames durable, a folder's all at once. A failure is not reported: the targets
    // already hold their new content. The descriptors are the held replaces', still open.
    for (const auto& folder : folders) {
        const int descriptor = folder.second;
        static_cast<void>(
            posix::Step(FileStep::SyncFolder, [descriptor] { return ::fsync(descriptor); }));
    }
    return outcomes;
}

namespace posix {

bool HoldInCurrentGroup(Replacement& replacement) {
    CommitGroup::Scope* const scope = CommitGroup::Current();
    if (scope == nullptr) {
        return false;
    }
    CommitGroup::State& state = scope->Group().Inner();
    {
        const std::lock_guard guard(state.lock);
        state.held.push_back({scope->Ticket(), std::move(replacement)});
    }
    scope->NoteHeld();
    return true;
}

} // namespace posix
} // namespace cryptbf::platform
