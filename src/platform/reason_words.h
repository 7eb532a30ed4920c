// The words of the reasons why a file or store operation failed, written once: each is English in
// the source, marked with CatalogText so that the command line's catalog gets it (xgettext reads
// every CatalogText("...") of src/, see scripts/update-translations), and each front end words it
// through a ReasonWording: the window and the library as it is, the command line in the user's
// language. {0}, {1}, ... in a text stand for what it names.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

namespace cryptbf::platform {

// Marks english for the catalog; it stays the text itself.
constexpr std::string_view CatalogText(std::string_view english) {
    return english;
}

// pattern with {0}, {1}, ... replaced by the values (a number without a value stays as it is).
std::string FillPattern(std::string_view pattern, std::initializer_list<std::string_view> values);

// How a front end words a reason.
class ReasonWording {
public:
    virtual ~ReasonWording() = default;
    // A text marked with CatalogText, in the front end's language.
    virtual std::string Text(std::string_view english) const = 0;
    // The system's reason for an error (a system error code, or a standard library error).
    virtual std::string SystemError(const std::error_code& error) const = 0;
    // A database's refusal: own is the database's own words; english, where not empty, the
    // catalog's text for the usual refusal it is (the database's English words).
    virtual std::string DatabaseRefusal(std::string_view english, const std::string& own) const = 0;

protected:
    ReasonWording() = default;
    ReasonWording(const ReasonWording&) = default;
    ReasonWording& operator=(const ReasonWording&) = default;
};

// English, as the window and the library show the reasons: the texts as they are, the system's
// reasons in English (SystemErrorTextInEnglish), a database's refusal in its own words.
const ReasonWording& InEnglish();

} // namespace cryptbf::platform
