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

std::string KeyWord(KeySource source) {
    switch (source) {
    case KeySource::GivenPassword:
        return Tr("password");
    case KeySource::ServerPassword:
        return Tr("server");
    case KeySource::TerminalKey:
        return Tr("terminal");
    case KeySource::FallbackPassword:
        return Tr("fallback");
    }
    return Tr("a known key");
}

} // namespace cryptbf::cli
