// Our decoders on the test pictures: encodings 87 and 88 next to libjpeg-turbo decoding
// the same pictures compressed with the same quantisation tables and sampling (fast
// integer IDCT, no fancy upsampling, 4-byte output in the frame buffer's order), and
// encoding 89 next to a plain copy of its output bytes, and the whole frame pump over
// loopback next to decoding the same frames alone. After the runs a summary gives our
// time as a ratio of the anchor's from the same run (the fastest of five repetitions
// each), the pump's as a ratio of rates, the time of a ten-block frame, and the time per
// payload byte of frames made to cost the decoders most (worst_case.cpp) as a ratio of a
// dense valid frame's; run it again with JSIMD_FORCENONE=1 for the anchor without
// libjpeg-turbo's SIMD code.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ast2100_encoder.h"
#include "ast_jpeg_encoder.h"
#include "decode_harness.h"
#include "hermon_encoder.h"
#include "jpeg_reference.h"
#include "peer_stream.h"
#include "picture.h"
#include "pump_bench.h"
#include "worst_case.h"
#include "video/hermon_convert.h"
#include "video/encodings.h"

namespace {

using sim::Picture;
using sim::Sampling;

constexpr uint8_t kSelector = 4;
const char* const kPictures[] = {"desktop_1920x1200", "desktop_1024x768", "bios_1920x1200", "bios_1024x768"};

const Picture& picture(const std::string& name) {
    static std::map<std::string, Picture> cache;
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.emplace(name, sim::loadPng(std::string(RV_PICTURES_DIR) + "/" + name + ".png")).first;
    return it->second;
}

// A whole frame of DCT blocks only, so that both decoders do the same kind of work.
void decodeFull(benchmark::State& state, const Picture& p, Sampling sampling, bool vq) {
    if (p.width == 0) return state.SkipWithError("picture missing");
    sim::Ast2100Encoder encoder;
    sim::EncoderSettings settings{sampling, kSelector, kSelector, vq};
    std::vector<uint8_t> payload = encoder.encodeFrame(p.view(), settings);
    testing_support::DecodeHarness decoder;
    decoder.decode(payload, p.width, p.height);
    decoder.load(payload, p.width, p.height);
    for (auto _ : state) {
        if (!decoder.decodeLoaded()) return state.SkipWithError("frame not complete");
    }
    state.counters["payload_KiB"] = static_cast<double>(payload.size()) / 1024.0;
    state.counters["payload_bytes"] = static_cast<double>(payload.size());
}

void oursFull(benchmark::State& state, const std::string& name, Sampling sampling, bool vq) {
    decodeFull(state, picture(name), sampling, vq);
}

// The picture, or noise of its size when it is missing (the pump's pair runs anyway).
const Picture& pictureOrNoise(const std::string& name, int width, int height) {
    static std::map<std::string, Picture> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        Picture p = picture(name);
        if (p.width == 0) {
            p = Picture(width, height);
            uint32_t x = 2463534242u;
            for (auto& b : p.pixels) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                b = static_cast<uint8_t>(x);
            }
        }
        it = cache.emplace(name, std::move(p)).first;
    }
    return it->second;
}

// What the pump's runs send: a frame of the picture encoded once, with its encoding.
struct Pumped {
    int width = 0, height = 0;
    uint32_t encoding = 0;
    std::vector<uint8_t> payload;
};

// 87 at 4:4:4, DCT blocks only, or 89 at 16 bits (for 1920x1200 a list of all its blocks,
// as the simulator sends a screen above the full-frame limit).
const Pumped& pumped(const std::string& name, uint32_t encoding) {
    static std::map<std::pair<std::string, uint32_t>, Pumped> cache;
    auto it = cache.find({name, encoding});
    if (it == cache.end()) {
        const Picture& p = pictureOrNoise(name, 1920, 1200);
        Pumped f{p.width, p.height, encoding, {}};
        if (encoding == remotevideo::encoding::kHermon) {
            f.payload = sim::HermonEncoder().encodeFrame(p.view(), sim::HermonDepth::Bits16);
        } else {
            sim::Ast2100Encoder encoder;
            sim::EncoderSettings settings{Sampling::Yuv444, kSelector, kSelector, false};
            f.payload = encoder.encodeFrame(p.view(), settings);
        }
        it = cache.emplace(std::make_pair(name, encoding), std::move(f)).first;
    }
    return it->second;
}

