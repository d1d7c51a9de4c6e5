// Encoding-88 video for the simulated controller: 16x16 macroblocks in 4:2:0 sampling,
// for a whole picture or for the macroblocks that changed since the last picture sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ast_bitstream.h"
#include "change_tracker.h"

namespace sim {

struct AstJpegSettings {
    uint8_t selector = 4;  // 0 (coarsest) to 7, of the normal tables
    uint8_t scale = 16;    // 1 to 16: the tables are base x 16 / scale, within 1..255
    // The refresh tables, sent in every header but used only by refresh macroblocks.
    uint8_t refreshSelector = 0;
    uint8_t refreshScale = 16;
    // Chroma quantised with the luma base table.
    bool chromaUsesLuma = false;
};

// The bitstream side: macroblocks of already quantised coefficients, so that the picture
// encoder and a test that brings its own coefficients share it.
class AstJpegWriter {
public:
    static constexpr int kMacroblock = 16;

    // Starts a frame of the given pixel size; the header carries the settings.
    void begin(int width, int height, const AstJpegSettings& settings);

    // Y top-left, top-right, bottom-left, bottom-right, Cb, Cr at a macroblock position
    // (0 to 127 each, unless it is where the decoder goes next). A refresh macroblock is
    // dequantised with the refresh tables.
    void macroblock(int column, int row, const CoefBlock* blocks, bool refresh = false);

    // Ends the frame and returns the payload: the 8-byte header and the bitstream.
    const std::vector<uint8_t>& end();

    int macroblocks() const { return count_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }

private:
    AstBitstream bits_;
    AstJpegSettings settings_;
    int columns_ = 0;
    int rows_ = 0;
    int nextColumn_ = 0;
    int nextRow_ = 0;
    int count_ = 0;
};

class AstJpegEncoder {
public:
    static constexpr int kMacroblock = AstJpegWriter::kMacroblock;

    // Every macroblock of the picture, in order.
    const std::vector<uint8_t>& encodeFrame(const PictureView& picture, const AstJpegSettings& settings);

    // Only the macroblocks that differ from the pictures sent before; a macroblock that does
    // not follow the one before it carries its position. The first picture, one of another
    // size and one whose grid passes the 7-bit positions are sent whole.
    const std::vector<uint8_t>& encodeChanges(const PictureView& picture, const AstJpegSettings& settings);

    // Macroblocks in the last payload.
    int macroblocksWritten() const { return writer_.macroblocks(); }

    // Forget the pictures sent, as for a new decoder.
    void reset() { sent_.clear(); }

private:
    struct Quant {
        float recip[64];  // 1 / (q x the forward transform's scale), natural order
    };

    const std::vector<uint8_t>& encode(const PictureView& picture, const AstJpegSettings& settings, bool all);
    void macroblock(const PictureView& picture, int column, int row);

    AstJpegWriter writer_;
    ChangeTracker sent_;
    Quant luma_{};
    Quant chroma_{};
};

}  // namespace sim
