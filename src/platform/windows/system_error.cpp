#include "platform/system_error.h"

#include "platform/common/own_error_texts.h"
#include "platform/file_io.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

namespace cryptbf::platform {
namespace {

// Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and the end of a
// Cyrillic message would be cut as blanks.
bool IsTrailingNoise(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '.';
}

// The system's text for code in language (0: the user's), without the trailing noise; empty when
// the system holds none in that language.
std::string SystemText(std::int32_t code, DWORD language) {
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_IGNORE_INSERTS because nothing here can supply a message's %1 arguments.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), language, reinterpret_cast<wchar_t*>(&buffer), 0,
        nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) {
        text = windows::Narrow(std::wstring_view(buffer, length));
    }
    LocalFree(buffer);
    while (!text.empty() && IsTrailingNoise(text.back())) {
        text.pop_back();
    }
    return text;
}

// The program's own English for the codes a file or the store meets most, for a system whose
// English messages are not installed (a Russian-only Windows): the system's own words.
std::string_view CommonCodeInEnglish(std::int32_t code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return "The system cannot find the file specified";
    case ERROR_PATH_NOT_FOUND:
        return "The system cannot find the path specified";
    case ERROR_ACCESS_DENIED:
        return "Access is denied";
    case ERROR_SHARING_VIOLATION:
        return "The process cannot access the file because it is being used by another process";
    case ERROR_LOCK_VIOLATION:
        return "The process cannot access the file because another process has locked a portion "
               "of the file";
    case ERROR_DISK_FULL:
        return "There is not enough space on the disk";
    case ERROR_INVALID_NAME:
        return "The filename, directory name, or volume label syntax is incorrect";
    case ERROR_FILENAME_EXCED_RANGE:
        return "The filename or extension is too long";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "Not enough memory resources are available to process this command";
    case ERROR_WRITE_PROTECT:
        return "The media is write protected";
    case ERROR_NOT_READY:
        return "The device is not ready";
    case ERROR_CRC:
        return "Data error (cyclic redundancy check)";
    default:
        return {};
    }
}

} // namespace

std::string SystemErrorText(std::int32_t code) {
    if (const std::string_view own = OwnErrorText(code); !own.empty()) {
        return std::string(own);
    }
    std::string text = SystemText(code, 0); // in the user's language
    if (text.empty()) {
        text = "Unknown error " + std::to_string(code);
    }
    return text;
}

std::string SystemErrorTextInEnglish(std::int32_t code) {
    // cryptbf's own codes have their texts in English already.
    if (const std::string_view own = OwnErrorText(code); !own.empty()) {
        return std::string(own);
    }
    if (std::string text = SystemText(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        !text.empty()) {
        return text;
    }
    if (const std::string_view own = CommonCodeInEnglish(code); !own.empty()) {
        return std::string(own);
    }
    return "Windows error " + std::to_string(code);
}

std::optional<std::errc> UntranslatedCondition(std::int32_t /*code*/) {
    // FormatMessage answers in the user's display language.
    return std::nullopt;
}

} // namespace cryptbf::platform
