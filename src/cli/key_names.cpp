/*
 * Maps a key source to a translated phrase that fits into the command line's sentences; a value
 * without a case gets the general wording after the switch.
 */
#include "cli/key_names.h"

#include "cli/translation.h"

namespace cryptbf::cli {

std::string KeyDescription(KeySource source) {
    switch (source) {
    case KeySource::GivenPassword:
        return Tr("the given password");
    case KeySource::ServerPassword:
        return Tr("the stored server password");
    case KeySource::TerminalKey:
        return Tr("the terminal key");
    case KeySource::FallbackPassword:
        return Tr("the fallback password");
    }
    return Tr("a known key");
}

} // namespace cryptbf::cli
