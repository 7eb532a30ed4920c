#include "app/taken_file.h"

#include "app/batch_run.h"
#include "container/protected_file.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace cryptbf {

namespace {

namespace fs = std::filesystem;

bool BeginsWithSignature(std::string_view path) {
    const fs::path file(std::u8string(path.begin(), path.end()));
    std::error_code error;
    // With the error_code overload, a missing or unreachable path counts as unsigned instead of
    // throwing.
    if (!fs::is_regular_file(file, error)) {
        return false;
    }
    std::ifstream stream(file, std::ios::binary);
    std::array<char, CipherSignature.size()> head{};
    stream.read(head.data(), head.size());
    std::string ignored;
    // Passes on just the bytes read, so a short or unopenable file is not padded with zeros.
    return StripSignature(std::string_view(head.data(), static_cast<std::size_t>(stream.gcount())),
                          ignored);
}

} // namespace

BoxPaths PathsForTakenFile(std::string_view path) {
    BoxPaths paths =
        BeginsWithSignature(path)
            ? BoxPaths{OutputPathFor(BatchDirection::Decrypt, path), std::string(path)}
            : BoxPaths{std::string(path), OutputPathFor(BatchDirection::Encrypt, path)};
    // A text file named NAME.Key, a protected NAME.ini: the rule names the file itself, and a
    // press would seal or open it onto itself. The other box is left for the user to fill.
    if (paths.source == paths.protectedFile) {
        (BeginsWithSignature(path) ? paths.source : paths.protectedFile).clear();
    }
    return paths;
}

} // namespace cryptbf
