#include "platform/commit_group.h"

#include "file_replace.h"
#include "platform/common/held_replaces.h"
#include "platform/file_identity.h"

#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cryptbf::platform {
namespace {

// Enough for the flushes of a group to reach the disk together; more would only hold more open.
constexpr std::size_t MostHeld = 256;
// Descriptors kept for everything else the process opens meanwhile.
constexpr rlim_t OtherDescriptors = 64;
// A held replace keeps its new file and its folder open; a link to a missing target one more.
constexpr rlim_t DescriptorsPerHeld = 3;

} // namespace

struct CommitGroup::State {
    HeldReplaces<posix::Replacement> held;
};

CommitGroup::CommitGroup() : m_state(std::make_unique<State>()) {}

CommitGroup::~CommitGroup() = default;

std::size_t CommitGroup::Held() const {
    return m_state->held.Size();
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
    HeldReplaces<posix::Replacement>& held = m_state->held;
    const std::lock_guard committing(held.Committing());
    auto taken = held.Take();
    // Every flush first, then each rename, and each folder's flush once its renames are made.
    std::vector<Outcome> outcomes;
    FlushAll(taken, outcomes, [](posix::Replacement& replacement) {
        bool unsupported = false;
        return replacement.Flush(unsupported);
    });
    std::vector<std::pair<FileIdentity, int>> folders;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        auto& code = outcomes[i].code;
        if (code != 0) {
            continue;
        }
        posix::Replacement& replacement = taken[i].replacement;
        if (const auto target = replacement.TargetIdentity();
            target && held.Placed().Contains(*target)) {
            replacement.LeaveTarget();
            code = TargetWrittenByGroup;
            continue;
        }
        const FileIdentity placed = replacement.NewFileIdentity();
        if (code = replacement.PutInPlace(); code != 0) {
            continue;
        }
        held.Placed().Insert(placed);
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
    // Makes the renames durable. A failure is not reported: the targets already hold their new
    // content. The descriptors are the held replaces', still open.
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
    scope->Group().Inner().held.Hold(scope->Ticket(), replacement);
    scope->NoteHeld();
    return true;
}

} // namespace posix
} // namespace cryptbf::platform