// The frames of the pump's run, decoded alone: its anchor.
void decodePumped(benchmark::State& state, const std::string& name, uint32_t encoding) {
    const Pumped& f = pumped(name, encoding);
    testing_support::DecodeHarness decoder(encoding);
    decoder.decode(f.payload, f.width, f.height);
    decoder.load(f.payload, f.width, f.height);
    for (auto _ : state) {
        if (!decoder.decodeLoaded()) return state.SkipWithError("frame not complete");
    }
    state.counters["payload_bytes"] = static_cast<double>(f.payload.size());
}

void pumpPumped(benchmark::State& state, const std::string& name, uint32_t encoding) {
    const Pumped& f = pumped(name, encoding);
    pump_bench::pumpFrames(state, f.width, f.height, f.encoding, f.payload);
}

void libjpegFull(benchmark::State& state, const std::string& name, Sampling sampling) {
    const Picture& p = picture(name);
    if (p.width == 0) return state.SkipWithError("picture missing");
    std::vector<uint8_t> jpeg = jpeg_reference::compressXbgr(
        p.pixels.data(), p.width, p.height, sampling == Sampling::Yuv420, jpeg_reference::tablesFor(kSelector, kSelector));
    std::vector<uint8_t> out(p.pixels.size());
    jpeg_reference::XbgrDecoder decoder;
    for (auto _ : state) decoder.decode(jpeg, out.data(), static_cast<size_t>(p.width) * 4);
    state.counters["payload_KiB"] = static_cast<double>(jpeg.size()) / 1024.0;
}

// An encoding-88 frame of every macroblock (4:2:0, the same selector at scale 16: the
// same tables as libjpeg's run of full420).
void oursJpegFull(benchmark::State& state, const std::string& name) {
    const Picture& p = picture(name);
    if (p.width == 0) return state.SkipWithError("picture missing");
    sim::AstJpegEncoder encoder;
    std::vector<uint8_t> payload = encoder.encodeFrame(p.view(), sim::AstJpegSettings{kSelector, 16, 0, 16, false});
    testing_support::DecodeHarness decoder(remotevideo::encoding::kAstJpeg);
    decoder.load(payload, p.width, p.height);
    for (auto _ : state) decoder.decodeLoaded();
    state.counters["payload_KiB"] = static_cast<double>(payload.size()) / 1024.0;
    state.counters["payload_bytes"] = static_cast<double>(payload.size());
}

// An encoding-89 full frame at 16 bits per pixel, of the largest size the decoder's work
// buffer takes whole (1280 x 1024), cut from the picture.
const Picture& hermonPicture(const std::string& name) {
    static std::map<std::string, Picture> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        const Picture& p = picture(name);
        it = cache.emplace(name, p.width >= 1280 && p.height >= 1024 ? sim::crop(p, 0, 0, 1280, 1024) : Picture{}).first;
    }
    return it->second;
}

// Through the given kernels, the fastest when none are named.
void oursHermonFull(benchmark::State& state, const std::string& name, const remotevideo::VideoKernels* kernels) {
    const Picture& p = hermonPicture(name);
    if (p.width == 0) return state.SkipWithError("picture missing");
    sim::HermonEncoder encoder;
    std::vector<uint8_t> payload = encoder.encodeFrame(p.view(), sim::HermonDepth::Bits16);
    testing_support::DecodeHarness decoder(remotevideo::encoding::kHermon,
                                           kernels != nullptr ? *kernels : remotevideo::kernels::active());
    decoder.load(payload, p.width, p.height);
    for (auto _ : state) {
        if (!decoder.decodeLoaded()) return state.SkipWithError("frame not decoded");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * p.width * p.height * 4);
}

