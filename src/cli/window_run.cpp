#include "cli/window_run.h"

#include <filesystem>
#include <system_error>

namespace cryptbf::cli {

CommandReport FromOutcome(CommandOutcome outcome) {
    return {outcome == CommandOutcome::FileWritten ? CommandResult::Done : CommandResult::Failed,
            {},
            {}};
}

std::string_view OrDefault(const std::optional<std::string>& path, std::string_view fallback) {
    return path ? std::string_view(*path) : fallback;
}

// The folder the one output goes into, when the command line named one to make ("out/"). One
// that cannot be made shows as the window's failed write.
void MakeOutputFolder(const Invocation& invocation) {
    if (invocation.manyFiles || !invocation.outputFolder) {
        return;
    }
    const std::string& folder = *invocation.outputFolder;
    std::error_code ignored;
    std::filesystem::create_directories(
        std::filesystem::path(std::u8string(folder.begin(), folder.end())), ignored);
}

// Scripts trust the exit status: a file that is not protected, or one cut short, is not
// "decrypted".
DecodeRules DecodeRulesOf(const Invocation& invocation) {
    return {PlainSource::Refused,
            invocation.salvage ? CutShortFile::Salvaged : CutShortFile::Refused};
}

} // namespace cryptbf::cli
