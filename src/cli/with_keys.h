// The commands that open protected files with any known key (view, edit, check, rekey, merge, get,
// set, password verify): the password option's cipher bytes, and a store that cannot be used
// reported as the command's failure.
#pragma once

#include "cli/commands.h"
#include "cli/store_reasons.h"
#include "keys/key_choice.h"
#include "keys/key_store.h"
#include "platform/secure_wipe.h"

#include <optional>
#include <string>

namespace cryptbf::cli {

// The cipher bytes of the password option; nullopt without one.
std::optional<std::string> CipherBytes(const std::optional<std::string>& password);

// The commands that open protected files with any known key: work is given the cipher bytes of
// the password option.
template <typename Work>
CommandReport WithKeys(const CommandContext& context, Work work) {
    try {
        std::optional<std::string> bytes = CipherBytes(context.password);
        const platform::WipeOnExit wipeBytes(bytes);
        return work(bytes);
    } catch (const StoreUnusable& error) {
        return {CommandResult::Failed, StoreReasonText(error.Reason()), {}};
    }
}

} // namespace cryptbf::cli
