// What every backend of platform/registry.h shares (internal to them): the open key behind
// RegistryKey, which each system's hives implement, and key paths taken apart.
#pragma once

#include "platform/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cryptbf::platform {

class RegistryKey::Impl {
public:
    virtual ~Impl() = default;

    virtual std::optional<RegistryValueInfo> QueryValue(std::string_view name) const = 0;
    virtual bool ReadValue(std::string_view name, std::string& data) const = 0;
    virtual bool WriteValue(std::string_view name, RegistryType type, std::string_view data) = 0;
    virtual DeletionResult DeleteValue(std::string_view name, UserStoreFailure& refusal) = 0;

protected:
    Impl() = default;
    Impl(const Impl&) = default;
    Impl& operator=(const Impl&) = default;
};

// The names of a key path from the root down, without empty names: "\Software\\A\" gives
// {"Software", "A"}, as the registry reads it.
std::vector<std::string> SplitKeyPath(std::string_view path);
// The names joined with backslashes and no leading one: the form a key is stored under.
std::string JoinKeyPath(const std::vector<std::string>& names, std::size_t count);

} // namespace cryptbf::platform
