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

namespace {

using Taken = std::vector<HeldReplaces<posix::Replacement>::Held>;

// The renames of one commit, and the folders to flush after them.
class Placing final {
public:
    Placing(Taken& taken, std::vector<CommitGroup::Outcome>& outcomes, FileIdentitySet& placed)
        : m_taken(taken), m_outcomes(outcomes), m_placed(placed) {}

    // A target that exists is one file, told by its identity: those go at once, but for a second
    // name of one file, or one the group put in place before (refused). A target not there yet
    // may be another's other name (a file system that ignores letter case): those go one by one,
    // looked at again just before.
    void Sort() {
        FileIdentitySet targets;
        for (std::size_t i = 0; i < m_taken.size(); ++i) {
            if (m_outcomes[i].code != 0) {
                continue;
            }
            const auto target = Replacement(i).TargetIdentity();
            if (!target) {
                m_oneByOne.push_back(i);
            } else if (m_placed.Contains(*target) || !targets.Insert(*target)) {
                Refuse(i);
            } else {
                m_atOnce.push_back(i);
            }
        }
    }

    void AtOnce() {
        std::vector<FileIdentity> identities;
        for (const std::size_t i : m_atOnce) {
            identities.push_back(Replacement(i).NewFileIdentity());
        }
        ForEachAtOnce(m_atOnce.size(), [&](std::size_t k) {
            m_outcomes[m_atOnce[k]].code = Replacement(m_atOnce[k]).PutInPlace();
        });
        for (std::size_t k = 0; k < m_atOnce.size(); ++k) {
            if (m_outcomes[m_atOnce[k]].code == 0) {
                Placed(m_atOnce[k], identities[k]);
            }
        }
    }

    void OneByOne() {
        for (const std::size_t i : m_oneByOne) {
            if (const auto target = Replacement(i).TargetIdentity();
                target && m_placed.Contains(*target)) {
                Refuse(i);
                continue;
            }
            const FileIdentity identity = Replacement(i).NewFileIdentity();
            if (m_outcomes[i].code = Replacement(i).PutInPlace(); m_outcomes[i].code == 0) {
                Placed(i, identity);
            }
        }
    }

    // Makes the renames durable. A failure is not reported: the targets already hold their new
    // content. The descriptors are the held replaces', still open.
    void FlushFolders() const {
        for (const auto& folder : m_folders) {
            const int descriptor = folder.second;
            static_cast<void>(
                posix::Step(FileStep::SyncFolder, [descriptor] { return ::fsync(descriptor); }));
        }
    }

private:
    posix::Replacement& Replacement(std::size_t i) { return m_taken[i].replacement; }

    void Refuse(std::size_t i) {
        Replacement(i).LeaveTarget();
        m_outcomes[i].code = TargetWrittenByGroup;
    }

    void Placed(std::size_t i, const FileIdentity& identity) {
        m_placed.Insert(identity);
        const int descriptor = Replacement(i).Folder();
        struct stat folder {};
        if (::fstat(descriptor, &folder) != 0) {
            return;
        }
        const FileIdentity folderIdentity{static_cast<std::uint64_t>(folder.st_dev),
                                          static_cast<std::uint64_t>(folder.st_ino)};
        if (std::none_of(m_folders.begin(), m_folders.end(),
                         [&](const auto& seen) { return seen.first == folderIdentity; })) {
            m_folders.emplace_back(folderIdentity, descriptor);
        }
    }

    Taken& m_taken;
    std::vector<CommitGroup::Outcome>& m_outcomes;
    FileIdentitySet& m_placed;
    std::vector<std::size_t> m_atOnce;
    std::vector<std::size_t> m_oneByOne;
    std::vector<std::pair<FileIdentity, int>> m_folders;
};

} // namespace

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
    Placing placing(taken, outcomes, held.Placed());
    placing.Sort();
    placing.AtOnce();
    placing.OneByOne();
    placing.FlushFolders();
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
