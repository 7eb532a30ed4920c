#include "file_replace.h"

#include "platform/common/held_content.h"
#include "platform/common/temporary_name.h"
#include "platform/file_io.h"
#include "platform/standard_streams.h"
#include "platform/windows/wide_text.h"
#include "writer_lock.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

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

// Whether the last part of a full path names a stream of a file ("a.Key:s", "a.Key::$DATA"):
// a colon after the drive's.
bool NamesAStream(const std::wstring& path) {
    const auto separator = path.find_last_of(L"\\/");
    const auto name = separator == std::wstring::npos ? 0 : separator + 1;
    const auto colon = path.find(L':', name);
    return colon != std::wstring::npos && !(colon == 1 && name == 0);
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

// Whether the file open as file is deleted when its last handle closes. Set while a temporary
// file is written, so that a process ended by force (a kill, a shutdown) takes its half-written
// plain text with it; cleared just before the file takes the target's place.
bool MarkForDeletion(HANDLE file, bool deleted) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// A security descriptor whose access list grants the user this process runs as, and nobody
// else, every right: for the new file that holds an existing target's next content (plain text,
// when a file is opened) until it is complete and takes the target's place, whose access list
// then applies. Empty when the user cannot be told; the file then gets the folder's inherited list,
// as any new file does.
class OwnerOnlySecurity final {
public:
    OwnerOnlySecurity() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return;
        }
        DWORD needed = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
        m_user.resize(needed);
        const bool known = needed != 0 && GetTokenInformation(token, TokenUser, m_user.data(),
                                                              needed, &needed) != 0;
        CloseHandle(token);
        if (!known) {
            return;
        }
        PSID const user = reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid;
        const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) +
                                                 GetLengthSid(user) - sizeof(DWORD));
        m_acl.resize(aclSize);
        auto* const acl = reinterpret_cast<ACL*>(m_acl.data());
        m_ready = InitializeAcl(acl, aclSize, ACL_REVISION) &&
                  AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) &&
                  InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                  SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) &&
                  SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = &m_descriptor;
        m_attributes.bInheritHandle = FALSE;
    }
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    SECURITY_ATTRIBUTES* Attributes() noexcept { return m_ready ? &m_attributes : nullptr; }

private:
    // DWORD-aligned storage: TOKEN_USER and ACL are read in place.
    std::vector<std::uint8_t> m_user;
    std::vector<std::uint8_t> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_ready = false;
};

// A temporary file is held open without any sharing while it is written and marked for deletion:
// nobody else can open it then. Between its close and its replace (a moment) it is open to a
// sweep; these seconds since its last write keep a sweep off it there.
constexpr std::uint64_t SweepGraceSeconds = 5;

// FILETIME counts 100-nanosecond ticks.
constexpr std::uint64_t TicksPerSecond = 10'000'000;

std::uint64_t Ticks(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

enum class SlotState { Free, Taken, Removed };

// Whether a file last written at written was written more than the grace time ago.
bool WrittenBeforeGrace(const FILETIME& written) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return Ticks(now) >= Ticks(written) + SweepGraceSeconds * TicksPerSecond;
}

// Deletes the temporary file at path when its writer is gone: it was last written more than the
// grace time ago and opens without sharing (no live writer holds it; a live one's is also marked
// for deletion, which refuses any open). Its time is looked at before it is opened: a writer that
// has let go of its complete file puts it in place a moment later, and an open without sharing
// made then, however short, would make that replace fail. Another user's file does not open for
// this one and stays.
SlotState RemoveIfWriterGone(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA seen{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &seen) == 0) {
        return LastError() == ERROR_FILE_NOT_FOUND ? SlotState::Free : SlotState::Taken;
    }
    if (!WrittenBeforeGrace(seen.ftLastWriteTime)) {
        return SlotState::Taken;
    }
    FileHandle leftover(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!leftover.IsOpen()) {
        return SlotState::Taken;
    }
    // Still as old once open: another writer may have taken the slot over meanwhile.
    FILETIME written{};
    if (!GetFileTime(leftover.Get(), nullptr, nullptr, &written) || !WrittenBeforeGrace(written)) {
        return SlotState::Taken;
    }
    const bool marked = MarkForDeletion(leftover.Get(), true);
    leftover.Close(); // the last handle: the name is free once it is closed
    return marked ? SlotState::Removed : SlotState::Taken;
}

