/*
 * Turns a picture into an encoding-87 payload by sending the blocks that differ from what was sent
 * before. Both entry points call prepare, which checks the picture and sizes the state, and then
 * encode, which walks the block grid in raster order. For each block, blockChanged decides, one of
 * the two block encoders hands colours or coefficients to the writer, and keepBlock records what
 * went out. The reference picture and the pending cells carry over from one frame to the next, so
 * they must change only together with the blocks written.
 */
#include "ast2100_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "bytes.h"
#include "base/message_types.h"
#include "video/ast_tables.h"
#include "video/encodings.h"

namespace sim {
namespace {

namespace tables = remotevideo::ast;

// Bytes 1 to 3 of a pixel read as one 32-bit value; byte 0 is not part of the picture.
constexpr uint32_t kColourMask = std::endian::native == std::endian::little ? 0xFFFFFF00u : 0x00FFFFFFu;

// Studio-range BT.601, level-shifted by 128 so that the transform sees values around 0.
struct Ycc {
    float y, cb, cr;
};
// Black gives y = -112 and white 107, which are the studio levels 16 and 235 less 128. The chroma
// is centred on 0 already, so it needs no shift.
inline Ycc toYcc(float r, float g, float b) {
    return {(65.481f * r + 128.553f * g + 24.966f * b) / 255.0f - 112.0f, (-37.797f * r - 74.203f * g + 112.0f * b) / 255.0f,
            (112.0f * r - 93.786f * g - 18.214f * b) / 255.0f};
}
inline Ycc toYcc(uint32_t rgb) {
    return toYcc(static_cast<float>(rgb >> 16), static_cast<float>((rgb >> 8) & 0xFF), static_cast<float>(rgb & 0xFF));
}

// Undoes the level shift and rounds to the nearest byte.
inline uint8_t sample(float levelShifted) {
    return static_cast<uint8_t>(std::clamp(std::lrint(levelShifted + 128.0f), 0L, 255L));
}

// Packs Y, Cb and Cr from the top byte down, as the colour cache holds them: white becomes
// 0xEB8080.
inline YccColour cacheColour(uint32_t rgb) {
    Ycc c = toYcc(rgb);
    return static_cast<YccColour>(sample(c.y)) << 16 | static_cast<YccColour>(sample(c.cb)) << 8 | sample(c.cr);
}

}  // namespace

Ast2100Encoder::Ast2100Encoder() = default;

// Rebuilds the reciprocals only when the selector changes. The chroma flag is not part of that
// check, so one Quant must serve either luma or chroma for its whole life.
void Ast2100Encoder::quantSet(Quant& q, uint8_t selector, bool chroma) {
    if (q.selector == selector) return;
    std::array<double, 8> a{1.0};
    for (int k = 1; k < 8; ++k) a[k] = std::numbers::sqrt2 * std::cos(k * std::numbers::pi / 16);
    const std::array<uint16_t, 64> base = tables::quantTable(selector, chroma);
    // The forward transform leaves its results too large by a[row] x a[column] x 8, and this folds
    // that scale into the division by the step. With a first step of 16 the factor is 1/128: a
    // flat block of 32 sums to 2048 and quantises to 16.
    for (int i = 0; i < 64; ++i) q.recip[i] = static_cast<float>(1.0 / (base[i] * a[i / 8] * a[i % 8] * 8.0));
    q.selector = selector;
}

void Ast2100Encoder::transform(float* s, const Quant& q, CoefBlock& out) const { forwardQuantise(s, q.recip, out); }

// A size of -1 matches no picture that prepare accepts, so the next one sets up the reference and
// marks every cell pending. The quantiser reciprocals depend only on the selectors and stay.
void Ast2100Encoder::reset() {
    reference_.clear();
    pending_.clear();
    refWidth_ = refHeight_ = -1;
}

void Ast2100Encoder::prepare(const PictureView& pic, const EncoderSettings& settings) {
    // An empty picture may come without pixels. The stride is in bytes and must cover a full row
    // of four-byte pixels.
    if (pic.width < 0 || pic.height < 0 || pic.width > 0xFFFF || pic.height > 0xFFFF ||
        (pic.width > 0 && pic.height > 0 && (pic.pixels == nullptr || pic.stride < static_cast<size_t>(pic.width) * 4)))
        throw std::invalid_argument("picture");
    quantSet(luma_, settings.lumaSelector, false);
    quantSet(chroma_, settings.chromaSelector, true);
    if (pic.width != refWidth_ || pic.height != refHeight_) {
        refWidth_ = pic.width;
        refHeight_ = pic.height;
        // The zeros are only a filler. The pending marks force every block out, so a black picture
        // is not mistaken for one already sent.
        reference_.assign(static_cast<size_t>(pic.width) * pic.height, 0);
        cellColumns_ = (pic.width + 7) / 8;
        pending_.assign(static_cast<size_t>(cellColumns_) * ((pic.height + 7) / 8), 1);
    }
}

const std::vector<uint8_t>& Ast2100Encoder::encodeFrame(const PictureView& pic, const EncoderSettings& settings) {
    prepare(pic, settings);
    // With every cell pending, blockChanged returns true for each block without looking at pixels.
    std::fill(pending_.begin(), pending_.end(), 1);
    return encode(pic, settings, true);
}

const std::vector<uint8_t>& Ast2100Encoder::encodeChanges(const PictureView& pic, const EncoderSettings& settings) {
    prepare(pic, settings);
    // Positions are 8 bits each: a larger grid can only be sent in order.
    int bs = blockSize(settings.sampling);
    // A width of 2048 makes 256 columns of 8 pixels, with 255 as the last position, and still
    // fits; 2049 makes 257 and goes whole. With 16-pixel macroblocks the limit is 4096.
    bool whole = (pic.width + bs - 1) / bs > 256 || (pic.height + bs - 1) / bs > 256;
    if (whole) std::fill(pending_.begin(), pending_.end(), 1);
    return encode(pic, settings, whole);
}

// Relies on encode having filled rowTouched_ for this picture. Cells are 8x8 whatever the
// sampling, so a macroblock looks at up to four of them and the marks stay valid when the sampling
// changes.
bool Ast2100Encoder::blockChanged(const PictureView& pic, int x0, int y0, int bs) const {
    int x1 = std::min(x0 + bs, pic.width), y1 = std::min(y0 + bs, pic.height);
    for (int cy = y0 / 8; cy * 8 < y1; ++cy)
        for (int cx = x0 / 8; cx * 8 < x1; ++cx)
            if (pending_[static_cast<size_t>(cy) * cellColumns_ + cx]) return true;
    size_t n = static_cast<size_t>(x1 - x0);
    for (int y = y0; y < y1; ++y) {
        if (!rowTouched_[y]) continue;
        const uint8_t* src = pic.pixels + static_cast<size_t>(y) * pic.stride + static_cast<size_t>(x0) * 4;
        const uint32_t* ref = reference_.data() + static_cast<size_t>(y) * pic.width + x0;
        uint32_t diff = 0;
        for (size_t i = 0; i < n; ++i) {
            uint32_t px;
            std::memcpy(&px, src + 4 * i, 4);
            diff |= px ^ ref[i];
        }
        // The row comparison in encode also sees byte 0, so a touched row may hold no visible
        // change; the mask settles that here.
        if (diff & kColourMask) return true;
    }
    return false;
}

// Must follow the encoding of the block, since it makes the block count as sent. Blocks at the
// right and bottom edges are clipped to the picture, as the reference has no padding.
void Ast2100Encoder::keepBlock(const PictureView& pic, int x0, int y0, int bs) {
    int x1 = std::min(x0 + bs, pic.width), y1 = std::min(y0 + bs, pic.height);
    for (int y = y0; y < y1; ++y)
        std::memcpy(reference_.data() + static_cast<size_t>(y) * pic.width + x0,
                    pic.pixels + static_cast<size_t>(y) * pic.stride + static_cast<size_t>(x0) * 4,
                    static_cast<size_t>(x1 - x0) * 4);
    for (int cy = y0 / 8; cy * 8 < y1; ++cy)
        for (int cx = x0 / 8; cx * 8 < x1; ++cx) pending_[static_cast<size_t>(cy) * cellColumns_ + cx] = 0;
}

const std::vector<uint8_t>& Ast2100Encoder::encode(const PictureView& pic, const EncoderSettings& settings, bool whole) {
    // Whole rows first: most of a live picture is as it was, and one comparison of a row
    // costs far less than one per block.
    rowTouched_.assign(static_cast<size_t>(pic.height), 1);
    for (int y = 0; y < pic.height && !whole; ++y)
        rowTouched_[y] =
            std::memcmp(pic.pixels + static_cast<size_t>(y) * pic.stride,
                        reference_.data() + static_cast<size_t>(y) * pic.width, static_cast<size_t>(pic.width) * 4) != 0;
    Sampling sampling = settings.sampling;
    int bs = blockSize(sampling);
    // The grid size below comes from the writer, so the frame has to be begun first.
    writer_.begin(pic.width, pic.height, sampling, settings.lumaSelector, settings.chromaSelector);
    int columns = writer_.columns(), rows = writer_.rows();
    bool vq = settings.vqBlocks && sampling == Sampling::Yuv444;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            int x0 = col * bs, y0 = row * bs;
            if (!blockChanged(pic, x0, y0, bs)) continue;
            if (sampling == Sampling::Yuv420)
                encodeMacroblock420(pic, col, row);
            else
                encodeBlock444(pic, col, row, vq);
            keepBlock(pic, x0, y0, bs);
        }
    }
    return writer_.end();
}

