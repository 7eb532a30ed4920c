// Whole-file access: read a file into memory, replace a file with new content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cryptbf::platform {

// Reads the whole file at path (UTF-8) into content. Returns 0, or the system error code of the
// step that failed; content is then left as it was. A file that shrinks while it is read yields
// the bytes that were still there.
std::int32_t ReadWholeFile(std::string_view path, std::string& content);

// Makes the file at path hold exactly content. The bytes go into a new file in the same folder,
// flushed to disk, which then replaces the target in one step: on any failure the target keeps
// its former content and no temporary file remains. An existing target keeps its permissions
// (and owner where the process may set it); a symbolic link keeps pointing at the file it names,
// which receives the content. Returns 0 or the system error code of the failed step.
std::int32_t ReplaceWholeFile(std::string_view path, std::string_view content);

} // namespace cryptbf::platform
