/*
 * Casts plain integers to the library's enum types, in C, and passes them on with a fixed one-byte
 * password or none at all.
 */
#include "c_callers.h"

cryptbf_status OpenWithKeysValue(const char* path, int keys) {
    char* text = 0;
    size_t size = 0;
    return cryptbf_open_file(path, "p", 1, (cryptbf_keys)keys, &text, &size, 0);
}

cryptbf_status CheckWithKeysValue(const char* path, int keys) {
    return cryptbf_check_file(path, "p", 1, (cryptbf_keys)keys, 0);
}

const char* StrerrorOfValue(int status) {
    return cryptbf_strerror((cryptbf_status)status);
}
