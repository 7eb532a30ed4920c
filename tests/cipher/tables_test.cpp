/*
 * Compares the library's starting tables with independently computed words of pi, using one
 * running index through P and then the S boxes, so order counts as well as value.
 */
#include "cipher/block_cipher.h"
#include "pi_words.h"

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

TEST(InitialTables, AreTheFractionOfPiInHexadecimal) {
    const auto pi = test::PiFractionWords(18 + 4 * 256);
    // Tells a broken pi computation from a wrong table.
    ASSERT_EQ(pi.front(), 0x243F6A88u);

    const BlowfishContext& tables = BlowfishInitialTables();
    std::size_t word = 0;
    for (std::size_t i = 0; i < tables.P.size(); ++i, ++word) {
        ASSERT_EQ(tables.P[i], pi[word]) << "P[" << i << "]";
    }
    for (std::size_t box = 0; box < tables.S.size(); ++box) {
        for (std::size_t i = 0; i < tables.S[box].size(); ++i, ++word) {
            ASSERT_EQ(tables.S[box][i], pi[word]) << "S" << box << "[" << i << "]";
        }
    }
}

} // namespace
} // namespace cryptbf
