/*
 * Drives the frame pump through the Pump fixture: a test queues controller messages or opens a
 * playback file, calls runImage or updateImage, then checks both directions. What reaches the host
 * is collected in host.calls as strings in call order, so a comparison also fixes the order. What
 * goes back to the controller is read with requests(), one number per request, 0 for a full one
 * and 1 for an incremental one, counted since the previous look. Session state is shared through
 * session(), and some tests set its fields directly to put the pump into a given state.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pump_fixture.h"
#include "diag_capture.h"

using namespace remotevideo;
using namespace testing_support;

TEST_F(Pump, FirstFrameOf640x480IsANewResolution) {
    // The resolution has to come before the clips, and the clips keep the order of the message:
    // {3,5} comes first although {0,0} lies above it. Positions pass through unscaled, so block
    // {3,5} gives clip 3,5,8,8.
    controllerSends(updateMessage(640, 480, blocks({{3, 5}, {0, 0}, {7, 1}})));
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"resolution 640x480", "clip 3,5,8,8", "clip 0,0,8,8", "clip 7,1,8,8"}));
    EXPECT_EQ(session().platformVersion, 87);
    EXPECT_EQ(session().frameCount, 1);
    EXPECT_EQ(requests(), std::vector<int>{0});
    // The same size again: no new resolution, and the request is incremental.
    host.calls.clear();
    controllerSends(updateMessage(640, 480, blocks({{1, 1}})));
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(host.calls, std::vector<std::string>{"clip 1,1,8,8"});
    EXPECT_EQ(requests(), std::vector<int>{1});
}

// This size is taken as the one already in place, so no resolution call is made. platformVersion
// also stays 0, where the 640x480 frame above set it to 87.
TEST_F(Pump, AFirstFrameOf639x479IsNoChange) {
    controllerSends(updateMessage(639, 479, blocks({})));
    EXPECT_TRUE(runImage(host));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(session().platformVersion, 0);
}

// Such messages are consumed, but runImage returns false, and neither the frame count nor the
// requests move.
TEST_F(Pump, OtherMessagesHaveNoFollowUp) {
    controllerSends(cursorMessage(1, 2, 3, 4));
    EXPECT_FALSE(runImage(host));
    controllerSends({22, 0});
    EXPECT_FALSE(runImage(host));
    EXPECT_EQ(session().frameCount, 0);
    EXPECT_TRUE(requests().empty());
}

TEST_F(Pump, AFailedDecodeIsStillCountedAndAnswered) {
    // The update has no block data to decode. The resolution has already been reported by then,
    // and the request must still go out, or the controller would be left without one to answer.
    controllerSends(updateMessage(640, 480, {}, 87, 0, 0));
    EXPECT_FALSE(runImage(host));
    EXPECT_EQ(session().frameCount, 1);
    EXPECT_EQ(requests(), std::vector<int>{0});
    EXPECT_EQ(host.calls, std::vector<std::string>{"resolution 640x480"});
}

TEST_F(Pump, AThrowingClipCallbackEndsTheClipsButNotTheFrame) {
    // The recorder notes the clip before it throws, so the first block is listed and the second,
    // {1,0}, is not. The exception must not escape runImage or cost the follow-up request.
    host.throwAtClip = true;
    controllerSends(updateMessage(639, 479, blocks({{0, 0}, {1, 0}})));
    EXPECT_TRUE(runImage(host));
    EXPECT_EQ(host.calls, std::vector<std::string>{"clip 0,0,8,8"});
    EXPECT_EQ(requests(), std::vector<int>{0});
}

// A host that takes a frame's changed areas in one call.
struct ListRecorder : Recorder {
    // Returning true makes the pump hand over the areas through addClipBoundsList instead of one
    // clip call per block.
    bool takesClipList() const override { return true; }
    bool addClipBoundsList(std::span<const UpdateRect> rects) override {
        std::string line = "list";
        for (const UpdateRect& r : rects) {
            line += " " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," +
                    std::to_string(r.h);
        }
        calls.push_back(line);
        return true;
    }
};

TEST_F(Pump, AHostThatTakesListsGetsEachFramesAreasInOneCall) {
    ListRecorder lists;
    controllerSends(updateMessage(640, 480, blocks({{3, 5}, {0, 0}, {7, 1}})));
    EXPECT_TRUE(runImage(lists));
    EXPECT_EQ(lists.calls, (std::vector<std::string>{"resolution 640x480", "list 3,5,8,8 0,0,8,8 7,1,8,8"}));
    // A frame that changed nothing makes no call.
    lists.calls.clear();
    controllerSends(updateMessage(640, 480, blocks({})));
    EXPECT_TRUE(runImage(lists));
    EXPECT_TRUE(lists.calls.empty());
    EXPECT_EQ(requests(), (std::vector<int>{0, 1}));
}

// Calls the base implementation directly. It returns true once each rectangle has been passed on,
// and false at the first throw, leaving the remaining rectangles unreported.
TEST_F(Pump, TheDefaultListCallIsOneClipEachUntilTheHostThrows) {
    const UpdateRect rects[] = {{1, 2, 8, 8}, {3, 4, 16, 16}};
    EXPECT_TRUE(host.addClipBoundsList(rects));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"clip 1,2,8,8", "clip 3,4,16,16"}));
    host.calls.clear();
    host.throwAtClip = true;
    EXPECT_FALSE(host.addClipBoundsList(rects));
    EXPECT_EQ(host.calls, std::vector<std::string>{"clip 1,2,8,8"});
}

// Neither refresh nor changeScreenInfo sends a request itself: the five numbers belong to the five
// updateImage calls. The full request is a one-time effect, as the closing 1 shows.
TEST_F(Pump, RefreshAndChangeScreenInfoMakeTheNextRequestFull) {
    updateImage(host);
    updateImage(host);
    refresh(host);
    updateImage(host);
    // Level and mode as the screen has them: nothing goes to the controller for them.
    changeScreenInfo(host, 0, 0);
    updateImage(host);
    updateImage(host);
    EXPECT_EQ(requests(), (std::vector<int>{0, 1, 0, 0, 1}));
}

TEST_F(Pump, FrameCounter) {
    controllerSends(updateMessage(639, 479, blocks({})));
    controllerSends(updateMessage(639, 479, blocks({})));
    // Both updates are still unread here, so the count of 2 comes from the passes below, starting
    // at the value set last.
    session().frameCount = 5;
    session().frameCount = 0;  // as resetFPS
    runImage(host);
    runImage(host);
    EXPECT_EQ(session().frameCount, 2);
}

TEST_F(Pump, PlaybackSendsNoRequestAndStartsNoCapture) {
    // Also with requests in flight, leaving after the update or at its header.
    for (const auto& [inFlight, atHeader] : {std::pair{1, false}, std::pair{4, false}, std::pair{4, true}}) {
        SCOPED_TRACE(inFlight);
        session().requestsInFlight = inFlight;
        session().requestsAtHeader = atHeader;
        const std::vector<uint8_t> update = updateMessage(639, 479, blocks({{0, 0}}));
        std::FILE* recording = std::tmpfile();
        std::fwrite(update.data(), 1, update.size(), recording);
        std::rewind(recording);
        // The session owns the file from here on, so the test must not close it itself.
        session().recording.playbackFile.reset(recording);
        session().recording.playbackLoaded = 1;
        // A capture is left pending on purpose: if playback started it, the state would no longer
        // be StartRequested after the pass.
        session().recording.captureState = CaptureState::StartRequested;
        EXPECT_TRUE(runImage(host));
        EXPECT_EQ(session().recording.captureState, CaptureState::StartRequested);
        EXPECT_TRUE(requests().empty());
        // Rewind: the same update is played again.
        session().recording.playbackState = PlaybackState::RewindRequested;
        EXPECT_TRUE(runImage(host));
        EXPECT_EQ(session().recording.playbackState, PlaybackState::Playing);
        EXPECT_TRUE(requests().empty());
        // The session outlives the loop body, so playback and capture are switched off again
        // before the next pair is tried.
        session().recording.playbackLoaded = 0;
        session().recording.playbackFile.reset();  // closes the file
        session().recording.captureState = CaptureState::Idle;
    }
}

TEST_F(Pump, ATimeOutReachesTheErrorHandler) {
    auto* protocol = session().connection->getProtocol();
    // Nothing is sent in this test, so the read can only end by running out of time; 50 ms keeps
    // that wait short.
    protocol->channel()->socket().setWaitMillis(50);
    testing_support::DiagCapture diagnostics;
    EXPECT_FALSE(runImage(host));
    const std::string out = diagnostics.out();
    EXPECT_EQ(host.calls, std::vector<std::string>{"error -2"});
    // Only the start of the line is compared, because the reason text after it is left open.
    EXPECT_EQ(out.rfind("[runImage()] Error Code: -2\tReason: ", 0), 0u) << out;
}

// 0x8000 read as a signed 16-bit number is -32768, which is what the host is told, while the row
// stride must come from the unsigned 32768: 32768 * 4 = 131072 bytes.
TEST_F(Pump, AWidthOf0x8000IsDrawnAtTheStrideItReports) {
    controllerSends(updateMessage(0x8000, 16, hermonBlock(), 89));
    EXPECT_TRUE(runImage(host));
    // The screen keeps the sign of the wire field; the decoder draws 32768 pixels a row.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"resolution -32768x16", "clip 0,0,16,16"}));
    const int32_t stride = session().desktop->screen->decoder()->rowStride();
    EXPECT_EQ(stride, 32768 * 4);
    // The block's second row lies one reported stride below its first.
    ASSERT_GT(frame.size(), size_t{131072} + 4);
    EXPECT_EQ(frame[static_cast<size_t>(stride) + 1], 0xC0);
    EXPECT_EQ(frame[static_cast<size_t>(stride) + 3], 0xC0);
}
