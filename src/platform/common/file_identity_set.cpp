#include "platform/file_identity.h"

#include <algorithm>
#include <utility>

namespace cryptbf::platform {
namespace {

constexpr std::size_t FirstPlaces = 1024;

// A mix of the bits (from SplitMix64), so that numbers handed out in order spread over the table.
std::uint64_t Mixed(std::uint64_t value) {
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

} // namespace

bool FileIdentitySet::Device::Contains(std::uint64_t file) const {
    if (file == 0) {
        return hasZero;
    }
    if (places.empty()) {
        return false;
    }
    const std::size_t mask = places.size() - 1;
    for (std::size_t at = Mixed(file) & mask;; at = (at + 1) & mask) {
        if (places[at] == file) {
            return true;
        }
        if (places[at] == 0) {
            return false;
        }
    }
}

bool FileIdentitySet::Device::Insert(std::uint64_t file) {
    if (file == 0) {
        return !std::exchange(hasZero, true);
    }
    // At most three quarters full: a look-up then passes few places.
    if (4 * (used + 1) > 3 * places.size()) {
        Grow();
    }
    const std::size_t mask = places.size() - 1;
    for (std::size_t at = Mixed(file) & mask;; at = (at + 1) & mask) {
        if (places[at] == file) {
            return false;
        }
        if (places[at] == 0) {
            places[at] = file;
            ++used;
            return true;
        }
    }
}

void FileIdentitySet::Device::Grow() {
    std::vector<std::uint64_t> former(std::max(FirstPlaces, 2 * places.size()), 0);
    former.swap(places);
    used = 0;
    for (const std::uint64_t file : former) {
        if (file != 0) {
            Insert(file);
        }
    }
}

bool FileIdentitySet::Insert(const FileIdentity& identity) {
    const auto found = std::find_if(m_devices.begin(), m_devices.end(),
                                    [&](const Device& d) { return d.device == identity.device; });
    if (found != m_devices.end()) {
        return found->Insert(identity.file);
    }
    m_devices.push_back({identity.device, {}, 0, false});
    return m_devices.back().Insert(identity.file);
}

bool FileIdentitySet::Contains(const FileIdentity& identity) const {
    const auto found = std::find_if(m_devices.begin(), m_devices.end(),
                                    [&](const Device& d) { return d.device == identity.device; });
    return found != m_devices.end() && found->Contains(identity.file);
}

} // namespace cryptbf::platform
