/* Calls with enum values outside the declared ones, as a C caller can make them (C++ cannot form
 * them without unspecified behaviour). */
#pragma once

#include "cryptbf.h"

#ifdef __cplusplus
extern "C" {
#endif

cryptbf_status OpenWithKeysValue(const char* path, int keys);
cryptbf_status CheckWithKeysValue(const char* path, int keys);
const char* StrerrorOfValue(int status);

#ifdef __cplusplus
}
#endif
