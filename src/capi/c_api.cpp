// The C interface: checks the caller's pointers, turns C arguments into C++ ones, and turns every
// exception into a status, since none may cross into a C caller.
#include "app/password_text.h"
#include "cryptbf.h"
#include "platform/secure_wipe.h"
#include "protected_access.h"
#include "text_buffer.h"
#include "utf_text.h"
#include "value_access.h"

#include <cwchar>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace {

using namespace cryptbf::capi;

// Runs body, a callable that returns a status, and gives back either its result or the status its
// exception maps to. The entry points put the calls that may throw inside such a body, so they can
// return early from it with a plain status. Because the function is noexcept, anything that got
// past the handlers would end the process.
template <class Body>
cryptbf_status Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const StatusError& error) {
        // The thrower has already chosen the status, so it passes through unchanged.
        return error.Status();
    } catch (const cryptbf::PasswordCodePageError&) {
        return CRYPTBF_ERR_PASSWORD_ENCODING;
    } catch (const std::bad_alloc&) {
        return CRYPTBF_ERR_NO_MEMORY;
    } catch (...) {
        // Must stay the last handler: it takes whatever the ones above did not name, including
        // exceptions not derived from std::exception.
        return CRYPTBF_ERR_INTERNAL;
    }
}

// A counted text may have a NULL pointer only when it is empty.
bool ValidCounted(const char* bytes, std::size_t size) {
    // A null pointer with size 0 passes and a null pointer with size 5 does not. A non-null
    // pointer with size 0 passes too, and for passwords that means an empty password rather than
    // none.
    return bytes != nullptr || size == 0;
}

// A C caller can pass any int as the enum, so the value is compared with the two real choices. The
// MIN and MAX markers are refused along with unknown numbers.
bool ValidKeys(cryptbf_keys keys) {
    return keys == CRYPTBF_KEYS_PASSWORD || keys == CRYPTBF_KEYS_PASSWORD_THEN_STORED;
}

// A path and a password given as text: UTF-8, or they would name another file or key another
// cipher (ANSI bytes from a Windows caller's argv, say).
bool IsText(const char* path, const char* password, std::size_t size) {
    // Needs a non-null path and a password already checked by ValidCounted, so callers run it
    // after their pointer checks. The password is read by its count, so a NUL byte inside it does
    // not end the check early.
    return IsUtf8(path) && (password == nullptr || IsUtf8(std::string_view(password, size)));
}

// Null when no password is given.
std::unique_ptr<const PasswordKey> OptionalPassword(const char* password, std::size_t size) {
    // Only the pointer decides. A non-null pointer with size 0 still makes a key object, which
    // keeps an empty password distinct from a missing one.
    if (password == nullptr) {
        return nullptr;
    }
    return std::make_unique<const PasswordKey>(std::string_view(password, size));
}

} // namespace

