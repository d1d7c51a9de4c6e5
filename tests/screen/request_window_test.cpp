// The requests-in-flight window against a modelled link: requests reach the controller half
// a round trip after they leave, the controller answers them in order at its scene's pace,
// and each update reaches the viewer half a round trip later.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>

#include "screen/request_window.h"

using namespace remotevideo;
using Clock = RequestWindow::Clock;
using std::chrono::microseconds;

namespace {

struct LinkRun {
    double fps = 0;  // over the last three seconds
    int mostOutstanding = 0;
    int finalTarget = 0;
    double worstWaitMs = 0;  // the longest a request waited at the controller, last three seconds
};

// Ten seconds of a controller at 60 frames a second (a frame a step, no frame without a
// request) behind a link of the given round trip.
LinkRun run(int setting, int rttMillis, bool emptyUpdates = false) {
    RequestWindow window;
    window.setSetting(setting);
    const Clock::time_point start{};
    const microseconds half(rttMillis * 500), step(16667);
    std::deque<Clock::time_point> atController;  // arrival times of requests, oldest first
    std::deque<Clock::time_point> updatesOnTheWay;
    std::deque<Clock::time_point> sent;  // of the requests not yet answered
    int outstanding = 0;
    LinkRun result;
    auto send = [&](Clock::time_point now, int n) {
        for (int i = 0; i < n; ++i) {
            atController.push_back(now + half);
            sent.push_back(now);
        }
        outstanding += n;
        result.mostOutstanding = std::max(result.mostOutstanding, outstanding);
    };
    send(start, 1);  // the host's updateImage
    Clock::time_point tick = start;
    int late = 0;
    const Clock::time_point lastSeconds = start + std::chrono::seconds(7), end = start + std::chrono::seconds(10);
    while (tick < end) {
        tick += step;
        // The first request, a whole one, is answered at once; then the controller answers the
        // oldest request that has arrived by each step.
        if (tick == start + step) {
            atController.pop_front();
            updatesOnTheWay.push_back(start + 2 * half);
        } else if (!atController.empty() && atController.front() <= tick) {
            if (tick >= lastSeconds)
                result.worstWaitMs = std::max(
                    result.worstWaitMs, std::chrono::duration<double, std::milli>(tick - atController.front()).count());
            atController.pop_front();
            updatesOnTheWay.push_back(tick + half);
        }
        while (!updatesOnTheWay.empty() && updatesOnTheWay.front() <= tick + step) {
            const Clock::time_point arrival = updatesOnTheWay.front();
            updatesOnTheWay.pop_front();
            --outstanding;
            window.noteAnswer(arrival - sent.front());
            sent.pop_front();
            if (arrival >= lastSeconds) ++late;
            send(arrival, window.requestsDue(outstanding, emptyUpdates));
        }
    }
    result.fps = late / 3.0;
    result.finalTarget = window.target();
    return result;
}

}  // namespace

TEST(RequestWindow, OneRequestIsTheRoundTripRhythm) {
    const LinkRun r = run(1, 100);
    EXPECT_EQ(r.mostOutstanding, 1);
    EXPECT_LT(r.fps, 11.0);  // a frame a round trip and a step
}

// Sized by the library, the window keeps the controller's rate over every link up to 100 ms,
// without queueing more at the controller than a frame or two.
TEST(RequestWindow, SizedKeepsTheFrameRateWithoutQueueing) {
    for (int rtt : {0, 20, 50, 100}) {
        SCOPED_TRACE(rtt);
        const LinkRun r = run(RequestWindow::kSized, rtt);
        EXPECT_GE(r.fps, 0.9 * 60);
        EXPECT_LE(r.finalTarget, static_cast<int>(std::ceil(rtt * 0.06)) + 2);
        EXPECT_LE(r.worstWaitMs, 2 * 16.7 + 1);
    }
}

TEST(RequestWindow, AFixedCountIsKeptAndNeverPassed) {
    for (int count : {2, 4, RequestWindow::kMaxInFlight}) {
        SCOPED_TRACE(count);
        const LinkRun r = run(count, 100);
        EXPECT_EQ(r.mostOutstanding, count);
        EXPECT_EQ(r.finalTarget, count);
    }
    EXPECT_EQ(run(1000, 0).mostOutstanding, RequestWindow::kMaxInFlight);
    EXPECT_EQ(run(-3, 100).mostOutstanding, 1);
}

// A controller that answers at once with nothing changed gets one request a round trip, not
// one for each request the window would hold.
TEST(RequestWindow, EmptyUpdatesShrinkItToOneRequest) {
    for (int setting : {RequestWindow::kSized, 4}) {
        SCOPED_TRACE(setting);
        RequestWindow window;
        window.setSetting(setting);
        int outstanding = 1;
        for (int i = 0; i < 20; ++i) {
            --outstanding;
            outstanding += window.requestsDue(outstanding, false);
        }
        EXPECT_LE(outstanding, setting == 4 ? 4 : RequestWindow::kMaxInFlight);
        for (int i = 0; i < 40; ++i) {
            --outstanding;
            outstanding += window.requestsDue(outstanding, true);
            ASSERT_GE(outstanding, 1) << "the stream stopped";
        }
        EXPECT_EQ(outstanding, 1);
    }
}
