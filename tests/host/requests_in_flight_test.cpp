// Update requests in flight through the whole library against the simulated controller over
// loopback, one that answers every request and one that merges those that arrive together.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "host_events_stub.h"
#include "pump_fixture.h"
#include "host/recording.h"
#include "screen/screen.h"
#include "transport/capture_file.h"

using namespace remotevideo;
using namespace testing_support;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;
constexpr int kBlocks = kWidth / 8 * (kHeight / 8);
constexpr int kSceneRate = 200;  // a fast scene keeps the test short

struct Controller {
    const char* name;
    bool merges;
};
void PrintTo(const Controller& c, std::ostream* os) { *os << c.name; }

class InFlight : public ::testing::TestWithParam<Controller> {
protected:
    void SetUp() override {
        sim::SimOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.sceneRate = kSceneRate;
        options.mergeRequests = GetParam().merges;
        controller = std::make_unique<sim::ControllerSim>(options);
        const int port = controller->start();
        ASSERT_GT(port, 0);
        Session& s = session();
        s.resetViewerState();
        ASSERT_TRUE(connectSession(s, port));
        s.hostEvents = &events;
        setUpViewer(SessionUse(), &events, {frame, {}});
    }
    void TearDown() override {
        endRecording();
        tearDownViewer();
        session().hostEvents = nullptr;
        controller->stop();
        session().resetViewerState();
    }
    RFBScreen& screen() { return *session().desktop->screen; }

    // Passes of the frame pump until one has handled a framebuffer update; the blocks it listed.
    size_t nextFrame() {
        host.calls.clear();
        const int32_t before = session().frameCount;
        for (int pass = 0; pass < 20 && session().frameCount == before; ++pass) runImage(host);
        EXPECT_NE(session().frameCount, before) << "no frame";
        mostOutstanding = std::max(mostOutstanding, screen().requestsOutstanding());
        return static_cast<size_t>(std::count_if(host.calls.begin(), host.calls.end(),
                                                 [](const std::string& c) { return c.rfind("clip ", 0) == 0; }));
    }

    std::unique_ptr<sim::ControllerSim> controller;
    HostEventsStub events;
    std::vector<uint8_t> frame = std::vector<uint8_t>(size_t{kWidth} * kHeight * 4);
    Recorder host;
    int mostOutstanding = 0;
};

}  // namespace

// However many requests the session keeps, the controller holds no more than that, and it
// sends no frame the scene's steps do not call for.
TEST_P(InFlight, RequestsAndTrafficStayBounded) {
    for (int setting : {4, 0}) {
        SCOPED_TRACE(setting);
        session().requestsInFlight = setting;
        const auto start = std::chrono::steady_clock::now();
        updateImage(host);
        for (int i = 0; i < 120; ++i) nextFrame();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int bound = setting == 0 ? RequestWindow::kMaxInFlight : setting;
        EXPECT_LE(mostOutstanding, bound);
        // Reconnect for the next setting: the controller's counters are the session's.
        TearDown();
        const sim::SessionCounters c = controller->stats().lastSession;
        EXPECT_LE(c.updateRequests - c.framesSent, bound);
        EXPECT_LE(c.framesSent, seconds * kSceneRate + bound + 2);
        if (GetParam().merges) {
            EXPECT_LE(c.mostQueued, bound);
        }
        SetUp();
        mostOutstanding = 0;
    }
}

// A refresh's whole frame comes after the updates already asked for; a capture begins with
// the answer to its whole request, and its index marks whole exactly the answers to whole
// requests, its start's and the periodic ones', from either controller.
TEST_P(InFlight, RefreshAndCaptureStillGetTheWholeFrame) {
    session().requestsInFlight = 3;
    updateImage(host);
    EXPECT_EQ(nextFrame(), size_t{kBlocks});
    for (int i = 0; i < 10; ++i) nextFrame();
    refresh(host);
    bool whole = false;
    for (int i = 0; i < 5 && !whole; ++i) whole = nextFrame() == size_t{kBlocks};
    EXPECT_TRUE(whole) << "no whole frame within the requests in flight after refresh";

    // ctest runs the two controllers side by side: a file each.
    const std::string path = ::testing::TempDir() + "requests_in_flight_" + GetParam().name + ".rec";
    session().recording.wholeFrameMillis = 40;  // several whole frames among the others
    ASSERT_TRUE(recording::startCapture(path.c_str()));
    for (int i = 0; i < 40; ++i) nextFrame();
    ASSERT_TRUE(recording::stopCapture());
    nextFrame();
    ASSERT_EQ(session().recording.captureState, CaptureState::Idle);
    const std::optional<std::vector<CaptureIndexEntry>> entries =
        CaptureIndex::read(CaptureIndex::pathFor(path), int64_t{1} << 40);
    ASSERT_TRUE(entries.has_value());
    ASSERT_FALSE(entries->empty());
    EXPECT_TRUE(entries->front().fullFrame);
    const auto marks =
        std::count_if(entries->begin(), entries->end(), [](const CaptureIndexEntry& e) { return e.fullFrame; });
    EXPECT_GE(marks, 3);

    // Another viewer on the connection plays the file from each mark: the record there lists
    // every block (an incremental one lists what changed, and shows garbage from a fresh start).
    session().connection->getProtocol()->bindComponents(nullptr, nullptr, nullptr, nullptr);
    session().desktop.reset();
    setUpViewer(SessionUse(), &events, {frame, {}});
    session().requestsInFlight = 1;
    ASSERT_TRUE(recording::load(path.c_str()));
    for (size_t i = 0; i < entries->size(); ++i) {
        if (!(*entries)[i].fullFrame) continue;
        SCOPED_TRACE(i);
        ASSERT_TRUE(recording::seek((*entries)[i].offset));
        EXPECT_EQ(nextFrame(), size_t{kBlocks});
    }
    recording::unload();
    std::remove(path.c_str());
    std::remove(CaptureIndex::pathFor(path).c_str());
}

INSTANTIATE_TEST_SUITE_P(Controllers, InFlight,
                         ::testing::Values(Controller{"AnswersEveryRequest", false}, Controller{"MergesRequests", true}),
                         [](const ::testing::TestParamInfo<Controller>& i) { return std::string(i.param.name); });
