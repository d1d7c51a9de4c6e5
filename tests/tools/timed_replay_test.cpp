// The replay tool on a recording made through the library's own capture path (the recording
// entry points, the frame pump, the dispatch's tee and the index) with controlled timing:
// the controller's frames come a known time apart.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "ast2100_encoder.h"
#include "picture.h"
#include "pump_fixture.h"
#include "run_tool.h"
#include "scene.h"

using namespace remotevideo;
using namespace testing_support;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kRecords = 8;
constexpr int kFullAgain = 4;  // the record that answers the full request of a refresh
constexpr auto kGap = std::chrono::milliseconds(120);
// How far a listed time may be from the test's own clock, read as the frame pump's pass
// that handled the record returned: both stamp the same pass, so only a preemption between
// the two readings of the clock parts them.
constexpr double kTimeTolerance = 0.025;

ToolRun replay(const std::string& arguments) { return runTool(std::string(RV_REPLAY_TOOL) + " " + arguments); }

// Seconds of a listed time, M:SS.mmm.
double seconds(const std::string& minutes, const std::string& rest) { return std::stod(minutes) * 60 + std::stod(rest); }

struct Listed {
    std::vector<double> times;
    std::vector<bool> full;
};

Listed listing(const std::string& out) {
    Listed l;
    const std::regex line(R"((\d+) at (\d+):(\d\d\.\d\d\d) offset .*decoded( full frame)?)");
    for (std::sregex_iterator i(out.begin(), out.end(), line), end; i != end; ++i) {
        l.times.push_back(seconds((*i)[2], (*i)[3]));
        l.full.push_back((*i)[4].matched);
    }
    return l;
}

// A recording of kRecords frames of the simulator's scene, each kGap after the one before;
// record kFullAgain answers the full request that a refresh asked for.
class TimedRecording : public Pump {
protected:
    void SetUp() override {
        Pump::SetUp();
        dir = ::testing::TempDir() + "timed_replay_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        path = dir + "session.rec";
        sim::Scene scene(kWidth, kHeight);
        sim::Ast2100Encoder encoder;
        sim::EncoderSettings settings;
        auto frameOf = [&](int tick, bool whole) {
            scene.render(static_cast<uint64_t>(tick) * 7);
            const sim::PictureView view{scene.pixels(), scene.width(), scene.height(), static_cast<size_t>(scene.stride())};
            return updateMessage(kWidth, kHeight,
                                 whole ? encoder.encodeFrame(view, settings) : encoder.encodeChanges(view, settings));
        };
        ASSERT_TRUE(recording::startCapture(path.c_str()));
        session().fullUpdateDone = 1;
        controllerSends(frameOf(0, true));
        ASSERT_TRUE(runImage(host));  // capture on: the whole screen asked for
        for (int i = 0; i < kRecords; ++i) {
            if (i > 0) std::this_thread::sleep_for(kGap);
            if (i == kFullAgain - 1) refresh(host);
            if (i == kRecords - 1) {
                ASSERT_TRUE(recording::stopCapture());
            }
            controllerSends(frameOf(i + 1, i == 0 || i == kFullAgain));
            ASSERT_TRUE(runImage(host));
            handled.push_back(Clock::now());
        }
        ASSERT_EQ(session().recording.captureState, CaptureState::Idle);
    }
    void TearDown() override {
        endRecording();
        Pump::TearDown();
        std::filesystem::remove_all(dir);
    }
    // The same recording without its index.
    std::string withoutIndex() {
        const std::string copy = dir + "bare.rec";
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        return copy;
    }
    double measured(int record) const { return std::chrono::duration<double>(handled[record] - handled[0]).count(); }

    std::string dir;
    std::string path;
    std::vector<Clock::time_point> handled;
};

}  // namespace

TEST_F(TimedRecording, TheListingShowsEachRecordsTime) {
    const ToolRun r = replay(path + " --list");
    ASSERT_EQ(r.status, 0) << r.err;
    const Listed l = listing(r.out);
    ASSERT_EQ(l.times.size(), size_t{kRecords}) << r.out;
    for (int i = 0; i < kRecords; ++i) {
        EXPECT_NEAR(l.times[i], measured(i), kTimeTolerance) << "record " << i << "\n" << r.out;
        EXPECT_EQ(l.full[i], i == 0 || i == kFullAgain) << "record " << i << "\n" << r.out;
    }
    // Without the index the listing is as it always was.
    const ToolRun bare = replay(withoutIndex() + " --list");
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.out.find("\n1 offset "), std::string::npos) << bare.out;
    EXPECT_EQ(bare.out.find(" at "), std::string::npos) << bare.out;
}

