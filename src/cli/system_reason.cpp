#include "cli/system_reason.h"

#include "cli/translation.h"
#include "platform/system_error.h"

#include <cerrno>
#include <optional>
#include <utility>

namespace cryptbf::cli {

namespace {

// The English texts are the C library's own, so that an English user reads what they always read.
std::optional<std::string> ConditionText(std::errc condition) {
    switch (condition) {
    case std::errc::no_such_file_or_directory:
        return Tr("No such file or directory");
    case std::errc::permission_denied:
        return Tr("Permission denied");
    case std::errc::operation_not_permitted:
        return Tr("Operation not permitted");
    case std::errc::is_a_directory:
        return Tr("Is a directory");
    case std::errc::not_a_directory:
        return Tr("Not a directory");
    case std::errc::no_space_on_device:
        return Tr("No space left on device");
    case std::errc::read_only_file_system:
        return Tr("Read-only file system");
    case std::errc::file_exists:
        return Tr("File exists");
    case std::errc::device_or_resource_busy:
        return Tr("Device or resource busy");
    case std::errc::resource_unavailable_try_again:
        return Tr("Resource temporarily unavailable");
    case std::errc::not_enough_memory:
        return Tr("Cannot allocate memory");
    case std::errc::io_error:
        return Tr("Input/output error");
    case std::errc::too_many_links:
        return Tr("Too many links");
    case std::errc::filename_too_long:
        return Tr("File name too long");
    case std::errc::too_many_files_open:
        return Tr("Too many open files");
    case std::errc::file_too_large:
        return Tr("File too large");
    case std::errc::invalid_argument:
        return Tr("Invalid argument");
    default:
        break;
    }
#ifdef EDQUOT
    // Not among std::errc's names, though every system that has quotas has the value.
    if (static_cast<int>(condition) == EDQUOT) {
        return Tr("Disk quota exceeded");
    }
#endif
    return std::nullopt;
}

} // namespace

std::string SystemReason(std::int32_t code) {
    if (const std::string_view own = platform::ProgramCodeText(code); !own.empty()) {
        return Tr(own);
    }
    if (const auto condition = platform::UntranslatedCondition(code)) {
        if (auto text = ConditionText(*condition)) {
            return std::move(*text);
        }
    }
    return platform::SystemErrorText(code);
}

std::string SystemReason(const std::error_code& error) {
    if (error.category() == std::system_category()) {
        return SystemReason(static_cast<std::int32_t>(error.value()));
    }
    // Generic values are errno numbers, and std::errc's enumerators have those same numbers, so
    // the cast needs no mapping: ENOENT becomes no_such_file_or_directory.
    if (error.category() == std::generic_category()) {
        if (auto text = ConditionText(static_cast<std::errc>(error.value()))) {
            return std::move(*text);
        }
    }
    // Other categories, and generic values without a text in the table, keep the message their
    // category gives.
    return error.message();
}

} // namespace cryptbf::cli
