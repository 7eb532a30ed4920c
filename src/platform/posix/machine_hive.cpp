// The machine hive on POSIX systems: the one key the system reads there, whose MachineGuid is
// the machine identifier file's first line, as it stands.
#include "platform/case_compare.h"
#include "platform/common/machine_id_file.h"
#include "platform/registry_paths.h"
#include "registry_impl.h"

#include <cstdlib>
#include <optional>

namespace cryptbf::platform {
namespace {

constexpr std::string_view CryptographyKey{SubKeyPath(MachineIdentifierKeyPath)};
constexpr std::string_view MachineGuid{MachineIdentifierValueName};

std::optional<std::string> ReadMachineIdentifier() {
    using detail::MachineIdentifierFromFile;
    if (const char* chosen = std::getenv("CRYPTBF_MACHINE_ID_FILE"); chosen && *chosen) {
        return MachineIdentifierFromFile(chosen);
    }
    // systemd's file first; the D-Bus copy on machines without systemd.
    if (auto line = MachineIdentifierFromFile("/etc/machine-id")) {
        return line;
    }
    return MachineIdentifierFromFile("/var/lib/dbus/machine-id");
}

class MachineKey final : public RegistryKey::Impl {
public:
    std::optional<RegistryValueInfo> QueryValue(std::string_view name) const override {
        std::string data;
        if (!ReadValue(name, data)) {
            return std::nullopt;
        }
        return RegistryValueInfo{RegistryType::String, data.size()};
    }

    bool ReadValue(std::string_view name, std::string& data) const override {
        data.clear();
        if (!EqualIgnoringCase(name, MachineGuid)) {
            return false;
        }
        auto identifier = ReadMachineIdentifier();
        if (!identifier) {
            return false;
        }
        // Stored as a registry string is: with its terminating NUL.
        data = std::move(*identifier);
        data.push_back('\0');
        return true;
    }

    bool WriteValue(std::string_view, RegistryType, std::string_view) override { return false; }
    bool DeleteValue(std::string_view) override { return false; }
};

} // namespace

std::unique_ptr<RegistryKey::Impl> OpenMachineKey(std::string_view path) {
    const auto names = SplitKeyPath(path);
    if (!EqualIgnoringCase(JoinKeyPath(names, names.size()), CryptographyKey)) {
        return nullptr;
    }
    return std::make_unique<MachineKey>();
}

} // namespace cryptbf::platform