// A moment between two records shows the earlier one, decoded from the full frame before it:
// the same picture as decoding every record from the start.
TEST_F(TimedRecording, AMomentIsTheSamePictureAsDecodedFromTheStart) {
    const Listed l = listing(replay(path + " --list").out);
    ASSERT_EQ(l.times.size(), size_t{kRecords});
    for (const int record : {kFullAgain + 2, 1}) {
        SCOPED_TRACE("record " + std::to_string(record));
        char at[32];
        std::snprintf(at, sizeof at, "0:%06.3f", l.times[record] + 0.05);  // before the next record, kGap later
        const ToolRun r = replay(path + " --at " + at + " --png " + dir + "at.png");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string from = record > kFullAgain ? "the full frame of record " + std::to_string(kFullAgain)
                                                     : std::string("the start, record 0");
        EXPECT_NE(r.out.find("is record " + std::to_string(record) + " "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("decoded from " + from), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::to_string(record + 1 - (record > kFullAgain ? kFullAgain : 0)) + " records read"),
                  std::string::npos)
            << r.out;
        const ToolRun whole =
            replay(withoutIndex() + " --frames " + std::to_string(record + 1) + " --png " + dir + "whole.png");
        ASSERT_EQ(whole.status, 0) << whole.err;
        const sim::Picture moment = sim::loadPng(dir + "at.png");
        ASSERT_EQ(moment.width, kWidth);
        EXPECT_EQ(moment.pixels, sim::loadPng(dir + "whole.png").pixels);
    }
    // --from and --to as times pick the records as --at does.
    const ToolRun range = replay(path + " --quiet --from 0:00.001 --to " + std::to_string(l.times[2] + 0.01) + "s --png " +
                                 dir + "range_%d.png");
    ASSERT_EQ(range.status, 0) << range.err;
    EXPECT_NE(range.out.find("2 pictures written"), std::string::npos) << range.out;
    EXPECT_TRUE(std::filesystem::exists(dir + "range_1.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "range_2.png"));
    // Between two records, a time and a record number that take in none.
    expectMistake(replay(path + " --from 0:00.050 --to 0:00.060 --png " + dir + "none_%d.png"), "remotevideo-replay", 1,
                  "no record from 0:00.050 to 0:00.060");
    expectMistake(replay(path + " --from 3 --to 0:00.010 --png " + dir + "none_%d.png"), "remotevideo-replay", 1,
                  "no record from record 3 to 0:00.010");
}

namespace {

struct ReadVideo {
    std::string codec;
    int frames = 0;
    double duration = 0;         // of the file, seconds
    std::vector<double> starts;  // each frame's time stamp, seconds
    sim::Picture chosen;         // the frame asked for, as RGB in the frame buffer's layout
};

// The video as a player reads it: libavformat's demuxer, libavcodec's decoder.
ReadVideo readVideo(const std::string& path, int chosenFrame) {
    ReadVideo v;
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return v;
    avformat_find_stream_info(format, nullptr);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
        avformat_close_input(&format);
        return v;
    }
    const AVStream* st = format->streams[stream];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    v.codec = avcodec_get_name(st->codecpar->codec_id);
    v.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, st->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int decoded = 0;
    auto take = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            if (decoded++ != chosenFrame) continue;
            v.chosen = sim::Picture(frame->width, frame->height);
            SwsContext* sws =
                sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                               frame->height, AV_PIX_FMT_0BGR, SWS_BICUBIC, nullptr, nullptr, nullptr);
            sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_ITU709), 1, 0,
                                     1 << 16, 1 << 16);
            uint8_t* planes[1] = {v.chosen.pixels.data()};
            const int strides[1] = {frame->width * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
            sws_freeContext(sws);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            ++v.frames;
            v.starts.push_back(static_cast<double>(packet->pts) * av_q2d(st->time_base));
            avcodec_send_packet(codec, packet);
            take();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(codec, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return v;
}

// The peak signal-to-noise ratio of b against a in brightness (BT.709 luma), in dB. The
// colours of 4:2:0 video have a quarter of the picture's resolution, which on small text
// costs more than the coding itself: their part is what the format gives, not a fault.
double lumaPsnr(const sim::Picture& a, const sim::Picture& b) {
    auto luma = [](const uint8_t* p) { return 0.0722 * p[1] + 0.7152 * p[2] + 0.2126 * p[3]; };
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4) {
        const double d = luma(&a.pixels[i]) - luma(&b.pixels[i]);
        sum += d * d;
    }
    const double mean = sum / static_cast<double>(a.pixels.size() / 4);
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

}  // namespace

