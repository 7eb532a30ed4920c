#include "cli/open_failures.h"

#include "cli/system_reason.h"
#include "cli/translation.h"

#include <utility>

namespace cryptbf::cli {

CommandReport Failure(std::string error, std::string hint) {
    return {CommandResult::Failed, std::move(error), std::move(hint)};
}

CommandReport CannotRead(const std::string& path, std::int32_t code) {
    return Failure(Format(Tr("cannot read {0}: {1}"), {path, SystemReason(code)}));
}

std::string NoKeyOpensHint() {
    return Tr("give the password it was sealed under: --password-file FILE, "
              "--password-stdin, --password-env NAME or --ask");
}

CommandReport NoKeyOpens(const std::string& path) {
    return Failure(Format(Tr("no known key opens {0}"), {path}), NoKeyOpensHint());
}

CommandReport CutShort(const std::string& path) {
    return Failure(
        Format(Tr("{0} is damaged: it is cut short (its envelope is not whole blocks)"), {path}),
        Format(Tr("'cryptbf decrypt --salvage {0} OUTPUT' writes what its whole blocks give"),
               {path}));
}

std::optional<CommandReport> Unopened(const std::string& path, const ProbeResult& probe) {
    switch (probe.state) {
    case FileState::Unreadable:
        return CannotRead(path, probe.errorCode);
    case FileState::NotOpened:
        return NoKeyOpens(path);
    case FileState::CutShort:
        return CutShort(path);
    case FileState::Plain:
    case FileState::Opened:
        break;
    }
    return std::nullopt;
}

} // namespace cryptbf::cli
