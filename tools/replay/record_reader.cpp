#include "record_reader.h"

#include "host/errmsg.h"

namespace remotevideo::replay {

ReadResult readRecords(std::FILE* recording, RFBProtocol& protocol, long limit,
                       const std::function<void(const Record&)>& onRecord, std::FILE* messages) {
    ReadResult r;
    Record record;
    for (; limit < 0 || r.records < limit; ++r.records) {
        record = Record{};
        record.index = r.records;
        record.offset = std::ftell(recording);
        // The header, for the listing only; the decoders read the record as a live message.
        const size_t peeked = std::fread(record.header, 1, sizeof record.header, recording);
        std::fseek(recording, record.offset, SEEK_SET);
        if (peeked == 0) break;
        if (record.header[0] != 0) {
            // Only framebuffer updates belong in a recording.
            if (messages != nullptr) {
                std::fprintf(messages,
                             "remotevideo-replay: record %ld at offset %ld is not a framebuffer update (type %u)\n",
                             record.index, record.offset, record.header[0]);
            }
            r.damaged = true;
            break;
        }
        try {
            record.result = protocol.processMessage();
        } catch (const ErrMsg& e) {
            if (e.code == ErrMsg::kPlaybackEnd) break;
            if (messages != nullptr) {
                std::fprintf(messages, "remotevideo-replay: record %ld at offset %ld is cut short: %s", record.index,
                             record.offset, e.reason);
            }
            r.damaged = true;
            break;
        }
        record.size = std::ftell(recording) - record.offset;
        onRecord(record);
    }
    return r;
}

}  // namespace remotevideo::replay
