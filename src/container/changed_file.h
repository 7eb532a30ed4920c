// The replacement of a file that was read and is written back changed (a value set into it): its
// new text handed in pieces, sealed under the key that opened it or, for a plain file, as it
// stands. Nothing is made until the first piece, so a writer that finds, some way into the file,
// that nothing changes makes nothing; and the new file takes the file's place only while the file
// is still the version the text was read from, never undoing another writer's change
// (platform::FileChangedSinceRead, see changed_meanwhile.h for what to do then).
#pragma once

#include "container/sealing_writer.h"
#include "platform/file_stream.h"
#include "platform/file_version.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cryptbf {

class ChangedFile final {
public:
    // sealUnder: the key that opened the file (it must outlive this), or none for a plain file.
    ChangedFile(std::string_view path, std::optional<std::string_view> sealUnder)
        : m_path(path), m_key(sealUnder) {}

    // The version the text is read from (TextSink::From); before the first piece.
    void From(const platform::FileVersion& version) { m_version = version; }
    // The next piece of the new text. 0 or the system error code of the step that failed.
    std::int32_t Write(std::span<const std::byte> text);
    // Puts the new text in the file's place. 0, or the system error code with which the file
    // kept its content.
    std::int32_t Commit();

private:
    std::int32_t Open();

    std::string m_path;
    std::optional<std::string_view> m_key;
    platform::FileVersion m_version;
    bool m_opened = false;
    std::int32_t m_openCode = 0;
    std::optional<SealingWriter> m_sealed;
    platform::ReplacingWriter m_plain;
};

} // namespace cryptbf
