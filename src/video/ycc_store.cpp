/*
 * Turns decoded luma and chroma samples, or colour-cache indices, into frame-buffer pixels one
 * block at a time, in plain scalar code. The sample kernels add table terms for luma and chroma,
 * clamp each sum to a byte and write it through storePixel; the index kernel copies colours that
 * are already converted. The kernels keep no state between calls and write straight into the
 * caller's rows, stride bytes apart. The vector kernels must match these results byte for byte, so
 * a change in rounding here has to be made there too.
 */
#include "video/ycc_store.h"

#include <array>
#include <bit>
#include <cstring>

#include "video/ast_blocks.h"
#include "video/colour_tables.h"

namespace remotevideo::ycc {
namespace {

using colour::kRangeLimit;
using colour::kTables;

}  // namespace

void store444Scalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride) {
    const colour::Tables& t = kTables;
    for (int r = 0; r < 8; ++r, dst += stride) {
        for (int c = 0; c < 8; ++c) {
            const int i = 8 * r + c;
            const int32_t yv = t.yT[y[i]];
            storePixel(dst + 4 * c, kRangeLimit(yv + t.cbB[cb[i]]), kRangeLimit(yv + t.cbG[cb[i]] + t.crG[cr[i]]),
                       kRangeLimit(yv + t.crR[cr[i]]));
        }
    }
}

// The quarter comes from c / 8 + 2 * (r / 8) and the sample from the remainders: row 5, col 6
// gives r 10 and c 12, so luma[3] at offset 20. As r and c are even, the 2x2 group never crosses a
// quarter's edge, and ys[8] is the sample directly below ys[0].
void store420Scalar(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride) {
    const colour::Tables& t = kTables;
    // One chroma sample serves a 2x2 group of pixels: its terms are looked up once.
    for (int row = 0; row < 8; ++row) {
        uint8_t* row0 = dst + size_t(2 * row) * stride;
        uint8_t* row1 = row0 + stride;
        for (int col = 0; col < 8; ++col) {
            const uint8_t cbv = cb[8 * row + col];
            const uint8_t crv = cr[8 * row + col];
            const int32_t blue = t.cbB[cbv];
            const int32_t green = t.cbG[cbv] + t.crG[crv];
            const int32_t red = t.crR[crv];
            const int r = 2 * row;
            const int c = 2 * col;
            const uint8_t* ys = luma[c / 8 + 2 * (r / 8)] + 8 * (r % 8) + c % 8;
            const uint8_t yv[4] = {ys[0], ys[1], ys[8], ys[9]};
            uint8_t* px[4] = {row0 + 4 * c, row0 + 4 * c + 4, row1 + 4 * c, row1 + 4 * c + 4};
            for (int k = 0; k < 4; ++k) {
                const int32_t yt = t.yT[yv[k]];
                storePixel(px[k], kRangeLimit(yt + blue), kRangeLimit(yt + green), kRangeLimit(yt + red));
            }
        }
    }
}

void store420FullScalar(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride,
                        int rows) {
    const colour::Tables& t = kTables;
    // The chroma terms spread to the 16 pixels of each row pair, looked up once.
    int32_t blue[8][16], green[8][16], red[8][16];
    // All eight chroma rows are read even when rows is small, so cb and cr must hold 64 samples.
    for (int row = 0; row < 8; ++row) {
        for (int c = 0; c < 16; ++c) {
            const uint8_t cbv = cb[8 * row + c / 2];
            const uint8_t crv = cr[8 * row + c / 2];
            blue[row][c] = t.cbB[cbv];
            // One shift after the sum, unlike the two rounded terms of store420Scalar: cb 2 and cr
            // 13 give 143 here but 142 there.
            green[row][c] = (t.crGw[crv] + t.cbGw[cbv]) >> colour::kFractionBits;
            red[row][c] = t.crR[crv];
        }
    }
    // More than 16 rows would index past the four quarters and the term arrays; 0 writes nothing.
    for (int r = 0; r < rows; ++r, dst += stride) {
        uint8_t y[16];
        std::memcpy(y, luma[2 * (r / 8)] + 8 * (r % 8), 8);
        std::memcpy(y + 8, luma[2 * (r / 8) + 1] + 8 * (r % 8), 8);
        for (int c = 0; c < 16; ++c)
            storePixel(dst + 4 * c, kRangeLimit(y[c] + blue[r / 2][c]), kRangeLimit(y[c] + green[r / 2][c]),
                       kRangeLimit(y[c] + red[r / 2][c]));
    }
}

void storeVqScalar(const uint32_t* palette, const uint64_t* bits, int indexBits, int scale, uint8_t* dst, size_t stride) {
    constexpr uint32_t keep = std::endian::native == std::endian::little ? 0x000000FFu : 0xFF000000u;
    for (int i = 0; i < 64; ++i) {
        const int at = indexBits * i;  // the index's first bit, from bit 63 of bits[0] on
        // With two bits, index 37 starts at bit 74: word 1, shifted right by 52. No index
        // straddles two words, since 64 is a multiple of both widths.
        const auto index = static_cast<uint32_t>((bits[at / 64] >> (64 - indexBits - at % 64)) & (indexBits == 1 ? 1 : 3));
        // Byte 0 of the palette entry is cleared so that the OR below cannot disturb the kept
        // byte.
        const uint32_t colour = palette[index] & ~keep;
        for (int dy = 0; dy < scale; ++dy) {
            uint8_t* row = dst + size_t(scale * (i / 8) + dy) * stride + size_t(4 * scale * (i % 8));
            for (int dx = 0; dx < scale; ++dx) {
                uint32_t v;
                std::memcpy(&v, row + 4 * dx, 4);
                v = (v & keep) | colour;
                std::memcpy(row + 4 * dx, &v, 4);
            }
        }
    }
}

}  // namespace remotevideo::ycc
