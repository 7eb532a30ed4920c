#include "platform/file_io.h"

#include "file_replace.h"

#include <algorithm>
#include <csignal>
#include <new>
#include <string>

namespace cryptbf::platform {

void SetFileStepHook(FileStepHook hook) {
    posix::StepHook() = std::move(hook);
}

std::int32_t ReadWholeFile(std::string_view path, std::string& content) {
    posix::ReadSource source;
    if (const int code = posix::OpenSource(path, source); code != 0) {
        return code;
    }
    std::string text;
    const auto size = posix::SourceSize(source);
    if (size > text.max_size()) {
        return EFBIG;
    }
    try {
        text.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    if (source.stream) {
        source.stream->CopyOut(0, text.data(), text.size());
        content.swap(text);
        return 0;
    }
    std::size_t done = 0;
    if (const int code = posix::ReadInto(source.file.Get(), text.data(), text.size(), done);
        code != 0) {
        return code;
    }
    if (const int code = posix::CheckUnchanged(source, done); code != 0) {
        return code;
    }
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

std::int32_t CheckReplaceable(std::string_view path) {
    int code = 0;
    for (const auto kind : {posix::TemporaryKind::Unnamed, posix::TemporaryKind::Named}) {
        // Dropped uncommitted: the target is untouched and the new file is gone.
        posix::Replacement replacement;
        bool unsupported = false;
        code = replacement.Open(path, kind, unsupported);
        if (!unsupported) {
            break;
        }
    }
    return code;
}

bool NamesADevice(std::string_view) {
    return false;
}

bool IsLinkedFolder(std::string_view path) {
    struct stat info {};
    return ::lstat(std::string(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string AsTheSystemNamesIt(std::string_view path) {
    return std::string(path);
}

bool HeldByAnotherProcess(std::int32_t) {
    return false;
}

void ReportFileSizeLimitAsWriteError() {
    // The write past the limit then fails with EFBIG, and the replace keeps the old target.
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
}

} // namespace cryptbf::platform
