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
    // Every flush first, then the renames, and each folder's flush once its renames are made.
    std::vector<Outcome> outcomes;
    FlushAll(taken, outcomes, [](posix::Replacement& replacement) {
        bool unsupported = false;
        const int code = replacement.Flush(unsupported);
        // Here, where many run at once, rather than after the rename.
        replacement.SweepLeftovers();
        return code;
    });
    // A target that exists is one file, told by its identity: those go at once, but for a second
    // name of one file, or one the group put in place before (refused). A target not there yet may
    // be another's other name (a file system that ignores letter case): those go one by one,
    // looked at again just before.
    std::vector<std::size_t> atOnce;
    std::vector<std::size_t> oneByOne;
    FileIdentitySet targets;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (outcomes[i].code != 0) {
            continue;
        }
        posix::Replacement& replacement = taken[i].replacement;
        const auto target = replacement.TargetIdentity();
        if (!target) {
            oneByOne.push_back(i);
        } else if (held.Placed().Contains(*target) || !targets.Insert(*target)) {
            replacement.LeaveTarget();
            outcomes[i].code = TargetWrittenByGroup;
        } else {
            atOnce.push_back(i);
        }
    }
    std::vector<std::pair<FileIdentity, int>> folders;
    const auto placed = [&](std::size_t i, const FileIdentity& identity) {
        held.Placed().Insert(identity);
        const int descriptor = taken[i].replacement.Folder();
        struct stat folder {};
        if (::fstat(descriptor, &folder) != 0) {
            return;
        }
        const FileIdentity folderIdentity{static_cast<std::uint64_t>(folder.st_dev),
                                          static_cast<std::uint64_t>(folder.st_ino)};
        if (std::none_of(folders.begin(), folders.end(),
                         [&](const auto& seen) { return seen.first == folderIdentity; })) {
            folders.emplace_back(folderIdentity, descriptor);
        }
    };
    std::vector<FileIdentity> identities(taken.size());
    for (const std::size_t i : atOnce) {
        identities[i] = taken[i].replacement.NewFileIdentity();
    }
    ForEachAtOnce(atOnce.size(), [&](std::size_t k) {
        const std::size_t i = atOnce[k];
        outcomes[i].code = taken[i].replacement.PutInPlace();
    });
    for (const std::size_t i : atOnce) {
        if (outcomes[i].code == 0) {
            placed(i, identities[i]);
        }
    }
    for (const std::size_t i : oneByOne) {
        posix::Replacement& replacement = taken[i].replacement;
        if (const auto target = replacement.TargetIdentity();
            target && held.Placed().Contains(*target)) {
            replacement.LeaveTarget();
            outcomes[i].code = TargetWrittenByGroup;
            continue;
        }
        const FileIdentity identity = replacement.NewFileIdentity();
        if (outcomes[i].code = replacement.PutInPlace(); outcomes[i].code == 0) {
            placed(i, identity);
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
