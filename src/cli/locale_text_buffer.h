// A stream buffer that hands the program's UTF-8 lines to a standard stream in the user's
// locale (see platform/standard_streams.h). Whole lines go out as each is completed, the rest on
// a flush, so that a character's bytes are never split between two conversions by a line.
#pragma once

#include "platform/standard_streams.h"

#include <streambuf>
#include <string>
#include <string_view>

namespace cryptbf::cli {

class LocaleTextBuffer final : public std::streambuf {
public:
    explicit LocaleTextBuffer(platform::StandardStream stream) : m_stream(stream) {}
    ~LocaleTextBuffer() override { sync(); }
    LocaleTextBuffer(const LocaleTextBuffer&) = delete;
    LocaleTextBuffer& operator=(const LocaleTextBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    int sync() override;

private:
    void WriteCompleteLines();

    platform::StandardStream m_stream;
    std::string m_pending;
};

// A stream buffer that hands bytes to standard output as they are (view's plain text, check's
// JSON), so that a failed write is seen with its reason (see platform::FinishStandardOutput).
class OutputBytesBuffer final : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char byte = traits_type::to_char_type(c);
            platform::WriteBytes(std::string_view(&byte, 1));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char_type* text, std::streamsize count) override {
        platform::WriteBytes(std::string_view(text, static_cast<std::size_t>(count)));
        return count;
    }
};

} // namespace cryptbf::cli
