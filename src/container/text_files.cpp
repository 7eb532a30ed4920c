/*
 * Each bool function calls its code-returning twin, which passes path and text unchanged to the
 * platform layer.
 */
#include "container/text_files.h"

#include "platform/file_io.h"

namespace cryptbf {

bool ReadTextFile(std::string_view path, std::string& text) {
    return LoadTextFile(path, text) == 0;
}

std::int32_t LoadTextFile(std::string_view path, std::string& text) {
    return platform::ReadWholeFile(path, text);
}

bool WriteTextFile(std::string_view path, std::string_view text) {
    // Any nonzero code becomes false and is dropped; call SaveTextFile to report the reason.
    return SaveTextFile(path, text) == 0;
}

std::int32_t SaveTextFile(std::string_view path, std::string_view text) {
    return platform::ReplaceWholeFile(path, text);
}

} // namespace cryptbf
