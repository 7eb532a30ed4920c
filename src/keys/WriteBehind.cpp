#include "keys/WriteBehind.h"

#include <system_error>

namespace cryptbf {
namespace {

// Below this a thread costs more than the overlap saves.
constexpr std::size_t BehindFrom = std::size_t{64} << 10;

bool WriteNow(platform::ReplacingWriter& writer, std::span<const std::byte> bytes) {
    return writer.Write(bytes) == 0;
}

} // namespace

WriteBehind::~WriteBehind() {
    if (m_inFlight.valid()) {
        m_inFlight.wait();
    }
}

bool WriteBehind::Write(std::span<const std::byte> bytes) {
    if (!Finish()) {
        return false;
    }
    if (bytes.size() >= BehindFrom) {
        try {
            m_inFlight = std::async(std::launch::async, WriteNow, std::ref(m_writer), bytes);
            return true;
        } catch (const std::system_error&) {
            // no thread to be had: written on this one
        }
    }
    m_failed = !WriteNow(m_writer, bytes);
    return !m_failed;
}

bool WriteBehind::Finish() {
    if (m_inFlight.valid() && !m_inFlight.get()) {
        m_failed = true;
    }
    return !m_failed;
}

} // namespace cryptbf
