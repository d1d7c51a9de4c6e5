#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ast2100_encoder.h"
#include "picture.h"
#include "run_tool.h"
#include "scene.h"
#include "viewer_fixture.h"

using namespace testing_support;

namespace {

// The replay tool with these arguments; both its outputs in one, the errors last.
ToolRun replay(const std::string& arguments) {
    ToolRun r = runTool(std::string(RV_REPLAY_TOOL) + " " + arguments);
    r.out += r.err;
    return r;
}

// Three frames of the simulator's scene at 160x120: a whole one, then changed blocks.
std::vector<std::vector<uint8_t>> sessionRecords() {
    sim::Scene scene(160, 120);
    sim::Ast2100Encoder encoder;
    sim::EncoderSettings settings;
    std::vector<std::vector<uint8_t>> records;
    for (int i = 0; i < 3; ++i) {
        scene.render(static_cast<uint64_t>(i) * 5);
        const sim::PictureView view{scene.pixels(), scene.width(), scene.height(), static_cast<size_t>(scene.stride())};
        records.push_back(updateMessage(160, 120, i == 0 ? encoder.encodeFrame(view, settings)
                                                         : encoder.encodeChanges(view, settings)));
    }
    return records;
}

void writeFile(const std::string& path, const std::vector<std::vector<uint8_t>>& records, size_t cutLast = 0) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < records.size(); ++i) {
        size_t n = records[i].size();
        if (i + 1 == records.size()) n -= cutLast;
        out.write(reinterpret_cast<const char*>(records[i].data()), static_cast<std::streamsize>(n));
    }
}

// The frame buffer after the library read these records from a live link.
std::vector<uint8_t> liveDecode(const std::vector<std::vector<uint8_t>>& records) {
    ViewerEnd v(size_t{160} * 120 * 4);
    for (const auto& r : records) {
        v.controllerSends(r);
        EXPECT_EQ(v.protocol->processMessage(), 0);
    }
    return v.frame;
}

// The picture's colours equal the frame buffer's (byte 0 is no part of a pixel).
void expectSamePixels(const sim::Picture& picture, const std::vector<uint8_t>& frame) {
    ASSERT_EQ(picture.width, 160);
    ASSERT_EQ(picture.height, 120);
    for (size_t i = 0; i < frame.size(); i += 4) {
        ASSERT_EQ(picture.pixels[i + 1], frame[i + 1]) << "pixel " << i / 4;
        ASSERT_EQ(picture.pixels[i + 2], frame[i + 2]) << "pixel " << i / 4;
        ASSERT_EQ(picture.pixels[i + 3], frame[i + 3]) << "pixel " << i / 4;
    }
}

}  // namespace

TEST(ReplayTool, ListsAndPaintsARecordedSession) {
    const auto records = sessionRecords();
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "replay_session.rec";
    writeFile(file, records);
    const ToolRun r = replay(file + " --list --quiet --png " + dir + "replay_frame_%d.png");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string first = "0 offset 0 size " + std::to_string(records[0].size()) + " encoding 87 rect 160x120+0+0 cursor 0 decoded";
    const std::string second = "1 offset " + std::to_string(records[0].size()) + " size " + std::to_string(records[1].size());
    EXPECT_NE(r.out.find(first), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(second), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 pictures written"), std::string::npos) << r.out;
    expectSamePixels(sim::loadPng(dir + "replay_frame_2.png"), liveDecode(records));
    expectSamePixels(sim::loadPng(dir + "replay_frame_0.png"), liveDecode({records[0]}));
}

TEST(ReplayTool, ACutRecordIsNamedAndWhatCameBeforeIsWritten) {
    const auto records = sessionRecords();
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "replay_cut.rec";
    writeFile(file, {records[0], records[1]}, records[1].size() / 2);
    const std::string png = dir + "replay_cut.png";
    std::remove(png.c_str());
    const ToolRun r = replay(file + " --quiet --png " + png);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("record 1 at offset " + std::to_string(records[0].size()) + " is cut short"), std::string::npos)
        << r.out;
    expectSamePixels(sim::loadPng(png), liveDecode({records[0]}));
}

TEST(ReplayTool, AnotherMessageTypeIsNoRecording) {
    const std::string file = ::testing::TempDir() + "replay_other.rec";
    writeFile(file, {{4, 0, 0, 0, 0}});
    const ToolRun r = replay(file + " --list");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("record 0 at offset 0 is not a framebuffer update"), std::string::npos) << r.out;
}

namespace {

// What the host sees of one frame: the frame buffer, the screen info and the update list.
uint64_t frameDigest(ViewerEnd& v) {
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ULL;
    };
    mix(v.frame.data(), v.frame.size());
    remotevideo::ScreenInfo info;
    v.screen->getScreenInfo(info);
    mix(&info, offsetof(remotevideo::ScreenInfo, updateList));
    mix(info.updateList, sizeof(remotevideo::UpdateRect) * static_cast<size_t>(info.updateCount));
    return h;
}

}  // namespace

TEST(Recording, PlaybackShowsWhatTheLiveSessionShowed) {
    const auto records = sessionRecords();
    const std::string file = ::testing::TempDir() + "replay_live.rec";
    std::vector<uint64_t> live;
    {
        ViewerEnd v(size_t{160} * 120 * 4);
        std::FILE* capture = std::fopen(file.c_str(), "wb");
        ASSERT_NE(capture, nullptr);
        v.protocol->setCaptureFile(capture);
        v.protocol->setCaptureFlags(1);
        for (const auto& r : records) {
            v.controllerSends(r);
            v.controllerSends(cursorMessage(1, 2, 0, 0));  // kept out of the recording
            ASSERT_EQ(v.protocol->processMessage(), 0);
            ASSERT_EQ(v.protocol->processMessage(), 4);
            live.push_back(frameDigest(v));
        }
        std::fclose(capture);
    }
    ViewerEnd v(size_t{160} * 120 * 4);
    std::FILE* playback = std::fopen(file.c_str(), "rb");
    ASSERT_NE(playback, nullptr);
    v.protocol->setPlaybackFile(playback);
    v.protocol->setPlaybackOn(1);
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(v.protocol->processMessage(), 0);
        EXPECT_EQ(frameDigest(v), live[i]) << "frame " << i;
    }
    std::fclose(playback);
}
