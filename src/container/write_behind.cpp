#include "container/write_behind.h"

#include <system_error>

namespace cryptbf {
namespace {

// Below this a thread costs more than the overlap saves.
constexpr std::size_t BehindFrom = std::size_t{64} << 10;

std::int32_t WriteNow(platform::ReplacingWriter& writer, std::span<const std::byte> bytes) {
    return writer.Write(bytes);
}

} // namespace

WriteBehind::~WriteBehind() {
    if (m_inFlight.valid()) {
        m_inFlight.wait();
    }
}

std::int32_t WriteBehind::Write(std::span<const std::byte> bytes) {
    if (Finish() != 0) {
        return m_error;
    }
    if (bytes.size() >= BehindFrom) {
        try {
            m_inFlight = std::async(std::launch::async, WriteNow, std::ref(m_writer), bytes);
            return 0;
        } catch (const std::system_error&) {
            // no thread to be had: written on this one
        }
    }
    m_error = WriteNow(m_writer, bytes);
    return m_error;
}

std::int32_t WriteBehind::Finish() {
    if (m_inFlight.valid()) {
        if (const std::int32_t code = m_inFlight.get(); code != 0) {
            m_error = code;
        }
    }
    return m_error;
}

} // namespace cryptbf
