/* Prints one value of a protected INI file: read_ini_value FILE SECTION KEY
 *
 * The file is opened with the password in the environment variable READ_INI_PASSWORD when it is
 * set, then with the keys stored for the user (the server password that `cryptbf password set`
 * keeps, then the terminal password). Section and key names are compared without regard to
 * letter case, as Windows reads INI files.
 *
 * On Windows the file's path and the password are taken as the system hands them over, as UTF-16
 * (wmain, _wgetenv), and given to the W functions: a Cyrillic path or password works whatever the
 * ANSI code page. The section and key are compared with the text in the ANSI code page, in which
 * Windows reads INI files.
 *
 * Build: cc read_ini_value.c $(pkg-config --cflags --libs cryptbf) -o read_ini_value
 *        (with mingw-w64 add -municode for wmain)
 * Exit status: 0 value printed, 1 file not opened or key not found, 2 wrong usage. */
#include <cryptbf.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#endif

struct span {
    const char* data;
    size_t size;
};

static struct span trim(struct span s) {
    while (s.size > 0 && isspace((unsigned char)s.data[0])) {
        ++s.data;
        --s.size;
    }
    while (s.size > 0 && isspace((unsigned char)s.data[s.size - 1])) {
        --s.size;
    }
    return s;
}

static int same_name(struct span s, const char* name) {
    size_t i;
    if (s.size != strlen(name)) {
        return 0;
    }
    for (i = 0; i < s.size; ++i) {
        if (tolower((unsigned char)s.data[i]) != tolower((unsigned char)name[i])) {
            return 0;
        }
    }
    return 1;
}

/* The value of key in section, or a span with data NULL when there is none. The text is counted:
 * it may hold NUL bytes, so lines are found with memchr, never with string functions. */
static struct span find_value(const char* text, size_t size, const char* section, const char* key) {
    struct span none = {NULL, 0};
    const char* end = text + size;
    int in_section = 0;
    while (text < end) {
        const char* newline = memchr(text, '\n', (size_t)(end - text));
        const char* line_end = newline != NULL ? newline : end;
        struct span line = {text, (size_t)(line_end - text)};
        text = newline != NULL ? newline + 1 : end;
        line = trim(line);
        if (line.size == 0 || line.data[0] == ';' || line.data[0] == '#') {
            continue;
        }
        if (line.data[0] == '[') {
            const char* close = memchr(line.data, ']', line.size);
            struct span name = {line.data + 1, close != NULL ? (size_t)(close - line.data - 1) : 0};
            in_section = close != NULL && same_name(trim(name), section);
            continue;
        }
        if (in_section) {
            const char* equals = memchr(line.data, '=', line.size);
            if (equals != NULL) {
                struct span name = {line.data, (size_t)(equals - line.data)};
                if (same_name(trim(name), key)) {
                    struct span value = {equals + 1, (size_t)(line.data + line.size - equals - 1)};
                    return trim(value);
                }
            }
        }
    }
    return none;
}

/* Prints the value of key in section of the opened text, and releases the text. */
static int print_value(char* text, size_t size, const char* section, const char* key) {
    struct span value = find_value(text, size, section, key);
    int result;
    if (value.data != NULL) {
        fwrite(value.data, 1, value.size, stdout);
        putchar('\n');
        result = 0;
    } else {
        fprintf(stderr, "read_ini_value: no key %s in [%s]\n", key, section);
        result = 1;
    }
    cryptbf_free(text); /* overwrites the plain text before releasing it */
    return result;
}

#if defined(_WIN32)
/* A name typed on the command line in the code page of the INI text; empty when it does not fit. */
static void in_ansi_code_page(const wchar_t* name, char* bytes, int room) {
    if (WideCharToMultiByte(CP_ACP, 0, name, -1, bytes, room, NULL, NULL) == 0) {
        bytes[0] = '\0';
    }
}

int wmain(int argc, wchar_t** argv) {
    const wchar_t* password = _wgetenv(L"READ_INI_PASSWORD");
    char section[256];
    char key[256];
    char* text = NULL;
    size_t size = 0;
    cryptbf_key opened_by = CRYPTBF_KEY_NONE;
    cryptbf_status status;

    if (argc != 4) {
        fprintf(stderr, "usage: read_ini_value FILE SECTION KEY\n");
        return 2;
    }
    status = cryptbf_open_fileW(argv[1], password, password != NULL ? wcslen(password) : 0,
                                CRYPTBF_KEYS_PASSWORD_THEN_STORED, &text, &size, &opened_by);
    if (status != CRYPTBF_OK) {
        fprintf(stderr, "read_ini_value: %s\n", cryptbf_strerror(status));
        return 1;
    }
    in_ansi_code_page(argv[2], section, (int)sizeof section);
    in_ansi_code_page(argv[3], key, (int)sizeof key);
    return print_value(text, size, section, key);
}
#else
int main(int argc, char** argv) {
    const char* password = getenv("READ_INI_PASSWORD");
    char* text = NULL;
    size_t size = 0;
    cryptbf_key opened_by = CRYPTBF_KEY_NONE;
    cryptbf_status status;

    if (argc != 4) {
        fprintf(stderr, "usage: read_ini_value FILE SECTION KEY\n");
        return 2;
    }
    status = cryptbf_open_file(argv[1], password, password != NULL ? strlen(password) : 0,
                               CRYPTBF_KEYS_PASSWORD_THEN_STORED, &text, &size, &opened_by);
    if (status != CRYPTBF_OK) {
        fprintf(stderr, "read_ini_value: %s: %s\n", argv[1], cryptbf_strerror(status));
        return 1;
    }
    return print_value(text, size, argv[2], argv[3]);
}
#endif
