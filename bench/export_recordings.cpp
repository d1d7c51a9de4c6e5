// Recordings for timing the replay tool's video export, written as a capture is (records of
// encoding 87 and an index beside them, with the times given here):
//   export_recordings idle FILE   one whole 1920x1200 frame of the demo scene, then 3000
//                                 updates 20 ms apart that each change one 16x16 block
//   export_recordings busy FILE   600 frames of the demo scene at 60 a second, the first whole
// `remotevideo-replay FILE --video out.mp4` then exports it; the busy one is also the input
// for comparing the export's rate against another encoder's on the same frames.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ast2100_encoder.h"
#include "scene.h"
#include "transport/capture_file.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1200;

std::vector<uint8_t> updateRecord(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> r = {0, 0, 0, 1,  0, 0, 0, 0, kWidth >> 8, kWidth & 0xFF, kHeight >> 8, kHeight & 0xFF,
                              0, 0, 0, 87, 0, 0, 0, 0};
    const uint32_t n = static_cast<uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8) r.push_back(static_cast<uint8_t>(n >> shift));
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc == 3 ? argv[1] : "";
    if (kind != "idle" && kind != "busy") {
        std::fprintf(stderr, "usage: export_recordings idle|busy FILE\n");
        return 2;
    }
    const std::string path = argv[2];
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::string why;
    auto index = remotevideo::CaptureIndex::create(remotevideo::CaptureIndex::pathFor(path), &why);
    if (out == nullptr || index == nullptr) {
        std::fprintf(stderr, "export_recordings: cannot write %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    sim::Scene scene(kWidth, kHeight);
    sim::Ast2100Encoder encoder;
    const sim::EncoderSettings settings;
    int64_t offset = 0;
    auto put = [&](const std::vector<uint8_t>& payload, int64_t micros, bool whole) {
        const std::vector<uint8_t> record = updateRecord(payload);
        const bool ok = std::fwrite(record.data(), 1, record.size(), out) == record.size() &&
                        index->appendEntry({micros, offset, static_cast<int64_t>(record.size()), whole}, &why);
        offset += static_cast<int64_t>(record.size());
        return ok;
    };
    bool ok = true;
    if (kind == "busy") {
        for (int i = 0; i < 600 && ok; ++i) {
            scene.render(static_cast<uint64_t>(i));
            const sim::PictureView view{scene.pixels(), kWidth, kHeight, static_cast<size_t>(scene.stride())};
            ok = put(i == 0 ? encoder.encodeFrame(view, settings) : encoder.encodeChanges(view, settings),
                     int64_t{i} * 1'000'000 / 60, i == 0);
        }
    } else {
        scene.render(0);
        std::vector<uint8_t> picture(scene.pixels(), scene.pixels() + size_t{kWidth} * kHeight * 4);
        const sim::PictureView view{picture.data(), kWidth, kHeight, size_t{kWidth} * 4};
        ok = put(encoder.encodeFrame(view, settings), 0, true);
        constexpr int kColumns = kWidth / 16;
        for (int i = 0; i < 3000 && ok; ++i) {
            // One pixel of a block, the blocks in turn down the screen: each update one block.
            const int block = (i * 37) % (kColumns * (kHeight / 16));
            const size_t at =
                (static_cast<size_t>(block / kColumns) * 16 + 8) * kWidth * 4 + (block % kColumns * 16 + 8) * 4;
            picture[at + 1] ^= 0x80;
            picture[at + 2] ^= 0x80;
            ok = put(encoder.encodeChanges(view, settings), int64_t{i + 1} * 20'000, false);
        }
    }
    ok = index->close(&why) && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "export_recordings: cannot write %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    return 0;
}
