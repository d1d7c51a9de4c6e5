#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>  // the file-size limit that makes a write fail
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pump_fixture.h"
#include "base/failure.h"
#include "host/recording.h"
#include "diag_capture.h"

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
std::vector<uint8_t> numbered(uint8_t i) {
    return updateMessage(639, 479, AstStream().flatBlock(i, 0, static_cast<uint8_t>(40 * i)).end().payload());
}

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
        EXPECT_TRUE(runImage(host));   // the pass of 5 asks for the whole screen, alone
    }
    // While a capture runs the whole request waits until those before it are answered, so
    // that a controller that merges requests answers it with the next update too.
    EXPECT_EQ(requests(), (std::vector<int>{0, 1, 1, 1, 1, 0, 1, 1}));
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
    testing_support::DiagCapture diagnostics;
    const std::string path = tempPath("no/such/dir/file");
    EXPECT_FALSE(recording::startCapture(path.c_str()));
    // The line says why, in the system's words, and the reason stays for the host.
    const std::string why = "cannot open " + path + ": " + std::strerror(ENOENT);
    EXPECT_EQ(diagnostics.out(), "captureFile == NULL: " + why + "\n");
    EXPECT_EQ(recording::captureFailure(), why);
    EXPECT_EQ(failure::last(), "[screenRecordingStartCapture] " + why);
    EXPECT_EQ(session().recording.captureState, CaptureState::Idle);
}

TEST_F(Recording, PlaybackRunsToItsEndAndRewinds) {
    const std::string path = tempPath("playback");
    writeFile(path, concat({numbered(1), numbered(2)}));
    EXPECT_FALSE(recording::unload());
    ASSERT_TRUE(recording::load(path.c_str()));
    EXPECT_FALSE(recording::load(path.c_str()));
    session().recording.captureState = CaptureState::StartRequested;  // waits for the end of playback

    testing_support::DiagCapture diagnostics;
    EXPECT_TRUE(runImage(host));
    EXPECT_TRUE(runImage(host));
    EXPECT_FALSE(runImage(host));
    EXPECT_FALSE(runImage(host));
    EXPECT_FALSE(runImage(host));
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

// A whole frame at the interval: the pass after the interval has passed asks for one, the
// index marks its answer, and the passes between ask for changes. 0 asks for none after the first.
TEST_F(Recording, AWholeFrameAtTheInterval) {
    struct Case {
        int32_t millis;
        std::vector<int> requests;
        std::vector<bool> full;
    };
    // Each pass below sleeps 30 ms before the next: 50 ms fall due every second pass.
    const Case cases[] = {
        {50, {0, 1, 0, 1, 0, 1}, {true, false, true, false, true}},
        {0, {0, 1, 1, 1, 1, 1}, {true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.millis);
        const std::string path = tempPath("whole_frames");
        session().recording.wholeFrameMillis = c.millis;
        session().fullUpdateDone = 1;
        ASSERT_TRUE(recording::startCapture(path.c_str()));
        controllerSends(numbered(0));
        ASSERT_TRUE(runImage(host));  // capture on; asks for the whole screen
        for (uint8_t i = 1; i <= 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (i == 5) {
                ASSERT_TRUE(recording::stopCapture());
            }
            controllerSends(numbered(i));
            ASSERT_TRUE(runImage(host));
        }
        EXPECT_EQ(requests(), c.requests);
        const auto entries = CaptureIndex::read(CaptureIndex::pathFor(path), static_cast<int64_t>(fileBytes(path).size()));
        ASSERT_TRUE(entries.has_value());
        std::vector<bool> full;
        for (const auto& e : *entries) full.push_back(e.fullFrame);
        EXPECT_EQ(full, c.full);
        std::remove(path.c_str());
        std::remove(CaptureIndex::pathFor(path).c_str());
    }
    EXPECT_TRUE(recording::setWholeFrameInterval(0));
    EXPECT_FALSE(recording::setWholeFrameInterval(-1));
}

#ifndef _WIN32  // the file-size limit is POSIX's
// A capture whose write fails ends at once at its last whole record, with one line that
// gives the system's reason; its stop is false and the reason stays for the host. The
// refusal is the system's own: a file-size limit on this test's process.
TEST_F(Recording, AFailedWriteEndsTheCaptureAndSaysWhy) {
    const std::string path = tempPath("failing");
    std::vector<uint8_t> padded = AstStream().flatBlock(1, 0, 7).end().payload();
    padded.resize(60'000);  // past the end code: read, and not decoded
    const std::vector<uint8_t> big = updateMessage(639, 479, padded);
    ASSERT_TRUE(recording::startCapture(path.c_str()));
    session().fullUpdateDone = 1;
    controllerSends(numbered(0));
    ASSERT_TRUE(runImage(host));  // capture on
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = static_cast<rlim_t>(numbered(1).size() + big.size() + 100);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    testing_support::DiagCapture diagnostics;
    controllerSends(numbered(1));
    EXPECT_TRUE(runImage(host));
    controllerSends(big);  // fits
    runImage(host);
    controllerSends(big);  // does not: the capture ends
    runImage(host);
    const std::string out = diagnostics.out();
    ::setrlimit(RLIMIT_FSIZE, &old);
    const std::string why = "cannot write " + path + ": " + std::strerror(EFBIG);
    const size_t whole = numbered(1).size() + big.size();
    EXPECT_EQ(out, "Recording stopped: " + why + "; " + path + " holds the " + std::to_string(whole) +
                       " bytes of whole records before\n");
    EXPECT_EQ(session().recording.captureState, CaptureState::Idle);
    EXPECT_FALSE(recording::stopCapture());
    EXPECT_EQ(recording::captureFailure(), why);
    EXPECT_EQ(failure::last(), "[screenRecordingStopCapture] " + why);
    controllerSends(numbered(2));
    EXPECT_TRUE(runImage(host));  // nothing more is written
    EXPECT_EQ(fileBytes(path), concat({numbered(1), big}));
    const auto entries = CaptureIndex::read(CaptureIndex::pathFor(path), static_cast<int64_t>(whole));
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), 2u);
    EXPECT_EQ(fileBytes(CaptureIndex::pathFor(path)).size(), CaptureIndex::kHeaderSize + 2 * CaptureIndex::kEntrySize);
    // A new capture starts afresh.
    ASSERT_TRUE(recording::startCapture(path.c_str()));
    EXPECT_EQ(recording::captureFailure(), "");
    std::remove(path.c_str());
    std::remove(CaptureIndex::pathFor(path).c_str());
}
#endif

// Starts (and loads) at once: one wins, the other is refused, and the winner's file is the one open.
TEST_F(Recording, OneOfTwoStartsAtOnceWins) {
    for (int round = 0; round < 20; ++round) {
        const std::string paths[2] = {tempPath("first"), tempPath("second")};
        std::atomic<int> ready{0};
        bool started[2] = {};
        bool loaded[2] = {};
        writeFile(paths[0], numbered(1));
        testing_support::DiagCapture diagnostics;
        auto run = [&](int i) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            started[i] = recording::startCapture(paths[i].c_str());
            loaded[i] = recording::load(paths[0].c_str());
        };
        std::thread a(run, 0);
        std::thread b(run, 1);
        a.join();
        b.join();
        EXPECT_NE(started[0], started[1]) << round;
        EXPECT_NE(loaded[0], loaded[1]) << round;
        EXPECT_EQ(session().recording.capturePath, paths[started[0] ? 0 : 1]) << round;
        endRecording();
        for (const auto& p : paths) {
            std::remove(p.c_str());
            std::remove(CaptureIndex::pathFor(p).c_str());
        }
    }
}

