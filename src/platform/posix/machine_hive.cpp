// The machine hive on POSIX systems: the one key the system reads there, whose MachineGuid is
// the machine identifier file's first line, as it stands.
#include "platform/common/machine_id_file.h"
#include "platform/common/machine_id_key.h"
#include "registry_impl.h"

#include <cstdlib>
#include <optional>

namespace cryptbf::platform {
namespace {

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

} // namespace

std::unique_ptr<RegistryKey::Impl> OpenMachineKey(std::string_view path) {
    return OpenMachineIdentifierKey(path, ReadMachineIdentifier);
}

} // namespace cryptbf::platform
