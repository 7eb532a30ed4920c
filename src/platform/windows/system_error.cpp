#include "platform/system_error.h"

#include "platform/file_io.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

namespace cryptbf::platform {
namespace {

bool IsTrailingNoise(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '.';
}

} // namespace

std::string SystemErrorText(std::int32_t code) {
    if (code == FileChangedWhileRead) {
        return "The file changed while it was read";
    }
    if (code == NotAFileToRead) {
        return "Not a file but a device or a pipe";
    }
    if (code == FileChangedSinceRead) {
        return "The file was changed by another writer since it was read";
    }
    if (code == FileHeldByAnotherWriter) {
        return "Another writer of the file did not let go of it";
    }
    wchar_t* buffer = nullptr;
    // The text in the user's language; FORMAT_MESSAGE_IGNORE_INSERTS because nothing here can
    // supply a message's %1 arguments.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) {
        text = windows::Narrow(std::wstring_view(buffer, length));
    }
    LocalFree(buffer);
    while (!text.empty() && IsTrailingNoise(text.back())) {
        text.pop_back();
    }
    if (text.empty()) {
        text = "Unknown error " + std::to_string(code);
    }
    return text;
}

std::optional<std::errc> UntranslatedCondition(std::int32_t /*code*/) {
    // FormatMessage answers in the user's display language.
    return std::nullopt;
}

} // namespace cryptbf::platform