extern "C" {

const char* cryptbf_version(void) {
    return CRYPTBF_LIBRARY_VERSION;
}

const char* cryptbf_strerror(cryptbf_status status) {
    // There is no default label: the two range markers and numbers that match no case, such as 99,
    // all end at the return after the switch.
    switch (status) {
    case CRYPTBF_OK:
        return "success";
    case CRYPTBF_ERR_INVALID_ARGUMENT:
        return "invalid argument";
    case CRYPTBF_ERR_READ:
        return "the file cannot be read";
    case CRYPTBF_ERR_WRITE:
        return "the file cannot be written";
    case CRYPTBF_ERR_NOT_PROTECTED:
        return "the file is not protected (no <crypt:bf> signature)";
    case CRYPTBF_ERR_WRONG_PASSWORD:
        return "wrong password: no key tried opens the file";
    case CRYPTBF_ERR_EMPTY_PASSWORD:
        return "the password is empty";
    case CRYPTBF_ERR_PASSWORD_ENCODING:
        return "the password holds characters that the password code page cannot hold";
    case CRYPTBF_ERR_STORE:
        return "the user's key store cannot be read";
    case CRYPTBF_ERR_NO_MEMORY:
        return "out of memory";
    case CRYPTBF_ERR_INTERNAL:
        return "internal error";
    case CRYPTBF_ERR_DAMAGED:
        return "the protected file is damaged: it was cut short";
    case CRYPTBF_ERR_NO_VALUE:
        return "no such value: the section or the key is missing, or the key has no '='";
    case CRYPTBF_ERR_TEXT_ENCODING:
        return "the text does not fit the file's code page, or the file holds UTF-16 text";
    case CRYPTBF_ERR_NOT_UTF8:
        return "a path or password is not UTF-8 text";
    case CRYPTBF_STATUS_MIN_ENUM_:
    case CRYPTBF_STATUS_MAX_ENUM_:
        break;
    }
    return "unknown error";
}

cryptbf_status cryptbf_open_file(const char* path, const char* password, size_t password_len,
                                 cryptbf_keys keys, char** text, size_t* text_len,
                                 cryptbf_key* opened_by) {
    // The outputs are reset before the arguments are checked, so a refused call also leaves them
    // empty. Each pointer therefore needs its own null test here.
    if (text != nullptr) {
        *text = nullptr;
    }
    if (text_len != nullptr) {
        *text_len = 0;
    }
    if (opened_by != nullptr) {
        *opened_by = CRYPTBF_KEY_NONE;
    }
    // The last condition refuses a call that leaves no key to try: no password, and the stored
    // keys not allowed.
    if (path == nullptr || text == nullptr || text_len == nullptr ||
        !ValidCounted(password, password_len) || !ValidKeys(keys) ||
        (password == nullptr && keys == CRYPTBF_KEYS_PASSWORD)) {
        return CRYPTBF_ERR_INVALID_ARGUMENT;
    }
    if (!IsText(path, password, password_len)) {
        return CRYPTBF_ERR_NOT_UTF8;
    }
    return Guarded([&] {
        const auto key = OptionalPassword(password, password_len);
        std::string plain;
        const auto outcome = OpenProtected(path, key.get(), keys, TextWanted::Yes, plain);
        if (outcome.status == CRYPTBF_OK) {
            // Copied out before any result is set, so that a failed copy sets none.
            char* const copy = NewText(plain);
            *text = copy;
            *text_len = plain.size();
            // Wiped only after the copy and its length have been taken, since both are read from
            // plain.
            cryptbf::platform::SecureWipe(plain);
            if (opened_by != nullptr) {
                *opened_by = outcome.openedBy;
            }
        }
        return outcome.status;
    });
}

cryptbf_status cryptbf_seal_file(const char* path, const char* text, size_t text_len,
                                 const char* password, size_t password_len) {
    // A null text with length 0 is accepted and seals an empty text. A null password is accepted
    // as well, and reaches SealProtected as a null key.
    if (path == nullptr || !ValidCounted(text, text_len) || !ValidCounted(password, password_len)) {
        return CRYPTBF_ERR_INVALID_ARGUMENT;
    }
    // Only the path and the password must be UTF-8; the text to seal is taken as raw bytes.
    if (!IsText(path, password, password_len)) {
        return CRYPTBF_ERR_NOT_UTF8;
    }
    return Guarded([&] {
        const auto key = OptionalPassword(password, password_len);
        return SealProtected(path, std::string_view(text, text_len), key.get());
    });
}

cryptbf_status cryptbf_check_file(const char* path, const char* password, size_t password_len,
                                  cryptbf_keys keys, cryptbf_key* opened_by) {
    if (opened_by != nullptr) {
        *opened_by = CRYPTBF_KEY_NONE;
    }
    // Unlike cryptbf_open_file, this accepts a null password together with CRYPTBF_KEYS_PASSWORD:
    // the check then goes ahead with no key to try.
    if (path == nullptr || !ValidCounted(password, password_len) || !ValidKeys(keys)) {
        return CRYPTBF_ERR_INVALID_ARGUMENT;
    }
    if (!IsText(path, password, password_len)) {
        return CRYPTBF_ERR_NOT_UTF8;
    }
    return Guarded([&] {
        const auto key = OptionalPassword(password, password_len);
        // OpenProtected takes a text argument in either mode; with TextWanted::No nothing is read
        // back from it here.
        std::string unused;
        const auto outcome = OpenProtected(path, key.get(), keys, TextWanted::No, unused);
        // Copied whatever the status is, so on failure the caller sees the openedBy that
        // OpenProtected reported, not the value set above.
        if (opened_by != nullptr) {
            *opened_by = outcome.openedBy;
        }
        return outcome.status;
    });
}

void cryptbf_free(char* text) {
    // Counterpart of the NewText calls in this interface: a buffer they made has to come back
    // here, not go to the caller's own free().
    FreeText(text);
}

} // extern "C"

