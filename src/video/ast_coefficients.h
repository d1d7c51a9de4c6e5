// One block's DC and AC coefficients out of the bitstream, under the damage rules of
// encoding 87 or 88.
#pragma once

#include <cstdint>
#include <cstring>

#include "video/ast_huffman.h"
#include "video/ast_tables.h"
#include "video/bit_reader.h"

namespace remotevideo {

// How a block decoder meets damage, which differs between the two encodings. Encoding 87
// consumes 16 bits for a prefix that begins no code (a DC of the predictor, or the end of
// the block) and stores a value whose zig-zag index passes 63 at position 63. Encoding 88
// consumes nothing for such a prefix (the DC stays 0 and the predictor as it was; in the
// AC it moves on by one position, which ends the block, since each later position meets
// the same prefix) and drops such a value.
enum class BlockRules { kAst2100, kAstJpeg };

// The entry of a code at the top of window that the fast look-up does not hold. A prefix
// that begins no code sets invalid and is taken as an end of block after 16 bits (87), or
// as an end of block that consumes nothing (88).
template <BlockRules kRules>
int32_t slowEntry(const HuffmanDecoder& ac, uint32_t window, bool& invalid);

// Decodes the DC and AC coefficients of one block into coef (natural order, all zero
// before), updating predictor. Sets invalid when a prefix began no code. Returns the
// natural positions where a nonzero AC value was stored, bit i for position i (0 when
// none): the transform picks its shortcut from it without reading the block back, which
// would wait for these very stores. Always inlined: each block loop calls it from one
// place, and the reader's buffer stays in registers across the blocks.
template <BlockRules kRules>
[[gnu::always_inline]] inline uint64_t decodeCoefficients(BitReader& bits, const HuffmanDecoder& dc,
                                                          const HuffmanDecoder& ac, int16_t& predictor, int16_t* coef,
                                                          bool& invalid) {
    BitReader r = bits;  // a local, so that the buffer stays in registers
    constexpr int kFast = HuffmanDecoder::kFastBits;
    const int32_t e = dc.entry(r.peek(kFast));
    if (e != 0) [[likely]] {
        r.consume(e & 63);
        predictor = static_cast<int16_t>(predictor + (e >> 16));
        coef[0] = predictor;
    } else if (dc.beginsNoCode(r.window())) {
        // As a search would end: 16 bits and a DC of the predictor under the rules of 87;
        // nothing consumed and no DC under those of 88.
        invalid = true;
        if (kRules == BlockRules::kAst2100) {
            r.consume(16);
            coef[0] = predictor;
        }
    } else {
        const uint32_t w = r.window();
        int len = 0;
        int sym = 0;
        bool bad = false;
        dc.decode(w, len, sym, bad);
        invalid |= bad;
        if (!bad || kRules == BlockRules::kAst2100) {
            if (sym > 0) {
                // Code and magnitude bits together stay within 16 + 11 bits of the window.
                predictor = static_cast<int16_t>(predictor + extend((w << len) >> (32 - sym), sym));
                r.consume(len + sym);
            } else {
                r.consume(len);
            }
            coef[0] = predictor;
        }
    }

    // Every value goes to the position of zig-zag index k + step, then k moves past it.
    // Sixteen zeros store a 0 (where nothing was yet) and an end of block steps beyond
    // the last position, so both take the path of a value.
    const auto& order = ast::kZigzagToNatural;
    uint64_t stored = 0;
    const auto put = [&](int position, int32_t value) {
        const auto v = static_cast<int16_t>(value);
        coef[position] = v;
        stored |= uint64_t{v != 0} << position;
    };
    // A value whose index reaches 63 or passes it ends the block: stored at 63 under the
    // rules of 87, dropped under those of 88 unless the index is 63.
    const auto last = [&](int index, int32_t value) {
        if (kRules == BlockRules::kAst2100 || index == 63) put(63, value);
    };
    // One look-up often holds two coefficients. Where it holds one, the second is a 0
    // stored at the next position (where nothing is yet) without moving on.
    for (int k = 1;;) {
        uint64_t both = ac.pair(r.peek(kFast));
        if (static_cast<uint32_t>(both) == 0) [[unlikely]] {
            if (ac.beginsNoCode(r.window())) {
                // An end of block, after 16 bits (87) or none (88), as slowEntry gives it.
                invalid = true;
                both = static_cast<uint32_t>(HuffmanDecoder::kEndOfBlock << 8 | (kRules == BlockRules::kAst2100 ? 16 : 0));
            } else {
                both = static_cast<uint32_t>(slowEntry<kRules>(ac, r.window(), invalid));
            }
        }
        const auto first = static_cast<int32_t>(static_cast<uint32_t>(both));
        const auto second = static_cast<int32_t>(both >> 32);
        int32_t value = first >> 16;
        k += (first >> 8) & 63;
        if (k >= 63) {
            r.consume(first & 63);  // the second, if any, belongs to what follows
            last(k, value);
            break;
        }
        put(order[k], value);
        r.consume((first & 63) + (second & 63));
        k += 1 + ((second >> 8) & 63);
        value = second >> 16;
        const int next = k + ((second >> 14) & 1);
        if (next >= 64) {
            last(k, value);
            break;
        }
        put(order[k], value);
        k = next;
    }
    bits = r;
    return stored;
}

// Zeroes the 64 coefficients of a block for the next one, in eight plain 16-byte stores: a
// memset of this size may become a string instruction, whose start costs more than the
// stores.
inline void clearCoefficients(int16_t* coef) {
    using Eight = int16_t __attribute__((vector_size(16)));
    const Eight zero = {};
#pragma GCC unroll 8
    for (int i = 0; i < 64; i += 8) std::memcpy(coef + i, &zero, sizeof zero);
}

}  // namespace remotevideo
