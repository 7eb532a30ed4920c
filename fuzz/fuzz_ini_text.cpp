// One value of arbitrary INI texts: reading never fails, and a value that was set reads back as
// the profile functions would read it, under the same names, however the text around it looks.
#include "fuzz_input.h"
#include "ini/ini_text.h"

#include <string_view>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n' || c == '\x1A';
}

// What reading gives for a value written as it stands: blanks around it trimmed, one pair of
// quotes taken off.
std::string_view AsRead(std::string_view value) {
    while (!value.empty() && IsBlank(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && IsBlank(value.back())) {
        value.remove_suffix(1);
    }
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cryptbf;
    fuzz::FuzzInput input(data, size);
    const std::string section = input.Piece();
    const std::string key = input.Piece();
    const std::string value = input.Piece();
    const std::string text = input.Rest();

    (void)ini::GetValue(text, section, key);
    ini::SetResult result;
    try {
        result = ini::SetValue(text, section, key, value);
    } catch (const ini::InvalidIniText&) {
        return 0;
    }
    const auto readBack = ini::GetValue(result.text, section, key);
    fuzz::Require(readBack.has_value() && *readBack == AsRead(value));
    if (result.outcome == ini::SetOutcome::Unchanged) {
        fuzz::Require(result.text == text);
    } else {
        // Setting the same value again changes nothing more.
        const ini::SetResult again = ini::SetValue(result.text, section, key, value);
        fuzz::Require(again.outcome == ini::SetOutcome::Unchanged && again.text == result.text);
    }
    return 0;
}