// Each record one frame that starts at its recorded time and lasts until the next one; the
// last is held for a frame at 30 frames a second. A chosen frame looks as the PNG of the
// same record: a luma PSNR of kMinPsnr at least (some 39 dB here at the default quality).
TEST_F(TimedRecording, TheVideoKeepsTheRecordedTiming) {
    constexpr double kMinPsnr = 35;
    constexpr int kChosen = 5;
    const Listed l = listing(replay(path + " --list").out);
    ASSERT_EQ(l.times.size(), size_t{kRecords});
    ASSERT_EQ(replay(path + " --quiet --from 5 --to 5 --png " + dir + "frame_%d.png").status, 0);
    const sim::Picture png = sim::loadPng(dir + "frame_5.png");
    ASSERT_EQ(png.width, kWidth);
    struct Case {
        const char* file;
        const char* codec;
    };
    for (const Case& c : {Case{"video.mp4", "h264"}, Case{"video.webm", "vp9"}}) {
        SCOPED_TRACE(c.file);
        const ToolRun r = replay(path + " --video " + dir + c.file);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string(c.file) + " written: 8 frames"), std::string::npos) << r.out;
        const ReadVideo v = readVideo(dir + c.file, kChosen);
        EXPECT_EQ(v.codec, c.codec);
        ASSERT_EQ(v.frames, kRecords);
        for (int i = 0; i < kRecords; ++i) EXPECT_NEAR(v.starts[i], l.times[i], 0.0011) << "frame " << i;
        EXPECT_NEAR(v.duration, l.times.back() + 0.033, 0.0021);
        ASSERT_EQ(v.chosen.width, kWidth);
        EXPECT_GE(lumaPsnr(png, v.chosen), kMinPsnr);
    }
}

// Without the index each record is a frame at --fps.
TEST_F(TimedRecording, WithoutTheIndexTheVideoRunsAtTheFrameRateAskedFor) {
    const ToolRun r = replay(withoutIndex() + " --fps 10 --video " + dir + "bare.mp4");
    ASSERT_EQ(r.status, 0) << r.err;
    const ReadVideo v = readVideo(dir + "bare.mp4", 0);
    ASSERT_EQ(v.frames, kRecords);
    for (int i = 0; i < kRecords; ++i) EXPECT_NEAR(v.starts[i], i * 0.1, 0.0011) << "frame " << i;
    EXPECT_NEAR(v.duration, kRecords * 0.1, 0.0011);
    // Times need the index.
    expectMistake(replay(dir + "bare.rec --at 0:01 --png " + dir + "x.png"), "remotevideo-replay", 1,
                  dir + "bare.rec has no index (" + dir + "bare.rec.idx is missing or damaged): times need it");
}

// An index that lost its last entries (a capture that crashed before they were written) times
// the records it covers; those after it have no time in the listing, and in the video they
// follow the last timed one a frame at --fps apart.
TEST_F(TimedRecording, AnIndexCutShortTimesTheRecordsItCovers) {
    const Listed whole = listing(replay(path + " --list").out);
    ASSERT_EQ(whole.times.size(), size_t{kRecords});
    const std::string idx = CaptureIndex::pathFor(path);
    std::filesystem::resize_file(idx, CaptureIndex::kHeaderSize + 6 * CaptureIndex::kEntrySize + 10);
    const ToolRun r = replay(path + " --list");
    ASSERT_EQ(r.status, 0) << r.err;
    const Listed cut = listing(r.out);
    EXPECT_EQ(cut.times, std::vector<double>(whole.times.begin(), whole.times.begin() + 6)) << r.out;
    EXPECT_NE(r.out.find("\n6 offset "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n7 offset "), std::string::npos) << r.out;

    ASSERT_EQ(replay(path + " --fps 20 --video " + dir + "cut.mp4").status, 0);
    const ReadVideo v = readVideo(dir + "cut.mp4", 0);
    ASSERT_EQ(v.frames, kRecords);
    EXPECT_NEAR(v.starts[5], whole.times[5], 0.0011);
    EXPECT_NEAR(v.starts[6], whole.times[5] + 0.05, 0.0011);
    EXPECT_NEAR(v.starts[7], whole.times[5] + 0.10, 0.0011);
}
