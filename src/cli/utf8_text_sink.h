// A protected file's plain text as UTF-8, whatever code page it is in: for readers that take
// UTF-8 (a terminal, git's diff through textconv), not for a copy of the file. Lines are converted
// whole, so that no character of a multi-byte code page is cut in two; a byte the code page leaves
// undefined shows as U+FFFD.
#pragma once

#include "container/protected_stream.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cryptbf::cli {

class Utf8TextSink final : public TextSink {
public:
    // codePage: the text's, when the user named it; else the INI rule (text_code_page.h) settles
    // it from the text's first bytes.
    Utf8TextSink(TextSink& out, std::optional<std::uint32_t> codePage);
    ~Utf8TextSink() override;
    Utf8TextSink(const Utf8TextSink&) = delete;
    Utf8TextSink& operator=(const Utf8TextSink&) = delete;

    bool Write(std::span<const std::byte> text) override;
    // After the last piece: converts and hands on what waits for its line end. False when out
    // refused it, or the text is UTF-16.
    bool Finish();
    // The text began with a UTF-16 byte-order mark: nothing was converted.
    bool IsUtf16() const { return m_utf16; }

private:
    bool Settle();
    bool Pass(std::string_view bytes);

    TextSink& m_out;
    std::optional<std::uint32_t> m_codePage;
    std::string m_pending; // the text since the last line end handed on
    bool m_utf16 = false;
};

} // namespace cryptbf::cli