// --- one value of a protected INI file

extern "C" {

cryptbf_status cryptbf_get_value(const char* path, const char* password, size_t password_len,
                                 cryptbf_keys keys, const char* section, const char* key,
                                 char** value, size_t* value_len, cryptbf_key* opened_by) {
    if (value != nullptr) {
        *value = nullptr;
    }
    if (value_len != nullptr) {
        *value_len = 0;
    }
    if (opened_by != nullptr) {
        *opened_by = CRYPTBF_KEY_NONE;
    }
    // Section and key are refused only when null. An empty section passes, as it names the keys
    // before the first section.
    if (path == nullptr || section == nullptr || key == nullptr || value == nullptr ||
        value_len == nullptr || !ValidCounted(password, password_len) || !ValidKeys(keys) ||
        (password == nullptr && keys == CRYPTBF_KEYS_PASSWORD)) {
        return CRYPTBF_ERR_INVALID_ARGUMENT;
    }
    return Guarded([&] {
        const auto given = OptionalPassword(password, password_len);
        std::string text;
        // Declared after text, so it is destroyed first and wipes the string while it still
        // exists. This covers each way out of the body, a throw from NewText included.
        const cryptbf::platform::WipeOnExit wipeText(text);
        const auto outcome = ReadIniValue(path, given.get(), keys, section, key, text);
        if (outcome.status == CRYPTBF_OK) {
            // Copied out before any result is set, so that a failed copy sets none.
            char* const copy = NewText(text);
            *value = copy;
            *value_len = text.size();
            if (opened_by != nullptr) {
                *opened_by = outcome.openedBy;
            }
        }
        return outcome.status;
    });
}

cryptbf_status cryptbf_set_value(const char* path, const char* password, size_t password_len,
                                 cryptbf_keys keys, const char* section, const char* key,
                                 const char* value, size_t value_len, cryptbf_key* opened_by) {
    if (opened_by != nullptr) {
        *opened_by = CRYPTBF_KEY_NONE;
    }
    // A null value with length 0 passes and reaches WriteIniValue as an empty value.
    if (path == nullptr || section == nullptr || key == nullptr ||
        !ValidCounted(value, value_len) || !ValidCounted(password, password_len) ||
        !ValidKeys(keys) || (password == nullptr && keys == CRYPTBF_KEYS_PASSWORD)) {
        return CRYPTBF_ERR_INVALID_ARGUMENT;
    }
    return Guarded([&] {
        const auto given = OptionalPassword(password, password_len);
        const auto outcome = WriteIniValue(path, given.get(), keys, section, key,
                                           std::string_view(value, value_len));
        // Reported only on success; after a failed write the caller keeps CRYPTBF_KEY_NONE even if
        // a key did open the file.
        if (outcome.status == CRYPTBF_OK && opened_by != nullptr) {
            *opened_by = outcome.openedBy;
        }
        return outcome.status;
    });
}

} // extern "C"

#if defined(_WIN32)
namespace {

// A Windows caller's wide path and password as the UTF-8 that the functions above take; the
// password is wiped when dropped.
struct WideArguments {
    std::string path;
    std::string password;
    // Keeps "no password" apart from an empty one, since the password string is empty in both
    // cases.
    bool givenPassword = false;
    cryptbf_status status = CRYPTBF_OK; // NOT_UTF8 for an unpaired surrogate; INVALID_ARGUMENT

