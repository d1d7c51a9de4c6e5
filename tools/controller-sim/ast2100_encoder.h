// Encoding-87 video for the simulated controller: turns pictures laid out like the
// viewer's frame buffer into the payload of a framebuffer update, as whole frames or as
// the blocks that changed since the last picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ast2100_writer.h"

namespace sim {

struct EncoderSettings {
    Sampling sampling = Sampling::Yuv444;
    uint8_t lumaSelector = 4;    // 0 (coarsest) to 11
    uint8_t chromaSelector = 4;  // 0 to 11
    // Paint blocks of up to four colours from the colour cache (4:4:4 frames only).
    bool vqBlocks = true;
};

// One encoder per viewer connection, mirroring that connection's decoder. A live stream
// sends encodeChanges for every picture: the first goes whole, later ones carry what
// changed. A new selector or sampling applies to the blocks sent from then on;
// encodeFrame sends every block again. No frame holds more blocks than the decoder's
// budget, the frame's count of 8x8 blocks.
class Ast2100Encoder {
public:
    Ast2100Encoder();

    // Every block of the picture. The payload stays valid until the next encode.
    const std::vector<uint8_t>& encodeFrame(const PictureView& picture, const EncoderSettings& settings);

    // Only the blocks that differ from what earlier frames sent. The first picture, and
    // a picture of another size, is sent whole.
    const std::vector<uint8_t>& encodeChanges(const PictureView& picture, const EncoderSettings& settings);

    // Blocks in the last payload.
    int blocksWritten() const { return writer_.blocks(); }

    // Forget the pictures sent, as for a new decoder.
    void reset();

private:
    struct Quant {
        uint8_t selector = 0xFF;
        float recip[64];  // 1 / (step x the forward transform's scale), natural order
    };

    const std::vector<uint8_t>& encode(const PictureView& picture, const EncoderSettings& settings, bool whole);
    void prepare(const PictureView& picture, const EncoderSettings& settings);
    bool blockChanged(const PictureView& picture, int x0, int y0, int bs) const;
    void keepBlock(const PictureView& picture, int x0, int y0, int bs);
    void encodeBlock444(const PictureView& picture, int col, int row, bool vq);
    void encodeMacroblock420(const PictureView& picture, int col, int row);
    static void quantSet(Quant& q, uint8_t selector, bool chroma);
    void transform(float* samples, const Quant& q, CoefBlock& out) const;

    Ast2100Writer writer_;
    Quant luma_;
    Quant chroma_;

    // What the decoder holds: the last source pixels of every block sent, and the 8x8
    // cells still to be sent whatever the picture does.
    std::vector<uint32_t> reference_;
    std::vector<uint8_t> pending_;
    std::vector<uint8_t> rowTouched_;  // rows whose bytes differ from the reference at all
    int refWidth_ = -1;
    int refHeight_ = -1;
    int cellColumns_ = 0;
};

// The framebuffer-update message (type 0) that carries one encoding-87 payload.
std::vector<uint8_t> framebufferUpdateMessage(std::span<const uint8_t> payload, uint16_t width, uint16_t height,
                                              uint32_t cursorMode = 0);

}  // namespace sim
