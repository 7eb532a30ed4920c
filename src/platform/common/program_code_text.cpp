#include "platform/common/own_error_texts.h"
#include "platform/system_error.h"

namespace cryptbf::platform {

std::string_view ProgramCodeText(std::int32_t code) {
    return OwnErrorText(code);
}

} // namespace cryptbf::platform
