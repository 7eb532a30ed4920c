#include "platform/commit_group.h"

#include "file_replace.h"
#include "platform/file_identity.h"

#include <mutex>

namespace cryptbf::platform {
namespace {

// Nothing is held here; a caller that asks may hold this much work between its commits.
constexpr std::size_t MostHeld = 256;

} // namespace

struct CommitGroup::State {
    // One replace at a time: each checks its target against all that were put in place before.
    std::mutex committing;
    FileIdentitySet placed;
};

CommitGroup::CommitGroup() : m_state(std::make_unique<State>()) {}

CommitGroup::~CommitGroup() = default;

std::size_t CommitGroup::Held() const {
    return 0;
}

std::size_t CommitGroup::Capacity() const noexcept {
    return MostHeld;
}

std::vector<CommitGroup::Outcome> CommitGroup::Commit() {
    return {};
}

namespace windows {

std::int32_t ReplaceInCurrentGroup(const std::wstring& target,
                                   const std::function<std::int32_t()>& replace) {
    CommitGroup::Scope* const scope = CommitGroup::Current();
    if (scope == nullptr) {
        return replace();
    }
    CommitGroup::State& state = scope->Group().Inner();
    const std::lock_guard guard(state.committing);
    if (const auto identity = FileIdentityAt(target);
        identity && state.placed.Contains(*identity)) {
        return TargetWrittenByGroup;
    }
    const std::int32_t code = replace();
    if (code == 0) {
        if (const auto identity = FileIdentityAt(target)) {
            state.placed.Insert(*identity);
        }
    }
    return code;
}

} // namespace windows
} // namespace cryptbf::platform
