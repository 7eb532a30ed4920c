/* cryptbf: protected configuration files for applications written in C (or anything that calls C).
 *
 * A protected file is the ten bytes "<crypt:bf>" followed by the text sealed under a password.
 * These functions open such files (with a password, the keys stored for the user, or both), seal
 * texts into them, say whether and by which key a file opens, and read or set one value of a
 * protected INI file. They are the same operations that the cryptbf window and command line
 * perform, so files move freely between them.
 *
 * Conventions:
 * - Every function returns a cryptbf_status; CRYPTBF_OK (0) is success. Nothing else signals an
 *   error: no global error variable, no abort, no exception crosses this interface.
 * - Texts and passwords are counted: a pointer and a length. They may hold NUL bytes. A pointer may
 *   be NULL only together with a length of 0, or where a function says so.
 * - Paths are NUL-terminated UTF-8. A path or password that is not UTF-8 (bytes in an ANSI code
 *   page, as main's argv and getenv hand them over on Windows) is refused (CRYPTBF_ERR_NOT_UTF8)
 *   rather than taken for another name or key. Windows callers can pass the system's own UTF-16
 *   text instead: the functions ending in W take wide paths and passwords.
 * - Passwords are UTF-8 text as the user typed it. Like the window and the command line, the
 *   library keys the cipher with the password's bytes in the password code page (1251 unless the
 *   build chose another; the system ANSI code page on Windows), so that files sealed on earlier
 *   installations open. A password that code page cannot hold is refused
 *   (CRYPTBF_ERR_PASSWORD_ENCODING).
 * - Texts that the library hands back are allocated by it and must be released with cryptbf_free,
 *   which overwrites them before freeing. They carry one extra NUL byte after their length, so a
 *   text without NUL bytes can be used as a C string.
 * - "The stored keys" are the server password kept in the user's store (by `cryptbf password set`
 *   or the window's Save password) and the terminal password; the built-in fallback password is
 *   tried after them. The library only reads the store, only when a key from it is needed, and
 *   never creates it (as `cryptbf check` does). A store that exists but cannot be used is
 *   CRYPTBF_ERR_STORE wherever a key from it is needed, never taken for "no password".
 *   On Linux the store is ${XDG_CONFIG_HOME:-~/.config}/cryptbf/store.sqlite3; the environment
 *   variables CRYPTBF_STORE and CRYPTBF_MACHINE_ID_FILE point it and the machine identifier
 *   elsewhere.
 * - The functions may be called from any thread. Calls that use the stored keys open the store for
 *   that call only.
 */
#ifndef CRYPTBF_H
#define CRYPTBF_H

#include <stddef.h>

#if defined(_WIN32)
#if defined(CRYPTBF_BUILDING_LIBRARY)
#define CRYPTBF_API __declspec(dllexport)
#else
#define CRYPTBF_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define CRYPTBF_API __attribute__((visibility("default")))
#else
#define CRYPTBF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The values are part of the interface: they never change meaning, and new ones are only added. */
typedef enum cryptbf_status {
    CRYPTBF_OK = 0,
    /* A required pointer was NULL, a length came without its text, or an enum value is unknown. */
    CRYPTBF_ERR_INVALID_ARGUMENT = 1,
    /* The file could not be read (missing, no permission, a folder, ...). */
    CRYPTBF_ERR_READ = 2,
    /* The file could not be written. The file at the path is as it was. */
    CRYPTBF_ERR_WRITE = 3,
    /* The file does not begin with the signature "<crypt:bf>", and the first key tried does not
     * open it as an envelope without the signature (as older files are): it is no protected file.
     * The first key is the password, or without one (CRYPTBF_KEYS_PASSWORD_THEN_STORED) the stored
     * server password, else the built-in fallback password; the other stored keys are tried on
     * signed files only, and with no key to try the signature alone decides. */
    CRYPTBF_ERR_NOT_PROTECTED = 4,
    /* The file is protected, but none of the keys tried opens it. */
    CRYPTBF_ERR_WRONG_PASSWORD = 5,
    /* The password is empty: the cipher takes no empty key. */
    CRYPTBF_ERR_EMPTY_PASSWORD = 6,
    /* The password holds characters that the password code page cannot hold. */
    CRYPTBF_ERR_PASSWORD_ENCODING = 7,
    /* The user's key store exists but cannot be used (damaged, access denied, held by another
     * process), or, for sealing without a password, holds a server password that does not open on
     * this machine. */
    CRYPTBF_ERR_STORE = 8,
    /* Memory ran out. */
    CRYPTBF_ERR_NO_MEMORY = 9,
    /* An unexpected failure inside the library. */
    CRYPTBF_ERR_INTERNAL = 10,
    /* The file is protected but damaged: it was cut short (what follows the signature is not whole
     * blocks of the sealed text, as no writer leaves it), so its end is missing. No key is tried.
     */
    CRYPTBF_ERR_DAMAGED = 11,
    /* One value of an INI file (cryptbf_get_value): no such section, no such key in the first
     * section of that name, or the key's line has no '='. */
    CRYPTBF_ERR_NO_VALUE = 12,
    /* One value of an INI file: a section, key or value that the file's code page cannot hold, a
     * value read that is not text in it, or a file of UTF-16 text (not read). */
    CRYPTBF_ERR_TEXT_ENCODING = 13,
    /* A path or password is not UTF-8 text (the W functions: not UTF-16 text). */
    CRYPTBF_ERR_NOT_UTF8 = 14,
    /* Not statuses: they make every int a defined value of the type, so that an unknown value
     * passed to cryptbf_strerror is told apart instead of being undefined. */
    CRYPTBF_STATUS_MIN_ENUM_ = -0x7FFFFFFF - 1,
    CRYPTBF_STATUS_MAX_ENUM_ = 0x7FFFFFFF
} cryptbf_status;

