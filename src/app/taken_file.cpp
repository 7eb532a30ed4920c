/*
 * Sorts a path into the source or the protected box by the file's first bytes, then derives the
 * other box's path from it.
 */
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
    if (BeginsWithSignature(path)) {
        return {OutputPathFor(BatchDirection::Decrypt, path), std::string(path)};
    }
    return {std::string(path), OutputPathFor(BatchDirection::Encrypt, path)};
}

} // namespace cryptbf