// The anchor: copying as many bytes as that frame writes.
void memcpyHermonFull(benchmark::State& state, const std::string& name) {
    const Picture& p = hermonPicture(name);
    if (p.width == 0) return state.SkipWithError("picture missing");
    std::vector<uint8_t> out(p.pixels.size());
    for (auto _ : state) {
        std::memcpy(out.data(), p.pixels.data(), out.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * p.width * p.height * 4);
}

// Ten blocks spread over the screen change (argument 1) or none (0); the frame carries
// only those.
void oursTenBlocks(benchmark::State& state, const std::string& name) {
    const Picture& p = picture(name);
    if (p.width == 0) return state.SkipWithError("picture missing");
    sim::Ast2100Encoder encoder;
    sim::EncoderSettings settings{Sampling::Yuv444, kSelector, kSelector, true};
    testing_support::DecodeHarness decoder;
    decoder.decode(encoder.encodeFrame(p.view(), settings), p.width, p.height);
    decoder.decode(encoder.encodeChanges(p.view(), settings), p.width, p.height);
    // Each takes the content of another block of the picture, as when text or a window moves.
    Picture next = p;
    const int columns = p.width / 8, rows = p.height / 8;
    for (int i = 0; i < 10; ++i) {
        int x = (i * 7919 % columns) * 8, y = (i * 104729 % rows) * 8;
        int sx = ((i * 7919 + 17) % columns) * 8, sy = ((i * 104729 + 29) % rows) * 8;
        for (int r = 0; r < 8; ++r) std::memcpy(next.at(x, y + r), p.at(sx, sy + r), 32);
        next.at(x, y)[2] ^= 1;  // changed even where both blocks were alike
    }
    // With no changes the frame is the header and the end code: the cost of a frame as such.
    std::vector<uint8_t> payload = encoder.encodeChanges((state.range(0) ? next : p).view(), settings);
    decoder.load(payload, p.width, p.height);
    for (auto _ : state) {
        if (!decoder.decodeLoaded()) return state.SkipWithError("frame not complete");
    }
    state.counters["blocks"] = decoder.updates().count;
}

// Streams of small messages as a controller may push them, each against the dense stream
// of whole 1920x1200 frames per byte: a cursor of 64 x 64 is on the screen throughout.
struct StreamCase {
    std::vector<uint8_t> prologue;  // a whole frame, then the cursor's shape
    std::vector<uint8_t> unit;      // one message
};

std::vector<uint8_t> cursorMessage(uint32_t x, uint32_t y, bool withShape) {
    sim::Bytes b;
    b.u8(4).u32(x).u32(y).u32(64).u32(64).u32(withShape ? 1 : 0);
    if (withShape) {
        b.u32(0);
        for (int i = 0; i < 64 * 64; ++i) b.u8(static_cast<uint8_t>(i)).u8(static_cast<uint8_t>(i % 3 == 0 ? 0x80 : 0x0F));
    }
    return b.bytes();
}

const StreamCase& streamCase(const std::string& kind) {
    static std::map<std::string, StreamCase> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    const Picture& p = pictureOrNoise("desktop_1920x1200", 1920, 1200);
    sim::Ast2100Encoder encoder;
    sim::EncoderSettings settings{Sampling::Yuv444, kSelector, kSelector, false};
    const std::vector<uint8_t> full = pump_bench::updateMessage(p.width, p.height, remotevideo::encoding::kAst2100,
                                                                encoder.encodeFrame(p.view(), settings), 1);
    StreamCase c;
    c.prologue = full;
    const std::vector<uint8_t> shape = cursorMessage(100, 100, true);
    c.prologue.insert(c.prologue.end(), shape.begin(), shape.end());
    if (kind == "dense") {
        c.unit = full;
    } else if (kind == "one_block_update") {
        // One block far from the cursor changes: what a blinking caret sends.
        Picture next = p;
        next.at(800, 600)[2] ^= 0x40;
        encoder.encodeChanges(p.view(), settings);
        c.unit = pump_bench::updateMessage(p.width, p.height, remotevideo::encoding::kAst2100,
                                           encoder.encodeChanges(next.view(), settings), 1);
    } else if (kind == "cursor_position") {
        c.unit = cursorMessage(100, 100, false);
    } else if (kind == "keep_alive") {
        c.unit = {22, 0};
    } else {
        c.unit = {0xEE};  // a type the viewer does not know: the type byte alone
    }
    return cache.emplace(kind, std::move(c)).first->second;
}

void pumpStreamCase(benchmark::State& state, const std::string& kind) {
    const StreamCase& c = streamCase(kind);
    pump_bench::pumpStream(state, c.prologue, 2, c.unit, 1);
}

// The simulator's side, which the demo streams live frames through.
void encodeFull(benchmark::State& state, const std::string& name, Sampling sampling) {
    const Picture& p = picture(name);
    if (p.width == 0) return state.SkipWithError("picture missing");
    sim::Ast2100Encoder encoder;
    sim::EncoderSettings settings{sampling, kSelector, kSelector, true};
    for (auto _ : state) benchmark::DoNotOptimize(encoder.encodeFrame(p.view(), settings).data());
}

// A frame of ten changed blocks, the comparison with the last picture included.
void encodeTenBlocks(benchmark::State& state, const std::string& name) {
    const Picture& p = picture(name);
    if (p.width == 0) return state.SkipWithError("picture missing");
    sim::Ast2100Encoder encoder;
    sim::EncoderSettings settings{Sampling::Yuv444, kSelector, kSelector, true};
    encoder.encodeFrame(p.view(), settings);
    encoder.encodeChanges(p.view(), settings);
    std::vector<Picture> frames(2, p);
    for (int i = 0; i < 10; ++i) frames[1].at(i * 97, i * 61)[2] ^= 0x40;
    size_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(encoder.encodeChanges(frames[++n % 2].view(), settings).data());
    state.counters["blocks"] = encoder.blocksWritten();
}

// The console output, then one line per pair of ours and the anchor's timings.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The fastest of the repetitions: the machine may be busy with other work.
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Aggregate || r.aggregate_name != "min") continue;
            seconds_[r.run_name.function_name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (auto bytes = r.counters.find("payload_bytes"); bytes != r.counters.end())
                bytes_[r.run_name.function_name] = bytes->second.value;
            if (auto floor = r.counters.find("floor_seconds"); floor != r.counters.end())
                floors_[r.run_name.function_name] = floor->second.value;
        }
    }

    void summary() const {
        const char* forced = std::getenv("JSIMD_FORCENONE");
        bool noSimd = forced != nullptr && std::string(forced) == "1";
        std::printf(
            "\nours / libjpeg-turbo%s, same tables and sampling; hermon16 / memcpy of its output"
            " (below 1 is faster):\n",
            noSimd ? " without SIMD (JSIMD_FORCENONE=1)" : " with SIMD");
        for (const auto& [name, ours] : seconds_) {
            if (name.rfind("ours/", 0) != 0) continue;
            // A frame with colour-cache blocks is set against the same picture's JPEG.
            std::string picture = name.substr(5);
            if (const size_t vq = picture.find("_vq/"); vq != std::string::npos) picture.erase(vq, 3);
            auto anchor = seconds_.find("libjpeg/" + picture);
            if (anchor == seconds_.end()) anchor = seconds_.find("memcpy/" + name.substr(5));
            if (anchor == seconds_.end()) continue;
            std::printf("  %-28s %.2f  (%.2f ms vs %.2f ms)\n", name.substr(5).c_str(), ours / anchor->second, ours * 1e3,
                        anchor->second * 1e3);
        }
        std::printf("\nframes through the pump over loopback / decoded alone, as rates (above 1 is faster):\n");
        for (const auto& [name, pumped] : seconds_) {
            if (name.rfind("pump/", 0) != 0) continue;
            auto anchor = seconds_.find("decode/" + name.substr(5));
            if (anchor == seconds_.end()) continue;
            std::printf("  %-28s %.2f  (%.2f ms vs %.2f ms a frame)\n", name.substr(5).c_str(), anchor->second / pumped,
                        pumped * 1e3, anchor->second * 1e3);
        }
        std::printf(
            "  (an encoding-89 frame is raw pixels, some 4.7 MB at 1920x1200: its pump time is\n"
            "   mostly the copies through the loopback socket, not the decoding)\n");
        streams();
        std::printf("\nten changed blocks of encoding 87, a frame:\n");
        for (const auto& [name, ours] : seconds_) {
            if (name.rfind("ours/ten_blocks/", 0) != 0) continue;
            std::printf("  %-28s %.2f us\n", name.substr(16).c_str(), ours * 1e6);
        }
        worstCases();
    }