/* Which keys a function may try, in this order. */
typedef enum cryptbf_keys {
    /* Only the password given. */
    CRYPTBF_KEYS_PASSWORD = 0,
    /* The password given (when not NULL), then the stored server password, then the terminal
     * password, then the built-in fallback password. */
    CRYPTBF_KEYS_PASSWORD_THEN_STORED = 1,
    /* Not choices: they make every int a defined value of the type, so that the library can
     * refuse an unknown one instead of reading an out-of-range enum. */
    CRYPTBF_KEYS_MIN_ENUM_ = -0x7FFFFFFF - 1,
    CRYPTBF_KEYS_MAX_ENUM_ = 0x7FFFFFFF
} cryptbf_keys;

/* The key that opened a file. */
typedef enum cryptbf_key {
    CRYPTBF_KEY_NONE = 0,
    CRYPTBF_KEY_PASSWORD = 1,
    CRYPTBF_KEY_SERVER_PASSWORD = 2,
    CRYPTBF_KEY_TERMINAL_PASSWORD = 3,
    /* The built-in fallback password, tried in the terminal password's place when the store holds
     * none that opens (a fresh store, or one taken from another machine). */
    CRYPTBF_KEY_FALLBACK_PASSWORD = 4,
    /* Not a key: it keeps the type as wide as an int in every compiler. */
    CRYPTBF_KEY_MAX_ENUM_ = 0x7FFFFFFF
} cryptbf_key;

/* The library's version, e.g. "0.1.0". Never NULL. */
CRYPTBF_API const char* cryptbf_version(void);

/* A short English text for status, e.g. "wrong password". Never NULL; an unknown value gives
 * "unknown error". The text is static: do not free it. */
CRYPTBF_API const char* cryptbf_strerror(cryptbf_status status);

/* Reads the protected file at path and opens it with the keys that keys allows.
 *
 * password, password_len: UTF-8; may be NULL (length 0) with CRYPTBF_KEYS_PASSWORD_THEN_STORED to
 * try the stored keys only.
 * On CRYPTBF_OK *text (release with cryptbf_free) and *text_len hold the plain text, and
 * *opened_by (when opened_by is not NULL) says which key opened it. On any other status *text is
 * NULL, *text_len 0 and *opened_by CRYPTBF_KEY_NONE.
 * Statuses: CRYPTBF_ERR_READ, CRYPTBF_ERR_NOT_PROTECTED, CRYPTBF_ERR_DAMAGED,
 * CRYPTBF_ERR_WRONG_PASSWORD,
 * CRYPTBF_ERR_EMPTY_PASSWORD (a non-NULL password of length 0), CRYPTBF_ERR_PASSWORD_ENCODING,
 * CRYPTBF_ERR_STORE, CRYPTBF_ERR_INVALID_ARGUMENT, CRYPTBF_ERR_NO_MEMORY. */
CRYPTBF_API cryptbf_status cryptbf_open_file(const char* path, const char* password,
                                             size_t password_len, cryptbf_keys keys, char** text,
                                             size_t* text_len, cryptbf_key* opened_by);

/* Seals text (text_len bytes, any values) under the password and writes the protected file to
 * path, replacing an existing file only once the new one is complete.
 *
 * password NULL (length 0): the stored server password, else (no store, or no server password
 * stored) the built-in fallback password, as the window does with an empty password box. Sealing
 * the same text under the same password gives the same bytes. Statuses: CRYPTBF_ERR_WRITE,
 * CRYPTBF_ERR_EMPTY_PASSWORD, CRYPTBF_ERR_PASSWORD_ENCODING, CRYPTBF_ERR_STORE,
 * CRYPTBF_ERR_INVALID_ARGUMENT, CRYPTBF_ERR_NO_MEMORY. */
CRYPTBF_API cryptbf_status cryptbf_seal_file(const char* path, const char* text, size_t text_len,
                                             const char* password, size_t password_len);

