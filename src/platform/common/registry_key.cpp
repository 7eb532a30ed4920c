#include "platform/common/registry_key.h"

#include <utility>

namespace cryptbf::platform {

// Empty names are skipped: "\A\\B\" gives "A" and "B", and a path of backslashes alone gives an
// empty list.
std::vector<std::string> SplitKeyPath(std::string_view path) {
    std::vector<std::string> names;
    while (!path.empty()) {
        const auto end = path.find('\\');
        const auto name = path.substr(0, end);
        if (!name.empty()) {
            names.emplace_back(name);
        }
        if (end == std::string_view::npos) {
            break;
        }
        path.remove_prefix(end + 1);
    }
    return names;
}

// Joins the first count names, so a smaller count gives a parent path: A, B, C with 2 gives "A\B".
// A count past the end joins them all.
std::string JoinKeyPath(const std::vector<std::string>& names, std::size_t count) {
    std::string joined;
    for (std::size_t i = 0; i < count && i < names.size(); ++i) {
        if (i != 0) {
            joined += '\\';
        }
        joined += names[i];
    }
    return joined;
}

RegistryKey::RegistryKey() noexcept = default;
RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) noexcept : m_impl(std::move(impl)) {}
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&& other) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept = default;

std::optional<RegistryValueInfo> RegistryKey::QueryValue(std::string_view name) const {
    if (!m_impl) {
        return std::nullopt;
    }
    return m_impl->QueryValue(name);
}

bool RegistryKey::ReadValue(std::string_view name, std::string& data) const {
    if (!m_impl) {
        // Matches a failed read on an open key, where data is emptied too.
        data.clear();
        return false;
    }
    return m_impl->ReadValue(name, data);
}

bool RegistryKey::WriteValue(std::string_view name, RegistryType type, std::string_view data) {
    return m_impl && m_impl->WriteValue(name, type, data);
}

DeletionResult RegistryKey::DeleteValue(std::string_view name, UserStoreFailure& refusal) {
    refusal = {};
    return m_impl ? m_impl->DeleteValue(name, refusal) : DeletionResult::Refused;
}

void RegistryKey::Close() noexcept {
    m_impl.reset();
}

} // namespace cryptbf::platform
