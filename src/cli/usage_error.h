// Wrong usage or bad input on the command line: the program says what and how to do it instead,
// and ends with status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace cryptbf::cli {

class UsageError final : public std::runtime_error {
public:
    explicit UsageError(const std::string& message, std::string hint = {})
        : std::runtime_error(message), m_hint(std::move(hint)) {}

    // Empty when the message says it all.
    const std::string& Hint() const { return m_hint; }

private:
    std::string m_hint;
};

} // namespace cryptbf::cli
