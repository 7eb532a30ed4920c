/*
 * Reads a single line in binary mode and accepts it only if text remains.
 */
#include "machine_id_file.h"

#include <fstream>

namespace cryptbf::platform::detail {

std::optional<std::string> MachineIdentifierFromFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    if (in.bad()) {
        return std::nullopt;
    }
    // Binary mode keeps the CR of a CRLF line end, since getline removes only the LF.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.empty()) {
        return std::nullopt;
    }
    return line;
}

} // namespace cryptbf::platform::detail
