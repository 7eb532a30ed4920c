// A stream buffer that hands the program's UTF-8 lines to a standard stream in the user's
// locale (see platform/standard_streams.h). Whole lines go out as each is completed, the rest on
// a flush, so that a character's bytes are never split between two conversions by a line.
#pragma once

#include "platform/standard_streams.h"

#include <streambuf>
#include <string>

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

} // namespace cryptbf::cli
