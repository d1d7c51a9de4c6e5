// The replay tool's reading loop: one recorded framebuffer update after another, read
// through the library's own dispatch from a socket that plays the file back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "base/host_events.h"
#include "protocol/protocol.h"
#include "screen/screen.h"
#include "transport/capture_file.h"

namespace remotevideo::replay {

struct Record {
    static constexpr size_t kHeaderSize = capture_format::kRecordHeaderSize;
    long index = 0;
    long offset = 0;
    long size = 0;
    uint8_t header[kHeaderSize] = {};  // the message's first bytes, for listings
    int32_t result = 0;                // what processMessage returned: 0 when decoded
};

// The library's own reading path for a recording: a protocol on a socket that plays the
// file (borrowed) back, and a screen bound to it that decodes into `frame`.
struct PlaybackReader {
    PlaybackReader(std::FILE* recording, std::span<uint8_t> frame);
    RFBProtocol protocol;
    const HostEventsLink noHost{nullptr};  // a recording makes no callback
    RFBScreen screen;
};

struct ReadResult {
    long records = 0;      // records read
    bool damaged = false;  // a record was not an update, or was cut short
    std::string problem;   // when damaged: which record, where, and what is wrong with it
};

// Reads records from the protocol's playback file until its end, a damaged record,
// `limit` records (negative: no limit) or onRecord returning false, calling onRecord
// after each record read. The file stands at the start of record `firstIndex`, which is
// how the records are numbered.
ReadResult readRecords(std::FILE* recording, RFBProtocol& protocol, long limit,
                       const std::function<bool(const Record&)>& onRecord, long firstIndex = 0);

}  // namespace remotevideo::replay