void Ast2100Encoder::encodeBlock444(const PictureView& pic, int col, int row, bool vq) {
    uint32_t rgb[64];
    gatherRgb(pic, col * 8, row * 8, 8, rgb);

    if (vq) {
        // Up to four colours: paint them from the cache, exactly and cheaply.
        std::array<uint32_t, 4> seen{};
        uint8_t index[64];
        size_t n = 0;
        bool few = true;
        // Gives each pixel the index of its colour in order of first appearance, and gives up at
        // the fifth distinct colour.
        for (int i = 0; i < 64 && few; ++i) {
            size_t j = 0;
            while (j < n && seen[j] != rgb[i]) ++j;
            if (j == n) {
                if (n == 4) {
                    few = false;
                    break;
                }
                seen[n++] = rgb[i];
            }
            index[i] = static_cast<uint8_t>(j);
        }
        if (few) {
            std::array<YccColour, 4> colours{};
            for (size_t i = 0; i < n; ++i) colours[i] = cacheColour(seen[i]);
            // The writer takes 1, 2 or 4 colours. A third is padded with a copy of the first,
            // which no index refers to and which shares the first one's cache slot.
            if (n == 3) colours[3] = colours[0];
            writer_.vq(col, row, std::span(colours.data(), n == 3 ? 4 : n), index);
            return;
        }
    }

    float y[64], cb[64], cr[64];
    for (int i = 0; i < 64; ++i) {
        Ycc c = toYcc(rgb[i]);
        y[i] = c.y;
        cb[i] = c.cb;
        cr[i] = c.cr;
    }
    CoefBlock blocks[3];
    // transform overwrites its samples, so the planes hold no pixel values afterwards.
    transform(y, luma_, blocks[0]);
    transform(cb, chroma_, blocks[1]);
    transform(cr, chroma_, blocks[2]);
    writer_.dct(col, row, blocks);
}