// Deletes the temporary files of the target named targetName in folder (a path ending with its
// separator) whose writers are gone, trying their names (see SweptSlots): the folder is not read.
void RemoveLeftovers(const std::wstring& folder, const std::wstring& targetName) {
    const std::string target = Narrow(targetName);
    for (std::size_t slot = 0, free = 0; slot < TemporaryNameSlots && free < SweptSlots; ++slot) {
        const bool isFree =
            RemoveIfWriterGone(folder + Widen(TemporaryNameFor(target, slot))) == SlotState::Free;
        free = isFree ? free + 1 : 0;
    }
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

    // Creates a file of a free name in folder (with security, when given), marked for deletion
    // until Keep(); 0 or the system error code.
    std::int32_t Create(const std::wstring& folder, const std::wstring& targetName,
                        SECURITY_ATTRIBUTES* security) {
        const std::string target = Narrow(targetName);
        // The first slot whose name is free, or whose file a writer that is gone left.
        for (std::size_t slot = 0; slot < TemporaryNameSlots; ++slot) {
            std::wstring path = folder + Widen(TemporaryNameFor(target, slot));
            std::int32_t code = CreateNew(path, security);
            if (code == ERROR_FILE_EXISTS && RemoveIfWriterGone(path) == SlotState::Removed) {
                code = CreateNew(path, security);
            }
            if (code == 0) {
                m_path = std::move(path);
                // Where the file system cannot mark it, a sweep by the next writer removes what
                // a killed process leaves.
                MarkForDeletion(m_file.Get(), true);
                return 0;
            }
            // A live writer's file is marked for deletion: opening its name is denied.
            const bool taken = code == ERROR_FILE_EXISTS ||
                               (code == ERROR_ACCESS_DENIED &&
                                GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES);
            if (!taken) {
                return code;
            }
        }
        return ERROR_FILE_EXISTS;
    }

    HANDLE Handle() const noexcept { return m_file.Get(); }
    const std::wstring& Path() const noexcept { return m_path; }
    // The content is complete: the file stays when its handle closes.
    std::int32_t Keep() {
        MarkForDeletion(m_file.Get(), false);
        m_file.Close();
        // Whether it is still there: a file system that cannot take the mark back has deleted it.
        return GetFileAttributesW(m_path.c_str()) != INVALID_FILE_ATTRIBUTES ? 0 : LastError();
    }
    void Release() noexcept { m_path.clear(); }

private:
    std::int32_t CreateNew(const std::wstring& path, SECURITY_ATTRIBUTES* security) {
        m_file.Reset(Step(FileStep::CreateNamed, INVALID_HANDLE_VALUE, [&] {
            // No sharing: nobody sees the content until it is complete and in place.
            return CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, security, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        }));
        return m_file.IsOpen() ? 0 : LastError();
    }

    FileHandle m_file;
    std::wstring m_path;
};

// The target's name as its folder spells it: a write that names "app.ini" leaves "App.ini" so
// named (a replace by another spelling would give the file that one, as Wine's does).
void KeepFolderSpelling(const std::wstring& folder, std::wstring& target) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(target.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    FindClose(search);
    target = folder + found.cFileName;
}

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

namespace {

// A read of standard input whose end is also where a pipe's writing end was closed.
StreamCopy::ReadCall ReadToPipeEnd(HANDLE input) {
    return [input](char* text, std::size_t size, std::size_t& got) {
        const std::int32_t code = ReadInto(input, text, size, got);
        return code == ERROR_BROKEN_PIPE ? 0 : code;
    };
}

// Standard input as the opens so far read it (as far as the one that wanted most), and the first
// failure of those reads, given to every open. A copy handed out never changes: one read further
// is a new copy.
std::int32_t OpenStandardInput(ReadSource& source, std::uint64_t limit) {
    static std::mutex lock;
    static std::shared_ptr<const StreamCopy> kept = std::make_shared<StreamCopy>();
    static std::int32_t keptFailure = 0;
    const std::lock_guard guard(lock);
    if (keptFailure == 0 && !kept->Ended() && kept->Size() < limit) {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        auto copy = StreamCopy::ContinuedFrom(*kept);
        if (input == nullptr || input == INVALID_HANDLE_VALUE) {
            keptFailure = ERROR_INVALID_HANDLE;
        } else if (const std::int32_t code =
                       copy->ReadUpTo(ReadToPipeEnd(input), limit, ERROR_NOT_ENOUGH_MEMORY);
                   code != 0) {
            keptFailure = code;
        } else {
            kept = std::move(copy);
        }
    }
    if (keptFailure != 0) {
        return keptFailure;
    }
    source.stream = kept;
    source.size = kept->Size();
    return 0;
}

} // namespace

