#include "video/decoder.h"

namespace remotevideo {

bool RMDecoder::decode(UpdateList&) { return true; }
bool RMDecoder::drawCursor(const CursorRequest&) { return false; }
uint8_t* RMDecoder::frameBuffer() { return nullptr; }
int32_t RMDecoder::rowStride() const { return 0; }
uint64_t RMDecoder::frameBytes() const { return 0; }
uint64_t RMDecoder::bytesRead() const { return 0; }

}  // namespace remotevideo
