#include "file_replace.h"

#include "platform/windows/wide_text.h"

#include <algorithm>
#include <random>

namespace cryptbf::platform::windows {
namespace {

// One ReadFile or WriteFile call moves at most this much (its count is a DWORD); the loop carries
// on with the rest.
constexpr std::size_t MaxChunk = std::size_t{1} << 30;

// The wide path for the W functions. A path with a NUL byte inside would name another file.
bool ToSystemPath(std::string_view path, std::wstring& systemPath) {
    if (path.find('\0') != std::string_view::npos) {
        return false;
    }
    systemPath = Widen(path);
    return true;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Everything up to and including the last separator (or a drive's colon): the folder part, to
// which a new name is appended. Empty for a bare name, the current folder.
std::wstring FolderPrefix(const std::wstring& path) {
    const auto end = path.find_last_of(L"\\/:");
    return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

// The full path of a relative one, against the current folder as it is now. Wine's ReplaceFileW
// refuses relative paths (the file being replaced is not found), and the new file and the target
// must name the same folder whatever happens to the current folder meanwhile.
std::int32_t MakeAbsolute(std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return LastError();
        }
        if (length < full.size()) {
            full.resize(length);
            path = std::move(full);
            return 0;
        }
        full.resize(length);
    }
}

std::int32_t WriteAll(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        const auto wanted = static_cast<DWORD>(std::min(content.size(), MaxChunk));
        DWORD put = 0;
        if (!Step(FileStep::Write, FALSE,
                  [&] { return WriteFile(file, content.data(), wanted, &put, nullptr); })) {
            return LastError();
        }
        if (put == 0) {
            return ERROR_WRITE_FAULT; // no progress and no error: never loop forever
        }
        content.remove_prefix(put);
    }
    return 0;
}

// The file a symbolic link (or a chain of them) at path finally names, so that the content goes
// through the link instead of replacing it. A missing target is a new file at path itself.
std::int32_t ResolveLinks(std::wstring& path) {
    const FileHandle file(Step(FileStep::ResolveTarget, INVALID_HANDLE_VALUE, [&] {
        return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }));
    if (!file.IsOpen()) {
        const std::int32_t code = LastError();
        // Missing: a new file. Anything else is reported by the steps that follow.
        return code == ERROR_FILE_NOT_FOUND ? 0 : code;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return 0;
    }
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(
            file.Get(), final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            return LastError();
        }
        if (length < final.size()) {
            final.resize(length);
            path = std::move(final);
            return 0;
        }
        final.resize(length);
    }
}

std::wstring TemporaryName(const std::wstring& targetName) {
    static constexpr wchar_t Hex[] = L"0123456789abcdef";
    std::random_device random;
    std::wstring name = L".";
    name.append(targetName.substr(0, 64)); // short enough for any file system's name limit
    name.append(L".");
    for (int i = 0; i < 3; ++i) {
        auto bits = random();
        for (int digit = 0; digit < 4; ++digit, bits >>= 4) {
            name.push_back(Hex[bits & 0xFU]);
        }
    }
    name.append(L".tmp");
    return name;
}

// A new file beside the target, deleted again unless Release() was called.
class TemporaryFile final {
public:
    TemporaryFile() = default;
    ~TemporaryFile() {
        m_file.Close();
        if (!m_path.empty()) {
            DeleteFileW(m_path.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates a file of a free name in folder; 0 or the system error code.
    std::int32_t Create(const std::wstring& folder, const std::wstring& targetName) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::wstring path = folder + TemporaryName(targetName);
            m_file.Reset(Step(FileStep::CreateNamed, INVALID_HANDLE_VALUE, [&] {
                // No sharing: nobody sees the content until it is complete and in place.
                return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            }));
            if (m_file.IsOpen()) {
                m_path = std::move(path);
                return 0;
            }
            if (const std::int32_t code = LastError(); code != ERROR_FILE_EXISTS) {
                return code;
            }
        }
        return ERROR_FILE_EXISTS;
    }

    HANDLE Handle() const noexcept { return m_file.Get(); }
    const std::wstring& Path() const noexcept { return m_path; }
    void CloseHandle() noexcept { m_file.Close(); }
    void Release() noexcept { m_path.clear(); }

private:
    FileHandle m_file;
    std::wstring m_path;
};

// A target that exists must be a file this process may write, as it would be for an in-place
// write: a folder or a read-only file stays as it is.
std::int32_t CheckTarget(const std::wstring& target, bool& exists) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const std::int32_t code = LastError();
        exists = false;
        return code == ERROR_FILE_NOT_FOUND ? 0 : code;
    }
    exists = true;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    // A target that another handle holds without letting others write or delete it stays as it
    // is. Asked here rather than left to ReplaceFileW, which (under Wine) leaves a file of its own
    // behind when it finds that out itself.
    const FileHandle probe(CreateFileW(target.c_str(), GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return probe.IsOpen() ? 0 : LastError();
}

} // namespace

FileStepHook& StepHook() {
    static FileStepHook hook;
    return hook;
}

std::int32_t OpenForRead(std::string_view path, FileHandle& file, std::uint64_t& size) {
    std::wstring systemPath;
    if (!ToSystemPath(path, systemPath)) {
        return ERROR_INVALID_NAME;
    }
    // Others stay free to read, write, rename and delete the file while it is read. Without
    // FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
    file.Reset(Step(FileStep::OpenForRead, INVALID_HANDLE_VALUE, [&] {
        return CreateFileW(systemPath.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }));
    if (!file.IsOpen()) {
        return LastError();
    }
    LARGE_INTEGER bytes{};
    if (!Step(FileStep::Size, FALSE, [&] { return GetFileSizeEx(file.Get(), &bytes); })) {
        return LastError();
    }
    size = static_cast<std::uint64_t>(std::max<LONGLONG>(bytes.QuadPart, 0));
    return 0;
}

std::int32_t ReadInto(HANDLE file, char* text, std::size_t size, std::size_t& done) {
    done = 0;
    while (done < size) {
        const auto wanted = static_cast<DWORD>(std::min(size - done, MaxChunk));
        DWORD got = 0;
        if (!Step(FileStep::Read, FALSE,
                  [&] { return ReadFile(file, text + done, wanted, &got, nullptr); })) {
            return LastError();
        }
        if (got == 0) {
            break; // the end of the file
        }
        done += got;
    }
    return 0;
}

struct Replacement::State {
    std::wstring target;
    bool exists = false;
    TemporaryFile temporary;
};

Replacement::Replacement() : m_state(std::make_unique<State>()) {}

Replacement::~Replacement() = default;

std::int32_t Replacement::Open(std::string_view path) {
    State& state = *m_state;
    if (!ToSystemPath(path, state.target)) {
        return ERROR_INVALID_NAME;
    }
    if (state.target.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    if (IsSeparator(state.target.back())) {
        return ERROR_ACCESS_DENIED; // names a folder
    }
    if (const std::int32_t code = MakeAbsolute(state.target); code != 0) {
        return code;
    }
    if (const std::int32_t code = ResolveLinks(state.target); code != 0) {
        return code;
    }
    if (const std::int32_t code = CheckTarget(state.target, state.exists); code != 0) {
        return code;
    }
    const std::wstring folder = FolderPrefix(state.target);
    return state.temporary.Create(folder, state.target.substr(folder.size()));
}

std::int32_t Replacement::Write(std::string_view bytes) {
    return WriteAll(m_state->temporary.Handle(), bytes);
}

std::int32_t Replacement::Commit() {
    State& state = *m_state;
    if (!Step(FileStep::Sync, FALSE, [&] { return FlushFileBuffers(state.temporary.Handle()); })) {
        return LastError();
    }
    state.temporary.CloseHandle();
    // A long stream gives others time to take the target meanwhile: asked again just before the
    // replace, for the reason given in CheckTarget.
    if (const std::int32_t code = CheckTarget(state.target, state.exists); code != 0) {
        return code;
    }
    // ReplaceFileW keeps what belongs to the file being replaced (its security descriptor,
    // attributes, creation time); a new target is simply moved into place. Both are one step:
    // on failure the target is as it was.
    const BOOL replaced = Step(FileStep::Rename, FALSE, [&] {
        if (state.exists) {
            return ReplaceFileW(state.target.c_str(), state.temporary.Path().c_str(), nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
        }
        return MoveFileExW(state.temporary.Path().c_str(), state.target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    });
    if (!replaced) {
        return LastError();
    }
    state.temporary.Release();
    return 0;
}

} // namespace cryptbf::platform::windows