std::int32_t OpenForRead(std::string_view path, ReadSource& source, std::uint64_t limit) {
    if (path == StandardInputPath()) {
        return OpenStandardInput(source, limit);
    }
    std::wstring systemPath;
    if (!ToSystemPath(path, systemPath)) {
        return ERROR_INVALID_NAME;
    }
    // Others stay free to read, write, rename and delete the file while it is read. Without
    // FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
    const auto open = [&] {
        source.file.Reset(Step(FileStep::OpenForRead, INVALID_HANDLE_VALUE, [&] {
            return CreateFileW(systemPath.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        }));
        return source.file.IsOpen() ? 0 : LastError();
    };
    if (const std::int32_t code = OpenWhileReplaced(systemPath, open); code != 0) {
        return code;
    }
    if (GetFileType(source.file.Get()) != FILE_TYPE_DISK) {
        source.file.Close();
        return NotAFileToRead;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!Step(FileStep::Size, FALSE,
              [&] { return GetFileInformationByHandle(source.file.Get(), &info); })) {
        return LastError();
    }
    source.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    source.lastWrite = info.ftLastWriteTime;
    source.version = VersionOf(info);
    return 0;
}

std::int32_t CheckUnchanged(const ReadSource& source, std::uint64_t done) {
    BY_HANDLE_FILE_INFORMATION now{};
    if (!Step(FileStep::Size, FALSE,
              [&] { return GetFileInformationByHandle(source.file.Get(), &now); })) {
        return LastError();
    }
    const std::uint64_t size = (std::uint64_t{now.nFileSizeHigh} << 32) | now.nFileSizeLow;
    if (done != source.size || size != source.size ||
        CompareFileTime(&now.ftLastWriteTime, &source.lastWrite) != 0) {
        return FileChangedWhileRead;
    }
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
    // A device or a pipe that the target names, written into.
    FileHandle stream;
    TemporaryFile temporary;
    std::optional<FileVersion> expected;
    // An existing target in a folder that takes no new file, opened for writing: its new content
    // is held until it is complete, then written over it.
    FileHandle inPlace;
    HeldContent held;
};

Replacement::Replacement() : m_state(std::make_unique<State>()) {}

Replacement::~Replacement() = default;

Replacement::Replacement(Replacement&&) noexcept = default;

Replacement& Replacement::operator=(Replacement&&) noexcept = default;

std::int32_t Replacement::Open(std::string_view path) {
    State& state = *m_state;
    if (path == StandardOutputPath()) {
        // Written at its position whatever it is (a pipe, a file the shell opened, the console),
        // through a handle of its own: the C run-time's stdout keeps the standard one.
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        HANDLE own = INVALID_HANDLE_VALUE;
        if (output == nullptr || output == INVALID_HANDLE_VALUE ||
            DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &own, 0, FALSE,
                            DUPLICATE_SAME_ACCESS) == 0) {
            return ERROR_INVALID_HANDLE;
        }
        state.stream.Reset(own);
        return 0;
    }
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
    if (NamesAStream(state.target)) {
        // The temporary file's name would be a stream of the file the name starts with; and a
        // stream is no file that can be put in another's place.
        return ERROR_INVALID_NAME;
    }
    // Opened for writing before anything else looks at it: a pipe would take any other open as
    // its one client. A device or a pipe (NUL, CON, a name that Windows reserves for one, a named
    // pipe) is written into; a file on a disk is replaced.
    state.stream.Reset(Step(FileStep::ResolveTarget, INVALID_HANDLE_VALUE, [&] {
        return CreateFileW(state.target.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }));
    if (state.stream.IsOpen()) {
        if (GetFileType(state.stream.Get()) != FILE_TYPE_DISK) {
            return 0;
        }
        state.stream.Close();
    } else if (const std::int32_t code = LastError(); code != ERROR_FILE_NOT_FOUND) {
        return code; // a read-only file, a folder, a file held by another, a missing folder
    }
    if (const std::int32_t code = ResolveLinks(state.target); code != 0) {
        return code;
    }
    if (const std::int32_t code = CheckTarget(state.target, state.exists); code != 0) {
        return code;
    }
    const std::wstring folder = FolderPrefix(state.target);
    if (state.exists) {
        KeepFolderSpelling(folder, state.target);
    }
    // A new target gets the folder's inherited access list, as any new file; the new content of an
    // existing one is its owner's alone until it takes the target's place and its access list.
    OwnerOnlySecurity ownerOnly;
    const std::int32_t code =
        state.temporary.Create(folder, state.target.substr(folder.size()),
                               state.exists ? ownerOnly.Attributes() : nullptr);
    if (code != ERROR_ACCESS_DENIED || !state.exists) {
        return code;
    }
    // The folder takes no new file (Program Files, ProgramData: Read & Execute for the users), but
    // the target may be written (it is granted Modify): the one write the user is allowed, made
    // once the whole new content is here. Its security descriptor, attributes and streams stay.
    state.inPlace.Reset(Step(FileStep::ResolveTarget, INVALID_HANDLE_VALUE, [&] {
        return CreateFileW(state.target.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }));
    return state.inPlace.IsOpen() ? 0 : code;
}

void Replacement::ExpectVersion(const FileVersion& version) {
    m_state->expected = version;
}

std::int32_t Replacement::Write(std::string_view bytes) {
    State& state = *m_state;
    if (state.inPlace.IsOpen()) {
        return state.held.Append(bytes) ? 0 : ERROR_NOT_ENOUGH_MEMORY;
    }
    return WriteAll(state.stream.IsOpen() ? state.stream.Get() : state.temporary.Handle(), bytes);
}

namespace {

// The complete new content over the target open as file. From the truncation to the end of the
// flush the target is neither version, the price of a folder that takes no new file.
std::int32_t RewriteInPlace(HANDLE file, const HeldContent& held) {
    LARGE_INTEGER start{};
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(file) == 0) {
        return LastError();
    }
    if (const std::int32_t code =
            held.WriteTo([file](std::string_view piece) { return WriteAll(file, piece); });
        code != 0) {
        return code;
    }
    if (!Step(FileStep::Sync, FALSE, [&] { return FlushFileBuffers(file); })) {
        return LastError();
    }
    return 0;
}

} // namespace

std::int32_t Replacement::Commit() {
    State& state = *m_state;
    if (state.stream.IsOpen()) {
        return 0; // every byte went out with its write
    }
    if (state.inPlace.IsOpen()) {
        // Written at once, never held by a group: there is no new file to hold. Checked and
        // written under the writer lock as a replace is; in a folder that takes no new file there
        // is no lock file to take, and every writer of its files writes in place.
        WriterLock lock;
        std::int32_t code = lock.Take(state.target);
        if (code == 0 && state.expected &&
            (!lock.Exists() || VersionOf(lock.Info()) != *state.expected)) {
            code = FileChangedSinceRead;
        }
        if (code == 0) {
            code = RewriteInPlace(state.inPlace.Get(), state.held);
        }
        if (code == 0 && lock.Exists()) {
            // Not reported: the content is in place, only its time may look like the old one's.
            static_cast<void>(WriteAfter(state.inPlace.Get(), lock.Info()));
        }
        state.inPlace.Close();
        return code;
    }
    if (HoldInCurrentGroup(*this)) {
        return 0;
    }
    if (const std::int32_t code = Flush(); code != 0) {
        return code;
    }
    const std::int32_t code = PutInPlace();
    if (code == 0) {
        SweepLeftovers();
    }
    return code;
}

std::int32_t Replacement::Flush() {
    State& state = *m_state;
    if (!Step(FileStep::Sync, FALSE, [&] { return FlushFileBuffers(state.temporary.Handle()); })) {
        return LastError();
    }
    return 0;
}

std::int32_t Replacement::PutInPlace() {
    State& state = *m_state;
    // From the check to the replace no other writer of the file comes between.
    WriterLock lock;
    if (const std::int32_t code = lock.Take(state.target); code != 0) {
        return code;
    }
    if (state.expected && (!lock.Exists() || VersionOf(lock.Info()) != *state.expected)) {
        return FileChangedSinceRead;
    }
    if (lock.Exists()) {
        if (const std::int32_t code = WriteAfter(state.temporary.Handle(), lock.Info());
            code != 0) {
            return code;
        }
    }
    if (const std::int32_t code = state.temporary.Keep(); code != 0) {
        return code;
    }
    // A long stream gives others time to take the target meanwhile: asked again just before the
    // replace, for the reason given in CheckTarget.
    if (const std::int32_t code = CheckTarget(state.target, state.exists); code != 0) {
        return code;
    }
    const DWORD attributes = state.exists ? GetFileAttributesW(state.target.c_str()) : 0;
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
    // Hidden and system marks are the file's, not its content's: given back where the replace
    // dropped them (Wine's does). Not reported: the content is in place.
    constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & Kept) != 0) {
        const DWORD now = GetFileAttributesW(state.target.c_str());
        if (now != INVALID_FILE_ATTRIBUTES && (now & Kept) != (attributes & Kept)) {
            SetFileAttributesW(state.target.c_str(), now | (attributes & Kept));
        }
    }
    return 0;
}

void Replacement::SweepLeftovers() {
    const std::wstring folder = FolderPrefix(m_state->target);
    RemoveLeftovers(folder, m_state->target.substr(folder.size()));
}

const std::wstring& Replacement::Target() const noexcept {
    return m_state->target;
}

} // namespace cryptbf::platform::windows
