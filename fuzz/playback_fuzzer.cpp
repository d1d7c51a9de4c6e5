// A recording file as the replay tool and the viewer's playback read it.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "fuzz_link.h"
#include "record_reader.h"
#include "screen/screen.h"

using namespace remotevideo;

// Input: two bytes of frame-buffer capacity in pixels, then the recording.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    std::vector<uint8_t> frame(static_cast<size_t>((data[0] << 8 | data[1]) % 16385) * 4);
    std::vector<uint8_t> file(data + 2, data + size);
    std::FILE* recording = ::fmemopen(file.data(), file.size(), "rb");
    if (recording == nullptr) return 0;

    RFBProtocol protocol(std::make_unique<SocketChannel>(std::make_unique<TcpSocket>("", 0)));
    protocol.setPlaybackFile(recording);
    protocol.setPlaybackOn(1);
    const HostEventsLink noHost{nullptr};  // a recording makes no callback
    RFBScreen screen(*protocol.channel(), noHost);
    protocol.bindComponents(nullptr, nullptr, &screen, nullptr);
    screen.setBuffers(frame, {});
    replay::readRecords(recording, protocol, -1, [&](const replay::Record&) {
        fuzzing::touch(frame.data(), frame.size());
        return true;
    });
    std::fclose(recording);
    return 0;
}
