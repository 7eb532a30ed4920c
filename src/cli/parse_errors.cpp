/*
 * Recognises a CLI11 error by its class, cuts the option names and values out of its English
 * message, and puts them into a translated sentence. ParseErrorText makes the choice and hands the
 * message to one helper per class. Each helper checks the wording it expects before cutting, and
 * returns the message unchanged when the wording differs, so a new phrasing in CLI11 costs the
 * translation but not the information.
 */
#include "cli/parse_errors.h"

#include "cli/translation.h"

#include <CLI/CLI.hpp>
#include <string_view>

namespace cryptbf::cli {

namespace {

// CLI11 gives each kind's names only inside its English message: they are taken back out of the
// forms its factories write. A form not matched keeps CLI11's message.
struct Split {
    std::string_view before;
    std::string_view after;
    bool found = false;
};

// Cuts at the first occurrence; the separator itself is in neither half. Both halves are views
// into text, so they last only as long as it does.
Split SplitAt(std::string_view text, std::string_view separator) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) {
        return {};
    }
    return {text.substr(0, at), text.substr(at + separator.size()), true};
}

bool EndsWith(std::string_view text, std::string_view end) {
    // The size test comes first: without it the unsigned subtraction would wrap for a short text
    // and substr would throw.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool StartsWith(std::string_view text, std::string_view start) {
    // substr clamps its length, so a text shorter than start just compares unequal.
    return text.substr(0, start.size()) == start;
}

// "KEY is required"
std::string RequiredText(std::string_view message) {
    constexpr std::string_view Suffix = " is required";
    if (!EndsWith(message, Suffix)) {
        return std::string(message);
    }
    return Format(Tr("{0} is required"), {message.substr(0, message.size() - Suffix.size())});
}

// "--log: 1 required FILE missing", "--log: At Most 1 required but received 2"
std::string MismatchText(std::string_view message) {
    const Split option = SplitAt(message, ": ");
    if (!option.found) {
        return std::string(message);
    }
    if (StartsWith(option.after, "At Most 1 required")) {
        return Format(Tr("{0} is given more than once"), {option.before});
    }
    constexpr std::string_view Missing = " missing";
    // For "1 required FILE missing" the part after the separator is "FILE missing"; dropping "
    // missing" leaves FILE as the type.
    const Split value = SplitAt(option.after, " required ");
    if (value.found && EndsWith(value.after, Missing)) {
        const std::string_view type = value.after.substr(0, value.after.size() - Missing.size());
        return Format(Tr("{0} needs a {1} after it"), {option.before, type});
    }
    return std::string(message);
}

// "Could not convert: --json = maybe"
std::string ConversionText(std::string_view message) {
    constexpr std::string_view Prefix = "Could not convert: ";
    if (!StartsWith(message, Prefix)) {
        return std::string(message);
    }
    // Only the first " = " separates, so a value that contains one itself stays whole.
    const Split option = SplitAt(message.substr(Prefix.size()), " = ");
    if (!option.found) {
        return std::string(message);
    }
    return Format(Tr("{0} does not take the value '{1}'"), {option.before, option.after});
}

// "The following argument was not expected: b"
std::string ExtrasText(std::string_view message) {
    // CLI11 words one leftover argument and several differently; the several arrive as one list,
    // which is passed on uncut.
    if (const Split one = SplitAt(message, "argument was not expected: "); one.found) {
        return Format(Tr("unexpected argument '{0}'"), {one.after});
    }
    if (const Split many = SplitAt(message, "arguments were not expected: "); many.found) {
        return Format(Tr("unexpected arguments: {0}"), {many.after});
    }
    return std::string(message);
}

} // namespace

std::string ParseErrorText(const CLI::ParseError& error) {
    // A view of the text the error owns: error must outlive the helpers' work, and they return
    // strings of their own.
    const std::string_view message = error.what();
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        return RequiredText(message);
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        return MismatchText(message);
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        return ConversionText(message);
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        return ExtrasText(message);
    }
    return std::string(message);
}

} // namespace cryptbf::cli