/* Says whether the file at path is protected and, when a password is given or keys allows the
 * stored keys, which key opens it; the plain text is not handed out. Only the signature and the
 * first block are read, from any source: a stream (a pipe, a FIFO) is read no further, and a
 * device named by its path is CRYPTBF_ERR_READ (what it gives is no file's content).
 *
 * CRYPTBF_OK: protected; *opened_by (when not NULL) is the key that opens it, or CRYPTBF_KEY_NONE
 * when no key was to be tried (password NULL with CRYPTBF_KEYS_PASSWORD).
 * Other statuses as for cryptbf_open_file. */
CRYPTBF_API cryptbf_status cryptbf_check_file(const char* path, const char* password,
                                              size_t password_len, cryptbf_keys keys,
                                              cryptbf_key* opened_by);

/* Overwrites and releases a text that the library handed back. NULL is ignored. */
CRYPTBF_API void cryptbf_free(char* text);

/* --- One value of a protected INI file
 *
 * Read and set as the command line's `cryptbf get` and `cryptbf set` do, by the rules of the
 * Windows profile functions: section and key names match with the case of ASCII letters ignored
 * and blanks around them dropped; only the first section of a name is looked at, and in it the
 * first key of a name; a value in one pair of quotes is read without them; section "" names the
 * keys before the first section. Setting changes only the value's bytes: every other byte of the
 * text (comments, order, blank lines, line ends, a byte-order mark) stays as it was.
 *
 * section and key are NUL-terminated UTF-8; values are UTF-8. Inside the file they are in its code
 * page: UTF-8 when the text starts with a UTF-8 byte-order mark, else the system's (the ANSI code
 * page on Windows, 1251 elsewhere); what that code page cannot hold is CRYPTBF_ERR_TEXT_ENCODING.
 * The file is opened with the keys that keys allows, as by cryptbf_open_file, and deciphered only
 * as far as needed; its whole plain text is never handed out. */

/* The value of key in section. On CRYPTBF_OK *value (release with cryptbf_free) and *value_len
 * hold it, and *opened_by (when not NULL) says which key opened the file; on any other status
 * *value is NULL, *value_len 0 and *opened_by CRYPTBF_KEY_NONE.
 * Statuses: those of cryptbf_open_file, CRYPTBF_ERR_NO_VALUE, CRYPTBF_ERR_TEXT_ENCODING. */
CRYPTBF_API cryptbf_status cryptbf_get_value(const char* path, const char* password,
                                             size_t password_len, cryptbf_keys keys,
                                             const char* section, const char* key, char** value,
                                             size_t* value_len, cryptbf_key* opened_by);

/* Sets key in section to value (value_len bytes): the key's value changes in place, a missing key
 * is added after the last line of its section, a missing section at the end, new lines ending as
 * the file's first line does. Blanks around the value are dropped (no reader sees them). The file
 * is sealed again under the key that opened it (*opened_by, when not NULL) and replaced only once
 * the new one is complete, and only while it is still the version read: when another writer
 * changes it meanwhile, the value is set again into the file as that writer left it (for up to two
 * minutes of such meetings, then CRYPTBF_ERR_WRITE). When the key has the value already, the file
 * is not written. No plain copy of the text is made on the way.
 * Statuses: those of cryptbf_open_file, CRYPTBF_ERR_WRITE (the file keeps its former content),
 * CRYPTBF_ERR_TEXT_ENCODING, and CRYPTBF_ERR_INVALID_ARGUMENT also for a name or value that no
 * INI line can hold: a section or key with a line break, an empty key, a key holding '=' or
 * starting with '[' or a byte-order mark, a value with a line break or a NUL byte. */
CRYPTBF_API cryptbf_status cryptbf_set_value(const char* path, const char* password,
                                             size_t password_len, cryptbf_keys keys,
                                             const char* section, const char* key,
                                             const char* value, size_t value_len,
                                             cryptbf_key* opened_by);

#if defined(_WIN32)
/* The same for Windows callers, with paths and passwords as the system's wide (UTF-16) text:
 * what wmain, _wgetenv, GetCommandLineW and the W functions hand over, whatever the ANSI code
 * page. A path is NUL-terminated; password_len counts wchar_t units. An unpaired surrogate is
 * CRYPTBF_ERR_NOT_UTF8. Texts stay bytes, as for the functions above. */
#include <wchar.h>

CRYPTBF_API cryptbf_status cryptbf_open_fileW(const wchar_t* path, const wchar_t* password,
                                              size_t password_len, cryptbf_keys keys, char** text,
                                              size_t* text_len, cryptbf_key* opened_by);
CRYPTBF_API cryptbf_status cryptbf_seal_fileW(const wchar_t* path, const char* text,
                                              size_t text_len, const wchar_t* password,
                                              size_t password_len);
CRYPTBF_API cryptbf_status cryptbf_check_fileW(const wchar_t* path, const wchar_t* password,
                                               size_t password_len, cryptbf_keys keys,
                                               cryptbf_key* opened_by);
#endif

#ifdef __cplusplus
}
#endif

#endif /* CRYPTBF_H */
