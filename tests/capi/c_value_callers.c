/*
 * Calls the value functions of the C interface from C. Two callers pass a raw int through as the
 * key choice and return the status; the third sets a value, reads it back and folds both steps
 * into one status.
 */
#include "c_value_callers.h"

#include <string.h>

cryptbf_status GetWithKeysValue(const char* path, int keys) {
    char* value = 0;
    size_t size = 0;
    return cryptbf_get_value(path, "p", 1, (cryptbf_keys)keys, "Main", "Server", &value, &size, 0);
}

cryptbf_status SetWithKeysValue(const char* path, int keys) {
    return cryptbf_set_value(path, "p", 1, (cryptbf_keys)keys, "Main", "Server", "v", 1, 0);
}

cryptbf_status SetThenGetFromC(const char* path, const char* password, const char* section,
                               const char* key, const char* value, char* out, size_t out_size) {
    char* got = 0;
    size_t got_size = 0;
    cryptbf_key opened_by = CRYPTBF_KEY_NONE;
    cryptbf_status status =
        cryptbf_set_value(path, password, strlen(password), CRYPTBF_KEYS_PASSWORD, section, key,
                          value, strlen(value), &opened_by);
    if (status != CRYPTBF_OK) {
        return status;
    }
    if (opened_by != CRYPTBF_KEY_PASSWORD) {
        return CRYPTBF_ERR_INTERNAL;
    }
    status = cryptbf_get_value(path, password, strlen(password), CRYPTBF_KEYS_PASSWORD, section,
                               key, &got, &got_size, &opened_by);
    if (status == CRYPTBF_OK) {
        /* The copy includes the NUL, so an out_size of 8 takes 7 bytes of value and refuses 8. */
        if (got_size >= out_size) {
            status = CRYPTBF_ERR_INTERNAL;
        } else {
            memcpy(out, got, got_size + 1);
        }
    }
    /* Reached whether or not the read succeeded; got starts as NULL, which cryptbf_free accepts. */
    cryptbf_free(got);
    return status;
}
