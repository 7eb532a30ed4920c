// The machine hive on POSIX systems: the one key the system reads there, whose MachineGuid is
// the machine identifier file's first line, as it stands.
#include "platform/common/machine_id_file.h"
#include "platform/common/machine_id_key.h"
#include "registry_impl.h"

#include <cstdlib>
#include <optional>

namespace cryptbf::platform {
namespace {

const char* ChosenFile() {
    const char* chosen = std::getenv("CRYPTBF_MACHINE_ID_FILE");
    return chosen != nullptr && *chosen != '\0' ? chosen : nullptr;
}

// systemd's file first; the D-Bus copy on machines without systemd.
constexpr const char* SystemFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};

std::optional<std::string> ReadMachineIdentifier() {
    using detail::MachineIdentifierFromFile;
    if (const char* chosen = ChosenFile()) {
        return MachineIdentifierFromFile(chosen);
    }
    for (const char* file : SystemFiles) {
        if (auto line = MachineIdentifierFromFile(file)) {
            return line;
        }
    }
    return std::nullopt;
}

} // namespace

std::string MachineIdentifierPlace() {
    if (const char* chosen = ChosenFile()) {
        return chosen;
    }
    return std::string(SystemFiles[0]) + ", " + SystemFiles[1];
}

std::unique_ptr<RegistryKey::Impl> OpenMachineKey(std::string_view path) {
    return OpenMachineIdentifierKey(path, ReadMachineIdentifier);
}

} // namespace cryptbf::platform
