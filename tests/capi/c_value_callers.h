/* One value of a protected INI file read and set from C, and calls with enum values outside the
 * declared ones, as a C caller can make them (C++ cannot form them without unspecified
 * behaviour). */
#pragma once

#include "cryptbf.h"

#ifdef __cplusplus
extern "C" {
#endif

cryptbf_status GetWithKeysValue(const char* path, int keys);
cryptbf_status SetWithKeysValue(const char* path, int keys);
/* Sets key in section to value with the password, then reads it back into out (out_size bytes
 * with the NUL). */
cryptbf_status SetThenGetFromC(const char* path, const char* password, const char* section,
                               const char* key, const char* value, char* out, size_t out_size);

#ifdef __cplusplus
}
#endif
