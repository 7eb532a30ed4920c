/*
 * Works out pi to any number of 32-bit words with long arithmetic on limb vectors. PiFractionWords
 * sums three arctangents, each from a series that repeatedly divides by a small number until
 * nothing is left, then drops the integer part and the guard limbs. The helpers change their first
 * argument in place and expect operands of equal length.
 */
#include "pi_words.h"

#include <stdexcept>

namespace cryptbf::test {
namespace {

// A non-negative fixed-point number: limbs[0] is the integer part, the rest the fraction, most
// significant first.
using Fixed = std::vector<std::uint32_t>;

// Long division from the top limb. The remainder stays below the divisor, so each quotient fits 32
// bits: {1, 0} / 2 gives {0, 0x80000000}.
void DivideBy(Fixed& number, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (auto& limb : number) {
        const std::uint64_t current = (remainder << 32) | limb;
        limb = static_cast<std::uint32_t>(current / divisor);
        remainder = current % divisor;
    }
}

void MultiplyBy(Fixed& number, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto limb = number.rbegin(); limb != number.rend(); ++limb) {
        // Cannot overflow: the largest product plus the largest carry is still below 2^64.
        const std::uint64_t current = static_cast<std::uint64_t>(*limb) * factor + carry;
        *limb = static_cast<std::uint32_t>(current);
        carry = current >> 32;
    }
    if (carry != 0) {
        throw std::logic_error("fixed-point overflow");
    }
}

void Add(Fixed& sum, const Fixed& term) {
    std::uint64_t carry = 0;
    for (std::size_t i = sum.size(); i-- > 0;) {
        const std::uint64_t current = std::uint64_t{sum[i]} + term[i] + carry;
        sum[i] = static_cast<std::uint32_t>(current);
        carry = current >> 32;
    }
}

// Needs difference >= term, as a final borrow is dropped.
void Subtract(Fixed& difference, const Fixed& term) {
    std::uint64_t borrow = 0;
    for (std::size_t i = difference.size(); i-- > 0;) {
        // Kept in 64 bits, because 0xFFFFFFFF plus a borrow is 2^32.
        const std::uint64_t subtrahend = std::uint64_t{term[i]} + borrow;
        borrow = difference[i] < subtrahend ? 1 : 0;
        difference[i] = static_cast<std::uint32_t>((std::uint64_t{1} << 32) * borrow +
                                                   difference[i] - subtrahend);
    }
}

bool IsZero(const Fixed& number) {
    for (const auto limb : number) {
        if (limb != 0) {
            return false;
        }
    }
    return true;
}

// atan(1/x) by its alternating series; the partial sums never go below zero.
Fixed ArcTangentOfInverse(std::uint32_t x, std::size_t limbs) {
    Fixed power(limbs, 0);
    power[0] = 1;
    DivideBy(power, x);
    Fixed sum = power;
    // Ends because truncating division brings power down to exactly zero. Sign 1 means subtract,
    // so the x^-3 term is taken away first.
    for (std::uint32_t n = 3, sign = 1; !IsZero(power); n += 2, sign ^= 1) {
        DivideBy(power, x * x);
        // A copy, since the next power must not carry the division by n.
        Fixed term = power;
        DivideBy(term, n);
        if (sign == 1) {
            Subtract(sum, term);
        } else {
            Add(sum, term);
        }
    }
    return sum;
}

} // namespace

std::vector<std::uint32_t> PiFractionWords(std::size_t count) {
    // Gauss's formula pi/4 = 12 atan(1/18) + 8 atan(1/57) - 5 atan(1/239); two guard limbs
    // absorb the rounding of the thousands of divisions.
    const std::size_t limbs = 1 + count + 2;
    Fixed pi = ArcTangentOfInverse(18, limbs);
    MultiplyBy(pi, 12);
    Fixed part = ArcTangentOfInverse(57, limbs);
    MultiplyBy(part, 8);
    Add(pi, part);
    part = ArcTangentOfInverse(239, limbs);
    MultiplyBy(part, 5);
    Subtract(pi, part);
    MultiplyBy(pi, 4);
    if (pi[0] != 3) {
        throw std::logic_error("pi computed wrongly");
    }
    // Skips the integer 3 and leaves off the guard limbs, where the rounding errors gather.
    return {pi.begin() + 1, pi.begin() + 1 + static_cast<std::ptrdiff_t>(count)};
}

} // namespace cryptbf::test
