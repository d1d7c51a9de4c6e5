#include "record_reader.h"

#include <memory>
#include <string>

#include "base/errmsg.h"
#include "transport/socket_channel.h"
#include "transport/tcp_socket.h"

namespace remotevideo::replay {

PlaybackReader::PlaybackReader(std::FILE* recording, std::span<uint8_t> frame)
    : protocol(std::make_unique<SocketChannel>(std::make_unique<TcpSocket>("", 0))), screen(*protocol.channel(), noHost) {
    protocol.setPlaybackFile(recording);
    protocol.setPlaybackOn(1);
    protocol.bindComponents(nullptr, nullptr, &screen, nullptr);
    screen.setBuffers(frame, {});
}

namespace {

std::string where(const Record& r) { return "record " + std::to_string(r.index) + " at offset " + std::to_string(r.offset); }

}  // namespace

ReadResult readRecords(std::FILE* recording, RFBProtocol& protocol, long limit,
                       const std::function<bool(const Record&)>& onRecord, long firstIndex) {
    ReadResult r;
    Record record;
    for (; limit < 0 || r.records < limit; ++r.records) {
        record = Record{};
        record.index = firstIndex + r.records;
        record.offset = std::ftell(recording);
        // The header, for the listing only; the decoders read the record as a live message.
        // Input that cannot go back would lose the header's bytes: it is refused.
        const size_t peeked = record.offset < 0 ? 0 : std::fread(record.header, 1, sizeof record.header, recording);
        if (record.offset < 0 || std::fseek(recording, record.offset, SEEK_SET) != 0) {
            r.problem = "record " + std::to_string(record.index) +
                        " cannot be read: the recording cannot go back to a record's start";
            r.damaged = true;
            break;
        }
        if (peeked == 0) break;
        if (record.header[0] != 0) {
            // Only framebuffer updates belong in a recording.
            r.problem = where(record) + " is not a framebuffer update (type " + std::to_string(record.header[0]) + ")";
            r.damaged = true;
            break;
        }
        try {
            record.result = protocol.processMessage();
        } catch (const ErrMsg& e) {
            // The record has begun (its first bytes are there), so even the end of the file
            // that a read meets at a field's boundary cuts it short.
            if (e.code == ErrMsg::kPlaybackEnd || e.code == ErrMsg::kPlaybackDamaged) {
                r.problem = where(record) + " is cut short";
            } else {
                std::string reason(e.reason);
                if (!reason.empty() && reason.back() == '\n') reason.pop_back();
                r.problem = where(record) + " was refused: " + reason;
            }
            r.damaged = true;
            break;
        }
        record.size = std::ftell(recording) - record.offset;
        if (!onRecord(record)) {
            ++r.records;
            break;
        }
    }
    return r;
}

}  // namespace remotevideo::replay