// A busy screen gets its whole frame sooner than the interval: once the records since the
// last one add up to the byte budget.
TEST_F(Recording, MuchChangeBringsTheWholeFrameSooner) {
    const std::string path = tempPath("busy");
    std::vector<uint8_t> padded = AstStream().flatBlock(1, 0, 7).end().payload();
    padded.resize(60'000);  // each goes through the link's buffers at once
    const std::vector<uint8_t> big = updateMessage(639, 479, padded);
    const int64_t budget = RecordingState::kWholeFrameBytes;
    const int due = static_cast<int>((budget + static_cast<int64_t>(big.size()) - 1) / static_cast<int64_t>(big.size()));
    session().recording.wholeFrameMillis = 3'600'000;
    session().fullUpdateDone = 1;
    ASSERT_TRUE(recording::startCapture(path.c_str()));
    controllerSends(numbered(0));
    ASSERT_TRUE(runImage(host));  // capture on
    std::vector<int> requests;
    for (int i = 0; i <= due + 2; ++i) {
        if (i > 0) {
            controllerSends(big);
            runImage(host);
        }
        if (i % 10 == 0 || i == due + 2) {  // the link holds only so many unread requests
            const std::vector<int> sent = this->requests();
            requests.insert(requests.end(), sent.begin(), sent.end());
        }
    }
    std::vector<int> expected(static_cast<size_t>(due + 3), 1);
    expected[0] = 0;                         // the capture's start
    expected[static_cast<size_t>(due)] = 0;  // the pass of the record that filled the budget
    EXPECT_EQ(requests, expected);
    endRecording();
    std::remove(path.c_str());
    std::remove(CaptureIndex::pathFor(path).c_str());
}

// A seek takes the next pass to the record at the offset asked for; a rewind to the start again.
TEST_F(Recording, ASeekReadsOnFromTheRecordAsked) {
    const std::string path = tempPath("seek");
    writeFile(path, concat({numbered(1), numbered(2), numbered(3)}));
    EXPECT_FALSE(recording::seek(0));  // nothing loaded
    ASSERT_TRUE(recording::load(path.c_str()));
    EXPECT_FALSE(recording::seek(-1));
    EXPECT_TRUE(runImage(host));  // record 1
    ASSERT_TRUE(recording::seek(static_cast<int64_t>(numbered(1).size() + numbered(2).size())));
    EXPECT_TRUE(runImage(host));  // record 3
    ASSERT_TRUE(recording::stop());
    EXPECT_TRUE(runImage(host));  // record 1 again
    EXPECT_EQ(host.calls, (std::vector<std::string>{"clip 1,0,8,8", "clip 3,0,8,8", "clip 1,0,8,8"}));
    EXPECT_TRUE(recording::unload());
    std::remove(path.c_str());
}
