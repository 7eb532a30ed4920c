#include "platform/common/machine_id_key.h"

#include "platform/case_compare.h"
#include "platform/registry_paths.h"

#include <utility>

namespace cryptbf::platform {
namespace {

constexpr std::string_view CryptographyKey{SubKeyPath(MachineIdentifierKeyPath)};
constexpr std::string_view MachineGuid{MachineIdentifierValueName};

class MachineIdentifierKey final : public RegistryKey::Impl {
public:
    explicit MachineIdentifierKey(MachineIdentifierSource source) : m_source(std::move(source)) {}

    std::optional<RegistryValueInfo> QueryValue(std::string_view name) const override {
        std::string data;
        if (!ReadValue(name, data)) {
            return std::nullopt;
        }
        // The size counts the terminating NUL that ReadValue appends: a 36-character identifier is
        // reported as 37 bytes.
        return RegistryValueInfo{RegistryType::String, data.size()};
    }

    bool ReadValue(std::string_view name, std::string& data) const override {
        // Cleared before any check, so a failed read leaves no stale bytes with the caller.
        data.clear();
        if (!EqualIgnoringCase(name, MachineGuid)) {
            return false;
        }
        auto identifier = m_source();
        if (!identifier) {
            return false;
        }
        // Stored as a registry string is: with its terminating NUL.
        data = std::move(*identifier);
        data.push_back('\0');
        return true;
    }

    bool WriteValue(std::string_view, RegistryType, std::string_view) override { return false; }
    DeletionResult DeleteValue(std::string_view, UserStoreFailure&) override {
        return DeletionResult::Refused;
    }

private:
    MachineIdentifierSource m_source;
};

} // namespace

std::unique_ptr<RegistryKey::Impl> OpenMachineIdentifierKey(std::string_view path,
                                                            MachineIdentifierSource source) {
    const auto names = SplitKeyPath(path);
    // Splitting and rejoining drops leading, trailing and doubled backslashes, so such spellings
    // of the path still match.
    if (!EqualIgnoringCase(JoinKeyPath(names, names.size()), CryptographyKey)) {
        return nullptr;
    }
    return std::make_unique<MachineIdentifierKey>(std::move(source));
}

} // namespace cryptbf::platform
