// Where a text read piece by piece goes when it is wanted whole in memory: appended to a string
// that holds a secret.
#pragma once

#include "container/protected_stream.h"
#include "platform/secure_wipe.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>

namespace cryptbf {

class TextCollector final : public TextSink {
public:
    explicit TextCollector(std::string& text) : m_text(text) {}
    bool Write(std::span<const std::byte> piece) override {
        // Grown by hand so that no copy of the text is left behind in freed memory.
        if (m_text.size() + piece.size() > m_text.capacity()) {
            std::string larger;
            larger.reserve(std::max(2 * m_text.capacity(), m_text.size() + piece.size()));
            larger = m_text;
            platform::SecureWipe(m_text);
            m_text.swap(larger);
        }
        m_text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    }

private:
    std::string& m_text;
};

} // namespace cryptbf
