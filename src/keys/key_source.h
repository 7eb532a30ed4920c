// Where a key comes from, and the words each source is named by outside the code. The command
// line words them for the user in its own language (cli/key_names.h).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace cryptbf {

enum class KeySource { GivenPassword, ServerPassword, TerminalKey, FallbackPassword };

struct KeySourceWords {
    KeySource source;
    // For messages and scripts: the command line's JSON and notes.
    std::string_view name;
    // What the log line of LoadProtectedFile puts after the quoted path of a file this key opened.
    // None for the given password, which that function never tries.
    std::string_view openedLine;
};

// One row per source, in the order of the enumeration.
inline constexpr std::array<KeySourceWords, 4> KeySources{{
    {KeySource::GivenPassword, "password", ""},
    {KeySource::ServerPassword, "server", " BF зашифрован сервером"},
    {KeySource::TerminalKey, "terminal", " BF зашифрован терминалом"},
    {KeySource::FallbackPassword, "fallback", " BF зашифрован резервным паролем"},
}};

constexpr const KeySourceWords& WordsOf(KeySource source) {
    return KeySources.at(static_cast<std::size_t>(source));
}

constexpr std::string_view KeySourceName(KeySource source) {
    return WordsOf(source).name;
}

static_assert([] {
    for (std::size_t i = 0; i < KeySources.size(); ++i) {
        if (static_cast<std::size_t>(KeySources.at(i).source) != i) {
            return false;
        }
    }
    return true;
}());

} // namespace cryptbf
