/*
 * Asks Windows for the user's display language and for the folder of the running executable, both
 * as UTF-8. Either result is empty when the system call fails.
 */
#include "platform/user_language.h"

#include "platform/common/language_names.h"
#include "platform/windows/wide_text.h"

#include <string>
#include <windows.h>

namespace cryptbf::platform {

std::vector<std::string> UserLanguages() {
    std::vector<std::string> names;
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                         LOCALE_NAME_MAX_LENGTH, 0) > 0) {
        std::string text = windows::Narrow(name); // "ru-RU"
        for (char& c : text) {
            c = c == '-' ? '_' : c;
        }
        AppendLanguageNames(text, names);
    }
    return names;
}

std::string ProgramFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that did not fit is cut and its length reported as the buffer's size, so a length
    // equal to the size is refused too.
    if (length == 0 || length >= path.size()) {
        return {};
    }
    path.resize(length);
    return windows::Narrow(path.substr(0, path.find_last_of(L"\\/")));
}

} // namespace cryptbf::platform
