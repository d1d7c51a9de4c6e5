#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pump_fixture.h"
#include "host/recording.h"

using namespace remotevideo;
using namespace testing_support;

namespace {

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "recording_test_" + name; }

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Frames that differ: block (i, 0) in a grey of its own.
std::vector<uint8_t> numbered(uint8_t i) { return updateMessage(639, 479, AstStream().flatBlock(i, 0, static_cast<uint8_t>(40 * i)).end().payload()); }

class Recording : public Pump {
protected:
    void TearDown() override {
        endRecording();
        Pump::TearDown();
    }
};

}  // namespace

TEST_F(Recording, CaptureHoldsExactlyTheUpdatesRead) {
    const std::string path = tempPath("capture");
    ASSERT_TRUE(recording::startCapture(path.c_str()));
    EXPECT_FALSE(recording::startCapture(path.c_str()));  // twice: false, no line
    EXPECT_FALSE(recording::stopCapture());               // not recording yet
    session().fullUpdateDone = 1;

    controllerSends(numbered(0));  // the pass that switches the capture on
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(session().recording.captureState, CaptureState::Recording);
    EXPECT_EQ(requests(), std::vector<int>{0});  // so the first recorded frame is whole
    controllerSends(numbered(1));
    controllerSends(cursorMessage(5, 6, 0, 0));
    controllerSends(numbered(2));
    EXPECT_TRUE(runImage(host));
    EXPECT_FALSE(runImage(host));  // the cursor message
    EXPECT_TRUE(runImage(host));
    EXPECT_TRUE(recording::stopCapture());
    controllerSends(numbered(3));  // read in the pass that closes the file
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(session().recording.captureState, CaptureState::Idle);
    EXPECT_EQ(session().recording.capture, nullptr);
    EXPECT_EQ(fileBytes(path), concat({numbered(1), numbered(2), numbered(3)}));
    std::remove(path.c_str());
}

