// The new content of a target that is rewritten in place (its folder takes no new file), held
// until it is complete: both systems' replaces write it over the target only then. Kept in pieces
// so that no growing buffer leaves copies of it behind; wiped when dropped.
#pragma once

#include "platform/secure_wipe.h"

#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace cryptbf::platform {

class HeldContent final {
public:
    HeldContent() = default;
    ~HeldContent() {
        for (auto& piece : m_pieces) {
            SecureWipe(piece);
        }
    }
    HeldContent(const HeldContent&) = delete;
    HeldContent& operator=(const HeldContent&) = delete;

    // False when there is no memory for it.
    bool Append(std::string_view bytes) {
        try {
            m_pieces.emplace_back(bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Hands every piece in order to write, a call returning 0 or the system error code; stops at
    // the first failure and gives its code.
    template <class Write>
    auto WriteTo(Write write) const -> decltype(write(std::string_view{})) {
        for (const auto& piece : m_pieces) {
            if (const auto code = write(std::string_view(piece)); code != 0) {
                return code;
            }
        }
        return 0;
    }

private:
    std::vector<std::string> m_pieces;
};

} // namespace cryptbf::platform