// Splits 16x16 pixels into four luma blocks and averages the chroma to one block each. Pixel (row
// 9, column 3) lands in luma block 2, the bottom left, at index 1 * 8 + 3 = 11.
void Ast2100Encoder::encodeMacroblock420(const PictureView& pic, int col, int row) {
    uint32_t rgb[256];
    gatherRgb(pic, col * 16, row * 16, 16, rgb);
    float y[4][64], cb[64], cr[64];
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) y[(c / 8) + 2 * (r / 8)][(r % 8) * 8 + c % 8] = toYcc(rgb[r * 16 + c]).y;
    // The conversion is linear: the chroma of the mean colour of each 2 x 2 pixels.
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            // Two rows of 16 pixels make 32, so q is the top left of the quad and q[16] lies
            // directly below it.
            const uint32_t* q = rgb + 32 * r + 2 * c;
            uint32_t quad[4] = {q[0], q[1], q[16], q[17]};
            uint32_t red = 0, green = 0, blue = 0;
            for (uint32_t v : quad) {
                red += v >> 16;
                green += (v >> 8) & 0xFF;
                blue += v & 0xFF;
            }
            Ycc v =
                toYcc(static_cast<float>(red) * 0.25f, static_cast<float>(green) * 0.25f, static_cast<float>(blue) * 0.25f);
            cb[r * 8 + c] = v.cb;
            cr[r * 8 + c] = v.cr;
        }
    }
    CoefBlock blocks[6];
    for (int i = 0; i < 4; ++i) transform(y[i], luma_, blocks[i]);
    transform(cb, chroma_, blocks[4]);
    transform(cr, chroma_, blocks[5]);
    writer_.dct(col, row, blocks);
}

std::vector<uint8_t> framebufferUpdateMessage(std::span<const uint8_t> payload, uint16_t width, uint16_t height,
                                              uint32_t cursorMode) {
    Bytes m;
    m.u8(remotevideo::server_msg::kFramebufferUpdate).u8(0).u16(1);               // type, padding, one rectangle
    m.u16(0).u16(0).u16(width).u16(height).u32(remotevideo::encoding::kAst2100);  // x, y, size, encoding
    // The length counts the payload alone, without the cursor mode or the length field itself.
    m.u32(cursorMode).u32(static_cast<uint32_t>(payload.size()));
    m.raw(payload);
    return m.bytes();
}

}  // namespace sim
