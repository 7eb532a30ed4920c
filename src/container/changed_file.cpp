/*
 * Write and Commit both pass through Open, which chooses the sealing or the plain writer once and
 * remembers the code it got.
 */
#include "container/changed_file.h"

namespace cryptbf {

std::int32_t ChangedFile::Write(std::span<const std::byte> text) {
    if (const std::int32_t code = Open(); code != 0) {
        return code;
    }
    return m_sealed ? m_sealed->Write(text) : m_plain.Write(text);
}

std::int32_t ChangedFile::Commit() {
    // Opens here too, so a commit without any piece still has a writer to work on.
    if (const std::int32_t code = Open(); code != 0) {
        return code;
    }
    return m_sealed ? m_sealed->Commit() : m_plain.Commit();
}

std::int32_t ChangedFile::Open() {
    if (m_opened) {
        return m_openCode;
    }
    // Set before the attempt: a failed opening is not tried again, and later calls return its
    // code.
    m_opened = true;
    if (!m_key) {
        m_openCode = m_plain.Open(m_path, m_version);
        return m_openCode;
    }
    // The buffers sized for about the file's length: the text is about as long.
    m_sealed.emplace(*m_key,
                     m_version.known ? std::optional<std::uint64_t>(m_version.size) : std::nullopt);
    m_openCode = m_sealed->Open(m_path, m_version);
    return m_openCode;
}

} // namespace cryptbf
