// A recording file as the replay tool and the viewer's playback read it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "fuzz_link.h"
#include "record_reader.h"
#include "screen/screen.h"
#include "transport/capture_file.h"

using namespace remotevideo;

// Input: two bytes of frame-buffer capacity in pixels, two bytes of index length L, the L
// bytes of the recording's index, then the recording. The index is read and checked against
// the recording as the replay tool does; the recording is read from the start, or from the
// last whole frame the index names before its middle record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    std::vector<uint8_t> frame(static_cast<size_t>((data[0] << 8 | data[1]) % 16385) * 4);
    const size_t indexSize = std::min<size_t>(static_cast<size_t>(data[2] << 8 | data[3]), size - 4);
    const uint8_t* index = data + 4;
    std::vector<uint8_t> file(index + indexSize, data + size);
    if (file.empty()) return 0;
    std::FILE* recording = ::fmemopen(file.data(), file.size(), "rb");
    if (recording == nullptr) return 0;

    auto entries = CaptureIndex::parse(std::span<const uint8_t>(index, indexSize), static_cast<int64_t>(file.size()));
    if (entries && !checkAgainstCapture(*entries, recording).empty()) entries.reset();
    size_t start = 0;
    if (entries && !entries->empty()) {
        start = wholeFrameBefore(
            *entries, entryAt(*entries, (*entries)[entries->size() / 2].timeMicros - entries->front().timeMicros));
        if (std::fseek(recording, static_cast<long>((*entries)[start].offset), SEEK_SET) != 0) start = 0;
    }
    if (start == 0) std::fseek(recording, 0, SEEK_SET);

    replay::PlaybackReader reader(recording, frame);
    replay::readRecords(
        recording, reader.protocol, -1,
        [&](const replay::Record&) {
            fuzzing::touch(frame.data(), frame.size());
            return true;
        },
        static_cast<long>(start));
    std::fclose(recording);
    return 0;
}