    WideArguments(const wchar_t* widePath, const wchar_t* widePassword, std::size_t size) {
        // Has to come before wcslen, which may not be given a null pointer. The password follows
        // the same rule as ValidCounted.
        if (widePath == nullptr || (widePassword == nullptr && size != 0)) {
            status = CRYPTBF_ERR_INVALID_ARGUMENT;
            return;
        }
        const auto units = [](const wchar_t* text, std::size_t length) {
            // wchar_t is 16 bits wide on Windows, so a count of wchar_t units is also the count of
            // char16_t units.
            return std::u16string_view(reinterpret_cast<const char16_t*>(text), length);
        };
        givenPassword = widePassword != nullptr;
        // The path ends at its first NUL, while the password is converted by its count and may
        // hold NULs. The password is converted only if the path succeeded and a password was
        // given.
        if (!Utf16ToUtf8(units(widePath, std::wcslen(widePath)), path) ||
            (givenPassword && !Utf16ToUtf8(units(widePassword, size), password))) {
            status = CRYPTBF_ERR_NOT_UTF8;
        }
    }
    ~WideArguments() { cryptbf::platform::SecureWipe(password); }
    // Copying is deleted, which also leaves no implicit move, so the converted password stays in
    // this one object.
    WideArguments(const WideArguments&) = delete;
    WideArguments& operator=(const WideArguments&) = delete;

    // The pointer is valid only while this object lives. Pass password.size() with it, because the
    // text may contain NUL bytes.
    const char* Password() const { return givenPassword ? password.c_str() : nullptr; }
};

} // namespace

extern "C" {

cryptbf_status cryptbf_open_fileW(const wchar_t* path, const wchar_t* password, size_t password_len,
                                  cryptbf_keys keys, char** text, size_t* text_len,
                                  cryptbf_key* opened_by) {
    // The narrow function has its own guard; this outer one is for the conversion, whose strings
    // may fail to allocate.
    return Guarded([&] {
        const WideArguments given(path, password, password_len);
        if (given.status != CRYPTBF_OK) {
            // The outputs are reset as the narrow function resets them.
            cryptbf_open_file(nullptr, nullptr, 0, keys, text, text_len, opened_by);
            // The status of the resetting call is dropped: it is always an invalid argument, while
            // given.status also tells an unpaired surrogate apart.
            return given.status;
        }
        // The length passed on is in UTF-8 bytes, not the caller's units: three Cyrillic letters
        // come in as password_len 3 and go on as 6.
        return cryptbf_open_file(given.path.c_str(), given.Password(), given.password.size(), keys,
                                 text, text_len, opened_by);
    });
}

cryptbf_status cryptbf_seal_fileW(const wchar_t* path, const char* text, size_t text_len,
                                  const wchar_t* password, size_t password_len) {
    return Guarded([&] {
        const WideArguments given(path, password, password_len);
        if (given.status != CRYPTBF_OK) {
            return given.status;
        }
        // The text and its length go through unconverted, and the narrow function checks them.
        return cryptbf_seal_file(given.path.c_str(), text, text_len, given.Password(),
                                 given.password.size());
    });
}

cryptbf_status cryptbf_check_fileW(const wchar_t* path, const wchar_t* password,
                                   size_t password_len, cryptbf_keys keys, cryptbf_key* opened_by) {
    return Guarded([&] {
        const WideArguments given(path, password, password_len);
        // The narrow function is not reached on this path, so the one output is reset here.
        if (given.status != CRYPTBF_OK) {
            if (opened_by != nullptr) {
                *opened_by = CRYPTBF_KEY_NONE;
            }
            return given.status;
        }
        return cryptbf_check_file(given.path.c_str(), given.Password(), given.password.size(), keys,
                                  opened_by);
    });
}

} // extern "C"
#endif
