#include "platform/file_io.h"

#include "file_replace.h"

#include <algorithm>
#include <new>
#include <string>

namespace cryptbf::platform {

void SetFileStepHook(FileStepHook hook) {
    posix::StepHook() = std::move(hook);
}

std::int32_t ReadWholeFile(std::string_view path, std::string& content) {
    posix::FileDescriptor file;
    struct stat info {};
    if (const int code = posix::OpenForRead(path, file, info); code != 0) {
        return code;
    }
    std::string text;
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    if (size > text.max_size()) {
        return EFBIG;
    }
    try {
        text.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    std::size_t done = 0;
    if (const int code = posix::ReadInto(file.Get(), text.data(), text.size(), done); code != 0) {
        return code;
    }
    text.resize(done); // the file shrank after its size was taken: keep what was there
    content.swap(text);
    return 0;
}

std::int32_t ReplaceWholeFile(std::string_view path, std::string_view content) {
    // Each kind of temporary file is tried whole: with the content in memory, a kind this system
    // lacks costs only a second attempt with the other.
    int code = 0;
    for (const auto kind : {posix::TemporaryKind::Unnamed, posix::TemporaryKind::Named}) {
        posix::Replacement replacement;
        bool unsupported = false;
        code = replacement.Open(path, kind, unsupported);
        if (code == 0) {
            code = replacement.Write(content);
        }
        if (code == 0) {
            code = replacement.Commit(unsupported);
        }
        if (code == 0 || !unsupported) {
            return code;
        }
    }
    return code;
}

} // namespace cryptbf::platform
