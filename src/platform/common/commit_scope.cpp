#include "platform/commit_group.h"

namespace cryptbf::platform {
namespace {

thread_local CommitGroup::Scope* CurrentScope = nullptr;

} // namespace

CommitGroup::Scope::Scope(CommitGroup& group, std::size_t ticket)
    : m_group(group), m_ticket(ticket), m_outer(CurrentScope) {
    CurrentScope = this;
}

CommitGroup::Scope::~Scope() {
    CurrentScope = m_outer;
}

CommitGroup::Scope* CommitGroup::Current() noexcept {
    return CurrentScope;
}

} // namespace cryptbf::platform
