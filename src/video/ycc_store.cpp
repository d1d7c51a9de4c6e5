#include "video/ycc_store.h"

#include <atomic>

#include "video/ast_blocks.h"

namespace remotevideo::ycc {
namespace {

std::atomic<bool> referenceWanted{false};

struct Tables {
    ColourTables colour;
    RangeLimit limit;
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

void store444Scalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride) {
    const Tables& t = tables();
    for (int r = 0; r < 8; ++r, dst += stride) {
        for (int c = 0; c < 8; ++c) {
            const int i = 8 * r + c;
            const int32_t yv = t.colour.yT[y[i]];
            storePixel(dst + 4 * c, t.limit(yv + t.colour.cbB[cb[i]]),
                       t.limit(yv + t.colour.cbG[cb[i]] + t.colour.crG[cr[i]]), t.limit(yv + t.colour.crR[cr[i]]));
        }
    }
}

void store420Scalar(const uint8_t* const* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, size_t stride) {
    const Tables& t = tables();
    // One chroma sample serves a 2x2 group of pixels: its terms are looked up once.
    for (int row = 0; row < 8; ++row) {
        uint8_t* row0 = dst + size_t(2 * row) * stride;
        uint8_t* row1 = row0 + stride;
        for (int col = 0; col < 8; ++col) {
            const uint8_t cbv = cb[8 * row + col];
            const uint8_t crv = cr[8 * row + col];
            const int32_t blue = t.colour.cbB[cbv];
            const int32_t green = t.colour.cbG[cbv] + t.colour.crG[crv];
            const int32_t red = t.colour.crR[crv];
            const int r = 2 * row;
            const int c = 2 * col;
            const uint8_t* ys = luma[c / 8 + 2 * (r / 8)] + 8 * (r % 8) + c % 8;
            const uint8_t yv[4] = {ys[0], ys[1], ys[8], ys[9]};
            uint8_t* px[4] = {row0 + 4 * c, row0 + 4 * c + 4, row1 + 4 * c, row1 + 4 * c + 4};
            for (int k = 0; k < 4; ++k) {
                const int32_t yt = t.colour.yT[yv[k]];
                storePixel(px[k], t.limit(yt + blue), t.limit(yt + green), t.limit(yt + red));
            }
        }
    }
}

YccStore reference() { return {store444Scalar, store420Scalar}; }

YccStore fastest() {
    YccStore s = reference();
    if (kStore444Sse2 != nullptr) s.store444 = kStore444Sse2;
    if (kStore420Sse2 != nullptr) s.store420 = kStore420Sse2;
    return s;
}

void useReference(bool reference) { referenceWanted.store(reference); }

YccStore selected() { return referenceWanted.load() ? reference() : fastest(); }

}  // namespace remotevideo::ycc
