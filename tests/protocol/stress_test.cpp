// Eight host threads send key, pointer and privilege messages through one channel while
// the reader thread takes status replies that switch the pointer cipher on and off. The
// controller must see every message whole and each thread's messages in order.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "base/errmsg.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "session/privilege.h"
#include "wire.h"

using namespace remotevideo;
using testing_support::Wire;

TEST(Stress, EightSendersOneChannel) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 150;
    constexpr int kMessages = kThreads * kRounds * 3;
    constexpr int kReplyEvery = 40;  // messages between two status replies
    constexpr int kReplies = kMessages / kReplyEvery;
    auto key = sim::eventCipherKeyFromEnvironment();
    ASSERT_TRUE(key.has_value());

    Wire wire;
    RFBKeyboard keyboard(wire.channel());
    RFBMouse mouse(wire.channel());
    RFBPrivilege privilege(wire.channel(), wire.host, wire.config);

    // The controller: takes every message, and switches the cipher on and off meanwhile.
    std::array<uint32_t, kThreads> nextCount{};
    int bad = 0;
    int enciphered = 0;
    testing_support::Background controller([&] {
        for (int i = 0; i < kMessages && bad == 0; ++i) {
            if (i % kReplyEvery == 0) {
                int reply = i / kReplyEvery;
                auto encrypted = static_cast<uint8_t>(reply % 2);
                wire.serve(reply % 3 == 0 ? sim::keyboardStatusReply(1, 0, encrypted, 1)
                                          : sim::mouseStatusReply(encrypted, 1));
            }
            sim::ReadResult r = sim::readClientMessage(wire.peer, &*key);
            uint32_t thread = 0;
            uint32_t count = 0;
            const sim::ClientMessage& m = r.message;
            if (m.type == sim::kKeyEvent || m.type == sim::kPrivilegeControl) {
                uint32_t v = m.type == sim::kKeyEvent ? m.key : m.code;
                thread = v >> 24;
                count = v & 0xFFFFFF;
            } else if (m.type == sim::kPointerEvent && (!m.enciphered || m.deciphered)) {
                enciphered += m.enciphered ? 1 : 0;
                thread = m.x;
                count = m.y;
            } else {
                ++bad;
                break;
            }
            if (thread >= kThreads || count != nextCount[thread]) {
                ++bad;
                break;
            }
            ++nextCount[thread];
        }
        // Out of step: nothing after this can be trusted. Hanging up ends the others.
        if (bad != 0) wire.link.closeController();
    });
    std::atomic<int> failures{0};
    auto guarded = [&failures](auto body) {
        return [&failures, body] {
            try {
                body();
            } catch (const ErrMsg&) {
                ++failures;
            }
        };
    };

    // The frame pump's side: the only reader of the channel.
    std::thread reader(guarded([&] {
        SocketChannel& c = wire.channel();
        for (int i = 0; i < kReplies; ++i) {
            if (c.readU8() == 53) keyboard.readStatus();
            mouse.readStatus();
        }
    }));

    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back(guarded([&, t] {
            std::array<uint8_t, 64> data;
            data.fill(static_cast<uint8_t>(t));
            uint32_t count = 0;
            for (int round = 0; round < kRounds; ++round) {
                keyboard.sendKeyEvent(static_cast<uint32_t>(t) << 24 | count++, 1);
                mouse.pointerAction({t, static_cast<int32_t>(count++), 0, 0});
                privilege.sendPrivilegeCtrl(static_cast<int32_t>(static_cast<uint32_t>(t) << 24 | count++), data.data());
            }
        }));
    }
    for (auto& s : senders) s.join();
    controller.join();
    reader.join();

    EXPECT_EQ(bad, 0);
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextCount[t], 3u * kRounds) << "thread " << t;
    // Both forms normally occur; how many of each depends on timing.
    RecordProperty("enciphered", enciphered);
}
