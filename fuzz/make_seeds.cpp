// Writes the fuzzers' seed inputs from the simulator's encoder: make_seeds DIR writes
// DIR/<target>/<name> for every target.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ast2100_encoder.h"
#include "ast_jpeg_encoder.h"
#include "fuzz_cost.h"
#include "fuzz_link.h"
#include "hermon_encoder.h"
#include "peer_stream.h"
#include "scene.h"
#include "video/encodings.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the left side by value, so appending never changes the caller's vector.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Three frames of the simulator's scene: a whole one, then two with the blocks that changed.
template <typename Encoder, typename Settings>
std::vector<Bytes> payloads(int width, int height, const Settings& settings) {
    // One scene and one encoder serve all three frames, because encodeChanges describes a frame
    // relative to what the encoder saw before. The scene is rendered at 0, 7 and 14.
    sim::Scene scene(width, height);
    Encoder encoder;
    std::vector<Bytes> out;
    for (int i = 0; i < 3; ++i) {
        scene.render(static_cast<uint64_t>(i) * 7);
        const sim::PictureView view{scene.pixels(), scene.width(), scene.height(), static_cast<size_t>(scene.stride())};
        out.push_back(i == 0 ? encoder.encodeFrame(view, settings) : encoder.encodeChanges(view, settings));
    }
    return out;
}

sim::EncoderSettings sampled(sim::Sampling sampling) {
    sim::EncoderSettings settings;
    settings.sampling = sampling;
    return settings;
}

Bytes update(const Bytes& payload, int width, int height, uint32_t cursorMode,
             uint32_t encoding = remotevideo::encoding::kAst2100) {
    sim::Bytes b;
    b.u8(0).u8(0).u16(1).u16(0).u16(0).u16(static_cast<uint16_t>(width)).u16(static_cast<uint16_t>(height));
    b.u32(encoding).u32(cursorMode).u32(static_cast<uint32_t>(payload.size())).raw(payload);
    return b.bytes();
}

// A square cursor: 25 bytes of header, then two bytes a pixel, which makes 512 for a size of 16.
// The pixel values wrap at 16 bits, from i = 14 on (14 * 0x1357 = 69314, stored as 3778), which
// gives a varied pattern that is the same on every run.
Bytes cursorMessage(int x, int y, int size, uint32_t kind) {
    sim::Bytes b;
    b.u8(4).u32(static_cast<uint32_t>(x)).u32(static_cast<uint32_t>(y)).u32(static_cast<uint32_t>(size));
    b.u32(static_cast<uint32_t>(size)).u32(1).u32(kind);
    for (int i = 0; i < size * size; ++i) b.u16(static_cast<uint16_t>(i * 0x1357));
    return b.bytes();
}

// One message of each type, back to back with no separators, so each body must have exactly the
// length its reader expects. The unowned type comes last, where no later message depends on how it
// is handled.
Bytes otherMessages() {
    sim::Bytes b;
    b.u8(53).u8(1).u8(0).u8(1).u8(1);  // keyboard and mouse status
    b.u8(55).u8(0).u8(2);              // mouse status
    b.u8(22).u8(7);                    // keep-alive
    b.u8(57).u32(1).u32(2);            // privilege control
    for (int i = 0; i < 256; ++i) b.u8(static_cast<uint8_t>(i));
    b.u8(60).u32(3);  // user-interface language
    b.u8(90);         // a type nobody owns
    return b.bytes();
}

// Each encoding's frames of the scene at w x h.
struct Stream {
    std::string tag;
    uint32_t encoding;
    // An index into the codec target's table of encodings (0 for 87, 1 for 88, 2 for 89), so it
    // must change together with that table's order.
    uint8_t selector;  // the codec target's first byte
    std::vector<Bytes> frames;
};
std::vector<Stream> sessionStreams(int w, int h) {
    return {
        {"87-444", remotevideo::encoding::kAst2100, 0, payloads<sim::Ast2100Encoder>(w, h, sampled(sim::Sampling::Yuv444))},
        {"87-420", remotevideo::encoding::kAst2100, 0, payloads<sim::Ast2100Encoder>(w, h, sampled(sim::Sampling::Yuv420))},
        {"88", remotevideo::encoding::kAstJpeg, 1, payloads<sim::AstJpegEncoder>(w, h, sim::AstJpegSettings{})},
        {"89-8", remotevideo::encoding::kHermon, 2, payloads<sim::HermonEncoder>(w, h, sim::HermonDepth::Bits8)},
        {"89-16", remotevideo::encoding::kHermon, 2, payloads<sim::HermonEncoder>(w, h, sim::HermonDepth::Bits16)},
    };
}

// High byte first: 64 x 48 = 3072 pixels gives 0x0C, 0x00. Only 16 bits are kept, so a count above
// 65535 would lose its upper part.
Bytes capacity(int pixels) { return {static_cast<uint8_t>(pixels >> 8), static_cast<uint8_t>(pixels)}; }

