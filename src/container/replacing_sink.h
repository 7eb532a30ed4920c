// Where a text read piece by piece goes when it is to become a file: a writer that replaces its
// target once all is written (platform/file_stream.h).
#pragma once

#include "container/protected_stream.h"
#include "platform/file_stream.h"

#include <cstdint>
#include <span>

namespace cryptbf {

class ReplacingSink final : public TextSink {
public:
    explicit ReplacingSink(platform::ReplacingWriter& target) : m_target(target) {}
    bool Write(std::span<const std::byte> text) override {
        m_code = m_target.Write(text);
        return m_code == 0;
    }
    // 0, or the system error code of the write that failed.
    std::int32_t Code() const { return m_code; }

private:
    platform::ReplacingWriter& m_target;
    std::int32_t m_code = 0;
};

} // namespace cryptbf
