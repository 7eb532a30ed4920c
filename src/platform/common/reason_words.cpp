#include "platform/reason_words.h"

#include "platform/system_error.h"

namespace cryptbf::platform {
namespace {

class EnglishWording final : public ReasonWording {
public:
    std::string Text(std::string_view english) const override { return std::string(english); }
    std::string SystemError(const std::error_code& error) const override {
        if (error.category() == std::system_category()) {
            return SystemErrorTextInEnglish(static_cast<std::int32_t>(error.value()));
        }
        return error.message();
    }
    std::string DatabaseRefusal(std::string_view /*english*/,
                                const std::string& own) const override {
        return own;
    }
};

} // namespace

std::string FillPattern(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string text;
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern[at] == '{' && at + 2 < pattern.size() && pattern[at + 2] == '}' &&
            pattern[at + 1] >= '0' && pattern[at + 1] <= '9') {
            const auto index = static_cast<std::size_t>(pattern[at + 1] - '0');
            if (index < values.size()) {
                text += *(values.begin() + index);
                at += 3;
                continue;
            }
        }
        text += pattern[at++];
    }
    return text;
}

const ReasonWording& InEnglish() {
    static const EnglishWording english;
    return english;
}

} // namespace cryptbf::platform
