#include "platform/file_io.h"

#include "file_replace.h"
#include "platform/windows/wide_text.h"
#include "writer_lock.h"

#include <new>
#include <optional>
#include <string>

namespace cryptbf::platform {

void SetFileStepHook(FileStepHook hook) {
    windows::StepHook() = std::move(hook);
}

std::int32_t ReadWholeFile(std::string_view path, std::string& content) {
    windows::ReadSource source;
    if (const std::int32_t code = windows::OpenForRead(path, source); code != 0) {
        return code;
    }
    std::string text;
    if (source.size > text.max_size()) {
        return ERROR_FILE_TOO_LARGE;
    }
    try {
        text.resize(static_cast<std::size_t>(source.size));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (source.stream) {
        source.stream->CopyOut(0, text.data(), text.size());
        content.swap(text);
        return 0;
    }
    std::size_t done = 0;
    if (const std::int32_t code =
            windows::ReadInto(source.file.Get(), text.data(), text.size(), done);
        code != 0) {
        return code;
    }
    if (const std::int32_t code = windows::CheckUnchanged(source, done); code != 0) {
        return code;
    }
    content.swap(text);
    return 0;
}

std::int32_t ReplaceWholeFile(std::string_view path, std::string_view content) {
    std::optional<windows::Replacement> replacement;
    // Another writer's replace may leave the name without a file for a moment.
    if (const std::int32_t code = windows::OpenWhileReplaced(windows::Widen(path),
                                                             [&] {
                                                                 replacement.emplace();
                                                                 return replacement->Open(path);
                                                             });
        code != 0) {
        return code;
    }
    if (const std::int32_t code = replacement->Write(content); code != 0) {
        return code;
    }
    return replacement->Commit();
}

std::int32_t CheckReplaceable(std::string_view path) {
    // Dropped uncommitted: the target is untouched and the new file is gone.
    std::optional<windows::Replacement> replacement;
    return windows::OpenWhileReplaced(windows::Widen(path), [&] {
        replacement.emplace();
        return replacement->Open(path);
    });
}

bool NamesADevice(std::string_view path) {
    // The running system's own rule, which has changed between versions: the full path of such
    // a name is the device's, "\\.\NUL".
    const std::wstring wide = windows::Widen(path);
    std::wstring full(MAX_PATH, L'\0');
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    return length >= 4 && length < full.size() && full.compare(0, 4, L"\\\\.\\") == 0 &&
           !wide.starts_with(L"\\\\");
}

bool IsLinkedFolder(std::string_view path) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(windows::Widen(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return false;
    }
    // The reparse tag: links and junctions stand for another folder; other tags (a cloud file's,
    // deduplicated data) hold the folder's own content. Wine tells no tag for a Linux link.
    const DWORD tag = found.dwReserved0;
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT || tag == 0;
}

std::string AsTheSystemNamesIt(std::string_view path) {
    const auto nameStart = path.find_last_of("\\/:");
    const std::size_t start = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    const std::string_view name = path.substr(start);
    if (name.find_first_not_of('.') == std::string_view::npos) {
        return std::string(path); // ".", "..": the folders themselves
    }
    const auto last = name.find_last_not_of(". ");
    return std::string(path.substr(0, last == std::string_view::npos ? start : start + last + 1));
}

bool HeldByAnotherProcess(std::int32_t code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

void ReportFileSizeLimitAsWriteError() {
    // No signal for it on Windows: such a write fails by itself.
}

} // namespace cryptbf::platform