void write(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
    // An existing directory is no error here, so each seed can ask for its own; a file of the same
    // name is replaced.
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A whole frame with a 64 x 64 cursor on it, then the small messages a controller may send
// by the thousand: one-block updates, cursor positions, keep-alive requests and type bytes
// the viewer does not know, each a pass of the frame pump.
Bytes smallMessages(int w, int h, const Bytes& units) {
    const std::vector<Bytes> frames = payloads<sim::Ast2100Encoder>(w, h, sampled(sim::Sampling::Yuv444));
    Bytes stream = units + Bytes{255};
    stream = stream + update(frames[0], w, h, 1) + cursorMessage(20, 20, 64, 0);
    const Bytes step = update(frames[2], w, h, 1);
    sim::Bytes position;
    position.u8(4).u32(21).u32(20).u32(64).u32(64).u32(0);
    for (int i = 0; i < 256; ++i) stream = stream + step + position.bytes() + Bytes{22, 0} + Bytes{0xEE};
    return stream;
}

// The cost targets' seeds: a larger scene, the capacity in units of 1024 pixels, and in
// the codec target each payload given whole as the pattern that fills it.
void writeCostSeeds(const std::filesystem::path& root) {
    const int w = 160;
    const int h = 120;
    const Bytes units = capacity((w * h + 1023) / 1024);
    for (const Stream& st : sessionStreams(w, h)) {
        Bytes stream = units + Bytes{64};
        Bytes codec = Bytes{st.selector} + units;
        for (size_t i = 0; i < st.frames.size(); ++i) {
            const Bytes& frame = st.frames[i];
            stream = stream + update(frame, w, h, i == 0 ? 1 : 0, st.encoding);
            const auto n = static_cast<uint32_t>(frame.size());
            sim::Bytes header;
            header.u16(static_cast<uint16_t>(w)).u16(static_cast<uint16_t>(h));
            for (int twice = 0; twice < 2; ++twice) header.u8(static_cast<uint8_t>(n >> 16)).u16(static_cast<uint16_t>(n));
            codec = codec + header.bytes() + frame;
        }
        write(root / "stream_cost", "session-" + st.tag, stream);
        write(root / "codec_cost", "frames-" + st.tag, codec);
    }
    write(root / "stream_cost", "small-messages", smallMessages(w, h, units));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_seeds DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const int w = 64;
    const int h = 48;
    for (const Stream& st : sessionStreams(w, h)) {
        const std::vector<Bytes>& frames = st.frames;
        Bytes stream = capacity(w * h) + Bytes{64};
        Bytes recording = capacity(w * h);
        Bytes codec = Bytes{st.selector} + capacity(w * h);
        for (size_t i = 0; i < frames.size(); ++i) {
            stream = stream + update(frames[i], w, h, i == 0 ? 1 : 0, st.encoding) + cursorMessage(5, 6, 16, i % 2);
            recording = recording + update(frames[i], w, h, 0, st.encoding);
            sim::Bytes header;
            header.u16(static_cast<uint16_t>(w)).u16(static_cast<uint16_t>(h)).u16(static_cast<uint16_t>(frames[i].size()));
            codec = codec + header.bytes() + frames[i];
        }
        stream = stream + otherMessages();
        write(root / "stream", "session-" + st.tag, stream);
        // The index's length, the index (each frame's entry, the first and every fourth whole), the recording.
        Bytes index = {'R', 'V', 'R', 'E', 'C', 'I', 'D', 'X', 0, 0, 0, 1, 0, 0, 0, 24};
        uint64_t offset = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const uint64_t size = update(frames[i], w, h, 0, st.encoding).size();
            const uint64_t fields[2] = {i * 33'000, offset};
            for (const uint64_t f : fields) {
                for (int b = 56; b >= 0; b -= 8) index.push_back(static_cast<uint8_t>(f >> b));
            }
            for (int b = 24; b >= 0; b -= 8) index.push_back(static_cast<uint8_t>(size >> b));
            index = index + Bytes{0, 0, 0, static_cast<uint8_t>(i % 4 == 0 ? 1 : 0)};
            offset += size;
        }
        const Bytes indexLength = {static_cast<uint8_t>(index.size() >> 8), static_cast<uint8_t>(index.size())};
        write(root / "playback", "recording-" + st.tag,
              Bytes(recording.begin(), recording.begin() + 2) + indexLength + index +
                  Bytes(recording.begin() + 2, recording.end()));
        // A cursor request after the frames: 8x8, shape then background.
        Bytes cursor{8, 8, 0};
        for (int i = 0; i < 8 * 8 * 6; ++i) cursor.push_back(static_cast<uint8_t>(i * 37));
        write(root / "codec", "frames-" + st.tag, codec + cursor);
    }

    if (fuzzing::kCost) writeCostSeeds(root);

    const Bytes accepted = fuzzing::acceptedHandshake();
    write(root / "handshake", "accepted", accepted);
    sim::Bytes refused;
    refused.field("RFB 003.008\n", 12).u8(2).u8(1).u8(2).field("", 24).u32(1).u32(13).text("login refused");
    write(root / "handshake", "refused", refused.bytes());
    sim::Bytes noType;
    noType.field("RFB 003.008\n", 12).u8(0).u32(6).text("no way");
    write(root / "handshake", "no-security-type", noType.bytes());
    return 0;
}
