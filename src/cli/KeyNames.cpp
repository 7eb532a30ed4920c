/*
 * Gives each key source the words that messages use for it.
 */
#include "cli/KeyNames.h"

namespace cryptbf::cli {

std::string KeyDescription(KeySource source) {
    switch (source) {
    case KeySource::GivenPassword:
        return "the given password";
    case KeySource::ServerPassword:
        return "the stored server password";
    case KeySource::TerminalKey:
        return "the terminal key";
    case KeySource::FallbackPassword:
        return "the fallback password";
    }
    // Reached only by a value outside the cases above.
    return "a known key";
}

} // namespace cryptbf::cli
