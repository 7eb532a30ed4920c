// The cipher hands its results back through string out-parameters that may still hold an earlier
// secret (the caller's last plain text). Growing one past its room, or shrinking it, leaves no
// copy of that secret in freed memory.
#include "cipher/block_cipher.h"
#include "freed_memory_scan.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using Crypt = void (*)(std::string_view, const BlowfishContext&, std::string&);

TEST(ResultWiping, AResultGrownOrShrunkFreesNoEarlierSecret) {
    BlowfishContext context;
    BlowfishInit("result-wiping-key", context);
    // Whole blocks, long enough for the heap, and nothing like the inputs.
    std::string secret;
    for (int i = 0; secret.size() < 512; ++i) {
        secret += "Earlier-plain-text-" + std::to_string(i) + "-";
    }
    secret.resize(512);
    const std::string small(64, 'a');
    const std::string large(1024, 'b');
    const struct {
        const char* name;
        Crypt crypt;
    } directions[] = {{"encrypt", EncryptBlocks}, {"decrypt", DecryptBlocks}};
    for (const auto& direction : directions) {
        SCOPED_TRACE(direction.name);
        {
            SCOPED_TRACE("grown past its room: the old buffer is freed");
            std::optional<std::string> result(std::in_place, secret);
            const test::FreedBlockScan scan({secret});
            direction.crypt(large, context, *result);
            EXPECT_EQ(result->size(), large.size());
            result.reset();
            EXPECT_EQ(scan.Found(), 0);
        }
        {
            SCOPED_TRACE("shrunk: the bytes past its new end stay in its buffer");
            std::optional<std::string> result(std::in_place, secret);
            // What the shorter result does not overwrite (past the NUL that ends it).
            const std::string_view tail = std::string_view(secret).substr(small.size() + 1);
            const test::FreedBlockScan scan({tail});
            direction.crypt(small, context, *result);
            EXPECT_EQ(result->size(), small.size());
            result.reset(); // dropped as a caller drops it, without a wipe of its own
            EXPECT_EQ(scan.Found(), 0);
        }
    }
}

} // namespace
} // namespace cryptbf