private:
    // Each worst-case frame's time per payload byte against a dense valid frame's; beside it,
    // for a frame of flat blocks, its time against writing the same pixels with plain stores
    // (the floor of any decoder that paints them), and for a frame of a few bytes, its time
    // per byte against the smallest valid frame's that draws something.
    void worstCases() const {
        static const std::map<std::string, std::string> anchors = {{"87", "ours/full444/desktop_1920x1200"},
                                                                   {"88", "ours/jpeg88_full420/desktop_1920x1200"},
                                                                   {"89", "decode/hermon16/desktop_1920x1200"}};
        constexpr double kFewBytes = 64;
        std::printf(
            "\nframes made to cost most, cut to what their decoding reads: time per byte read / a dense\n"
            "valid 1920x1200 frame's of the same encoding (at most 3 is the target); for flat blocks,\n"
            "time / writing the same pixels with plain stores (floor); for %.0f bytes or fewer, time per\n"
            "byte / the smallest valid frame's that draws something (small):\n",
            kFewBytes);
        for (const auto& [encoding, anchor] : anchors) {
            auto dense = seconds_.find(anchor);
            auto denseBytes = bytes_.find(anchor);
            if (dense == seconds_.end() || denseBytes == bytes_.end()) {
                std::printf("  %s: no dense frame to compare with (%s did not run)\n", encoding.c_str(), anchor.c_str());
                continue;
            }
            const double densePerByte = dense->second / denseBytes->second;
            std::printf("  %s, dense: %.2f ms for %.0f KiB", encoding.c_str(), dense->second * 1e3,
                        denseBytes->second / 1024);
            auto small = seconds_.find("small/" + encoding);
            auto smallBytes = bytes_.find("small/" + encoding);
            const bool haveSmall = small != seconds_.end() && smallBytes != bytes_.end();
            if (haveSmall) std::printf("; small: %.1f ns for %.0f bytes", small->second * 1e9, smallBytes->second);
            std::printf("\n  %-32s %6s %6s %6s\n", "", "dense", "floor", "small");
            const std::string prefix = "worst/" + encoding + "/";
            for (const auto& [name, seconds] : seconds_) {
                if (name.rfind(prefix, 0) != 0) continue;
                const double bytes = bytes_.at(name);
                std::printf("  %-32s %6.2f", name.substr(6).c_str(), seconds / bytes / densePerByte);
                if (auto floor = floors_.find(name); floor != floors_.end())
                    std::printf(" %6.2f", seconds / floor->second);
                else
                    std::printf(" %6s", "");
                if (haveSmall && bytes <= kFewBytes)
                    std::printf(" %6.2f", seconds / bytes / (small->second / smallBytes->second));
                else
                    std::printf(" %6s", "");
                std::printf("  (%.4g us for %.0f bytes)\n", seconds * 1e6, bytes);
            }
        }
    }

    // Each stream of small messages: the pump's time per byte against the dense stream's.
    void streams() const {
        auto dense = seconds_.find("stream/dense");
        auto denseBytes = bytes_.find("stream/dense");
        if (dense == seconds_.end() || denseBytes == bytes_.end()) return;
        const double densePerByte = dense->second / denseBytes->second;
        std::printf(
            "\nmessages pushed through the pump over loopback, time per byte / the dense stream's\n"
            "(whole 87 frames of 1920x1200, %.2f ms for %.0f KiB; at most 3 is the target):\n",
            dense->second * 1e3, denseBytes->second / 1024);
        for (const auto& [name, seconds] : seconds_) {
            if (name.rfind("stream/", 0) != 0 || name == "stream/dense") continue;
            const double bytes = bytes_.at(name);
            std::printf("  %-28s %.2f  (%.2f us for %.0f bytes)\n", name.substr(7).c_str(), seconds / bytes / densePerByte,
                        seconds * 1e6, bytes);
        }
    }

    std::map<std::string, double> seconds_;
    std::map<std::string, double> bytes_;
    std::map<std::string, double> floors_;  // a flat case's pixels written with plain stores
};

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The pairs that the summary compares.
benchmark::internal::Benchmark* compared(benchmark::internal::Benchmark* b) {
    return b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum);
}

}  // namespace

