#include "platform/file_io.h"

#include "file_replace.h"

#include <new>
#include <string>

namespace cryptbf::platform {

void SetFileStepHook(FileStepHook hook) {
    windows::StepHook() = std::move(hook);
}

std::int32_t ReadWholeFile(std::string_view path, std::string& content) {
    windows::FileHandle file;
    std::uint64_t size = 0;
    if (const std::int32_t code = windows::OpenForRead(path, file, size); code != 0) {
        return code;
    }
    std::string text;
    if (size > text.max_size()) {
        return ERROR_FILE_TOO_LARGE;
    }
    try {
        text.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::size_t done = 0;
    if (const std::int32_t code = windows::ReadInto(file.Get(), text.data(), text.size(), done);
        code != 0) {
        return code;
    }
    text.resize(done); // the file shrank after its size was taken: keep what was there
    content.swap(text);
    return 0;
}

std::int32_t ReplaceWholeFile(std::string_view path, std::string_view content) {
    windows::Replacement replacement;
    if (const std::int32_t code = replacement.Open(path); code != 0) {
        return code;
    }
    if (const std::int32_t code = replacement.Write(content); code != 0) {
        return code;
    }
    return replacement.Commit();
}

std::int32_t CheckReplaceable(std::string_view path) {
    // Dropped uncommitted: the target is untouched and the new file is gone.
    windows::Replacement replacement;
    return replacement.Open(path);
}

void ReportFileSizeLimitAsWriteError() {
    // No signal for it on Windows: such a write fails by itself.
}

} // namespace cryptbf::platform
