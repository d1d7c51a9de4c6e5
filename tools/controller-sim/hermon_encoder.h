// Encoding-89 video for the simulated controller: uncompressed pixels at 8 or 16 bits, as
// a whole frame or as the 16x16 blocks that changed since the last picture sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ast_bitstream.h"
#include "change_tracker.h"

namespace sim {

enum class HermonDepth : uint8_t {
    Bits8,   // two bits a channel
    Bits16,  // five bits a channel
};

class HermonEncoder {
public:
    static constexpr int kBlockSize = 16;
    // The decoder's work buffer holds a full frame of at most this many pixels.
    static constexpr size_t kFullFramePixels = 5 * 1024 * 1024 / 4;

    // The whole picture: one full frame, or for a picture larger than a full frame may be
    // (and a grid that 8-bit positions reach) a list of all its blocks.
    const std::vector<uint8_t>& encodeFrame(const PictureView& picture, HermonDepth depth);

    // Only the blocks that differ from the pictures sent before, as a block list (an empty
    // one when nothing changed). The first picture, a picture of another size and one too
    // wide or tall for 8-bit block positions are sent whole.
    const std::vector<uint8_t>& encodeChanges(const PictureView& picture, HermonDepth depth);

    // Blocks in the last payload (0 for a full frame).
    int blocksWritten() const { return blocks_; }

    // Forget the pictures sent, as for a new decoder.
    void reset();

private:
    void header(uint8_t kind, HermonDepth depth, uint32_t count, uint32_t dataBytes);
    const std::vector<uint8_t>& fullFrame(const PictureView& picture, HermonDepth depth);
    const std::vector<uint8_t>& blockList(const PictureView& picture, HermonDepth depth, bool all);

    std::vector<uint8_t> out_;
    ChangeTracker sent_;
    int blocks_ = 0;
};

// The 10-byte payload a Hermon-type controller sends with a 1x1 rectangle when another
// viewer holds the console.
std::vector<uint8_t> hermonBusyPayload();

}  // namespace sim
