#include "platform/commit_group.h"

#include "file_replace.h"
#include "platform/common/held_replaces.h"
#include "platform/file_identity.h"

namespace cryptbf::platform {
namespace {

// Enough for the flushes of a group to reach the disk together.
constexpr std::size_t MostHeld = 256;

} // namespace

struct CommitGroup::State {
    HeldReplaces<windows::Replacement> held;
};

CommitGroup::CommitGroup() : m_state(std::make_unique<State>()) {}

CommitGroup::~CommitGroup() = default;

std::size_t CommitGroup::Held() const {
    return m_state->held.Size();
}

std::size_t CommitGroup::Capacity() const noexcept {
    return MostHeld;
}

std::vector<CommitGroup::Outcome> CommitGroup::Commit() {
    HeldReplaces<windows::Replacement>& held = m_state->held;
    const std::lock_guard committing(held.Committing());
    auto taken = held.Take();
    // Every flush first, then each replace.
    std::vector<Outcome> outcomes;
    FlushAll(taken, outcomes, [](windows::Replacement& replacement) {
        const std::int32_t code = replacement.Flush();
        // Here, where many run at once, rather than after the replace.
        replacement.SweepLeftovers();
        return code;
    });
    for (std::size_t i = 0; i < taken.size(); ++i) {
        auto& code = outcomes[i].code;
        if (code != 0) {
            continue;
        }
        const std::wstring& target = taken[i].replacement.Target();
        if (const auto identity = windows::FileIdentityAt(target);
            identity && held.Placed().Contains(*identity)) {
            code = TargetWrittenByGroup;
            continue;
        }
        if (code = taken[i].replacement.PutInPlace(); code != 0) {
            continue;
        }
        if (const auto identity = windows::FileIdentityAt(target)) {
            held.Placed().Insert(*identity);
        }
    }
    return outcomes;
}

namespace windows {

bool HoldInCurrentGroup(Replacement& replacement) {
    CommitGroup::Scope* const scope = CommitGroup::Current();
    if (scope == nullptr) {
        return false;
    }
    scope->Group().Inner().held.Hold(scope->Ticket(), replacement);
    scope->NoteHeld();
    return true;
}

} // namespace windows
} // namespace cryptbf::platform