// The index beside the capture: each record where it lies, the first one (the answer to the
// non-incremental request of the pass that switched the capture on) a full frame, the
// others not, and no entry for the cursor message in between.
TEST_F(Recording, TheIndexTellsWhereEachRecordLiesAndWhichIsWhole) {
    const std::string path = tempPath("indexed");
    ASSERT_TRUE(recording::startCapture(path.c_str()));
    session().fullUpdateDone = 1;
    controllerSends(numbered(0));
    EXPECT_TRUE(runImage(host));  // capture on; the whole screen asked for
    controllerSends(numbered(1));
    controllerSends(cursorMessage(5, 6, 0, 0));
    controllerSends(numbered(2));
    EXPECT_TRUE(runImage(host));
    EXPECT_FALSE(runImage(host));
    EXPECT_TRUE(runImage(host));
    EXPECT_TRUE(recording::stopCapture());
    controllerSends(numbered(3));
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(requests(), (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(session().recording.capture, nullptr);  // the index closed with the capture file

    const auto entries = CaptureIndex::read(CaptureIndex::pathFor(path), static_cast<int64_t>(fileBytes(path).size()));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 3u);
    int64_t offset = 0;
    for (size_t i = 0; i < entries->size(); ++i) {
        const CaptureIndexEntry& e = (*entries)[i];
        EXPECT_EQ(e.offset, offset) << "record " << i;
        EXPECT_EQ(e.size, static_cast<int64_t>(numbered(static_cast<uint8_t>(i + 1)).size())) << "record " << i;
        EXPECT_EQ(e.fullFrame, i == 0) << "record " << i;
        offset += e.size;
    }
    std::remove(path.c_str());
    std::remove(CaptureIndex::pathFor(path).c_str());
}

// Which update answers the full request, when a second request is out before an answer
// comes: the controller answers each request with one update, in the order they came.
TEST_F(Recording, TheAnswerToAFullRequestIsTheFullFrame) {
    const std::string path = tempPath("answers");
    ASSERT_TRUE(recording::startCapture(path.c_str()));
    session().fullUpdateDone = 1;
    controllerSends(numbered(0));  // unasked: switches the capture on
    EXPECT_TRUE(runImage(host));   // asks for the whole screen
    updateImage(host);             // and for changes, before the answer
    for (uint8_t i = 1; i <= 3; ++i) {
        controllerSends(numbered(i));  // 1 answers the full request, 2 the one after it
        EXPECT_TRUE(runImage(host));
    }
    refresh(host);
    for (uint8_t i = 4; i <= 7; ++i) {
        controllerSends(numbered(i));  // 4 and 5 answer requests sent before the refresh
        EXPECT_TRUE(runImage(host));   // the pass of 4 asks for the whole screen
    }
    EXPECT_EQ(requests(), (std::vector<int>{0, 1, 1, 1, 1, 0, 1, 1, 1}));
    const auto entries = CaptureIndex::read(CaptureIndex::pathFor(path), int64_t{1} << 40);
    ASSERT_TRUE(entries.has_value());
    std::vector<bool> full;
    for (const auto& e : *entries) full.push_back(e.fullFrame);
    EXPECT_EQ(full, (std::vector<bool>{true, false, false, false, false, true, false}));
    endRecording();
    std::remove(path.c_str());
    std::remove(CaptureIndex::pathFor(path).c_str());
}

TEST_F(Recording, AnUnopenableCaptureFileIsRefused) {
    testing::internal::CaptureStdout();
    const std::string path = tempPath("no/such/dir/file");
    EXPECT_FALSE(recording::startCapture(path.c_str()));
    // The line says why, in the system's words, and the reason stays for the host.
    const std::string why = "cannot open " + path + ": " + std::strerror(ENOENT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "captureFile == NULL: " + why + "\n");
    EXPECT_EQ(recording::captureFailure(), why);
    EXPECT_EQ(session().recording.captureState, CaptureState::Idle);
}

TEST_F(Recording, PlaybackRunsToItsEndAndRewinds) {
    const std::string path = tempPath("playback");
    writeFile(path, concat({numbered(1), numbered(2)}));
    EXPECT_FALSE(recording::unload());
    ASSERT_TRUE(recording::load(path.c_str()));
    EXPECT_FALSE(recording::load(path.c_str()));
    session().recording.captureState = CaptureState::StartRequested;  // waits for the end of playback

    testing::internal::CaptureStdout();
    EXPECT_TRUE(runImage(host));
    EXPECT_TRUE(runImage(host));
    EXPECT_FALSE(runImage(host));
    EXPECT_FALSE(runImage(host));
    EXPECT_FALSE(runImage(host));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"clip 1,0,8,8", "clip 2,0,8,8", "error -4", "error -5", "error -5"}));
    EXPECT_EQ(session().recording.captureState, CaptureState::StartRequested);
    EXPECT_TRUE(requests().empty());

    host.calls.clear();
    EXPECT_TRUE(recording::stop());
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(host.calls, std::vector<std::string>{"clip 1,0,8,8"});
    EXPECT_TRUE(recording::unload());
    session().recording.captureState = CaptureState::Idle;
    std::remove(path.c_str());
}

TEST_F(Recording, NothingIsCapturedWhilePlaybackIsOn) {
    const std::string played = tempPath("played");
    const std::string captured = tempPath("captured");
    writeFile(played, numbered(1));
    ASSERT_TRUE(recording::startCapture(captured.c_str()));
    controllerSends(numbered(0));
    ASSERT_TRUE(runImage(host));  // capture on
    ASSERT_TRUE(recording::load(played.c_str()));
    EXPECT_TRUE(runImage(host));
    recording::unload();
    controllerSends(numbered(2));
    EXPECT_TRUE(runImage(host));
    recording::stopCapture();
    controllerSends(numbered(3));
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(fileBytes(captured), concat({numbered(2), numbered(3)}));
    std::remove(played.c_str());
    std::remove(captured.c_str());
}

TEST_F(Recording, LongPathsAreTaken) {
    std::string dir = ::testing::TempDir() + std::string(100, 'd');
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + std::string(120, 'f');
    EXPECT_TRUE(recording::startCapture(path.c_str()));
    EXPECT_EQ(session().recording.capturePath, path);
    // Windows removes no file that is still open.
    session().recording.capture.reset();
    std::filesystem::remove_all(dir);
}