int main(int argc, char** argv) {
    // Figures without their pictures are no figures: say where they were looked for.
    for (const char* name : kPictures) {
        if (picture(name).width == 0) {
            std::fprintf(stderr, "decoder_bench: picture missing: %s/%s.png\n", RV_PICTURES_DIR, name);
            return 1;
        }
    }
    for (const char* name : kPictures) {
        std::string n = name;
        compared(benchmark::RegisterBenchmark(("ours/full444/" + n).c_str(), oursFull, n, Sampling::Yuv444, false));
        compared(benchmark::RegisterBenchmark(("libjpeg/full444/" + n).c_str(), libjpegFull, n, Sampling::Yuv444));
        compared(benchmark::RegisterBenchmark(("ours/full420/" + n).c_str(), oursFull, n, Sampling::Yuv420, false));
        compared(benchmark::RegisterBenchmark(("libjpeg/full420/" + n).c_str(), libjpegFull, n, Sampling::Yuv420));
        // As the encoder sends it by default: flat and few-colour blocks from the colour cache,
        // against libjpeg-turbo on the same picture.
        compared(benchmark::RegisterBenchmark(("ours/full444_vq/" + n).c_str(), oursFull, n, Sampling::Yuv444, true));
        compared(benchmark::RegisterBenchmark(("ours/full420_vq/" + n).c_str(), oursFull, n, Sampling::Yuv420, true));
        compared(benchmark::RegisterBenchmark(("ours/ten_blocks/" + n).c_str(), oursTenBlocks, n)->Arg(1))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("ours/no_blocks/" + n).c_str(), oursTenBlocks, n)
            ->Arg(0)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("encoder/full444/" + n).c_str(), encodeFull, n, Sampling::Yuv444)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("encoder/full420/" + n).c_str(), encodeFull, n, Sampling::Yuv420)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("encoder/ten_blocks/" + n).c_str(), encodeTenBlocks, n)->Unit(benchmark::kMicrosecond);
    }
    for (const char* name : {"desktop_1920x1200", "bios_1920x1200"}) {
        std::string n = name;
        compared(benchmark::RegisterBenchmark(("ours/jpeg88_full420/" + n).c_str(), oursJpegFull, n));
        compared(benchmark::RegisterBenchmark(("libjpeg/jpeg88_full420/" + n).c_str(), libjpegFull, n, Sampling::Yuv420));
        compared(benchmark::RegisterBenchmark(("ours/hermon16/" + n).c_str(), oursHermonFull, n, nullptr));
        // Each kernel on its own, for the record.
        benchmark::RegisterBenchmark(("kernel/hermon16_scalar/" + n).c_str(), oursHermonFull, n,
                                     remotevideo::kernels::find("scalar"))
            ->Unit(benchmark::kMillisecond);
        if (const remotevideo::VideoKernels* sse2 = remotevideo::kernels::find("sse2"))
            benchmark::RegisterBenchmark(("kernel/hermon16_sse2/" + n).c_str(), oursHermonFull, n, sse2)
                ->Unit(benchmark::kMillisecond);
        compared(benchmark::RegisterBenchmark(("memcpy/hermon16/" + n).c_str(), memcpyHermonFull, n));
        compared(
            benchmark::RegisterBenchmark(("decode/full444/" + n).c_str(), decodePumped, n, remotevideo::encoding::kAst2100));
        compared(
            benchmark::RegisterBenchmark(("pump/full444/" + n).c_str(), pumpPumped, n, remotevideo::encoding::kAst2100));
        compared(
            benchmark::RegisterBenchmark(("decode/hermon16/" + n).c_str(), decodePumped, n, remotevideo::encoding::kHermon));
        compared(
            benchmark::RegisterBenchmark(("pump/hermon16/" + n).c_str(), pumpPumped, n, remotevideo::encoding::kHermon));
    }
    for (const char* kind : {"dense", "one_block_update", "cursor_position", "keep_alive", "unknown_type"})
        compared(benchmark::RegisterBenchmark((std::string("stream/") + kind).c_str(), pumpStreamCase, std::string(kind)))
            ->Unit(benchmark::kMicrosecond);
    worst_case::registerAll(compared);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    benchmark::Shutdown();
    return 0;
}
