#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/char_bytes.h"
#include "base/errmsg.h"
#include "peer_stream.h"
#include "scripted_peer.h"
#include "transport/socket_channel.h"

using namespace remotevideo;
using testing_support::Background;
using testing_support::Link;

TEST(SocketChannel, AppendsInNetworkOrderAndFlushesOnce) {
    Link link;
    {
        SocketChannel::Message m(*link.channel);
        link.channel->writeU8(3);
        link.channel->writeU16(0x0102);
        link.channel->writeU32(0xA0B0C0D0);
        const uint8_t block[3] = {7, 8, 9};
        link.channel->writeBytes(block);
        EXPECT_TRUE(testing_support::drain(link.controller, 20).empty()) << "nothing leaves before the flush";
        link.channel->flush();
    }
    EXPECT_EQ(testing_support::drain(link.controller, 100),
              (std::vector<uint8_t>{3, 1, 2, 0xA0, 0xB0, 0xC0, 0xD0, 7, 8, 9}));
}

TEST(SocketChannel, EmptyFlushSendsNothing) {
    Link link;
    {
        SocketChannel::Message m(*link.channel);
        link.channel->flush();
    }
    EXPECT_TRUE(testing_support::drain(link.controller, 50).empty());
}

TEST(SocketChannel, BlockThatDoesNotFitSendsPendingBytesFirst) {
    Link link;
    std::vector<uint8_t> first(1500), block(64);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(200 + i);
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), block.begin(), block.end());
    std::vector<uint8_t> got(expected.size());
    {
        SocketChannel::Message m(*link.channel);
        link.channel->writeBytes(first);
        link.channel->writeBytes(block);
        // Both are on the wire already, before any flush.
        sim::PeerStream(link.controller).readExact(got);
        link.channel->flush();
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(testing_support::drain(link.controller, 20).empty()) << "the flush had nothing left to send";
}

TEST(SocketChannel, ConcurrentSendersNeverInterleave) {
    Link link;
    constexpr int kThreads = 4;
    constexpr int kMessages = 300;
    // Message: thread id, sequence number, length, then length bytes of (id + seq).
    // Some are longer than the output buffer and leave in several writes.
    auto length = [](int id, int seq) { return static_cast<uint16_t>((seq * 131 + id * 17) % 2200); };

    std::map<int, int> nextSeq;
    bool ok = true;
    Background reader([&] {
        sim::PeerStream peer(link.controller);
        for (int n = 0; n < kThreads * kMessages && ok; ++n) {
            int id = peer.readU8();
            int seq = static_cast<int>(peer.readU32());
            uint16_t len = peer.readU16();
            std::vector<uint8_t> body(len);
            peer.readExact(body);
            bool good = id < kThreads && seq == nextSeq[id] && len == length(id, seq);
            for (uint8_t b : body) good = good && b == static_cast<uint8_t>(id + seq);
            if (!good) ok = false;
            ++nextSeq[id];
        }
    });
    std::vector<std::thread> senders;
    for (int id = 0; id < kThreads; ++id) {
        senders.emplace_back([&, id] {
            for (int seq = 0; seq < kMessages; ++seq) {
                std::vector<uint8_t> body(length(id, seq), static_cast<uint8_t>(id + seq));
                SocketChannel::Message m(*link.channel);
                link.channel->writeU8(static_cast<uint8_t>(id));
                link.channel->writeU32(static_cast<uint32_t>(seq));
                link.channel->writeU16(static_cast<uint16_t>(body.size()));
                link.channel->writeBytes(body);
                link.channel->flush();
            }
        });
    }
    for (auto& t : senders) t.join();
    reader.join();
    EXPECT_TRUE(ok);
    for (int id = 0; id < kThreads; ++id) EXPECT_EQ(nextSeq[id], kMessages);
}

TEST(SocketChannel, FailedSendLeavesNothingPendingForTheNextSender) {
    Link link;
    link.closeController();
    std::vector<uint8_t> big(2000, 1);
    try {
        SocketChannel::Message m(*link.channel);
        link.channel->writeU8(1);
        link.channel->writeBytes(big);
        FAIL() << "send to a closed peer did not throw";
    } catch (const ErrMsg& e) {
        EXPECT_EQ(e.code, -1);
    }
    // The buffer was emptied when the message ended: an empty flush must not try to send.
    SocketChannel::Message m(*link.channel);
    EXPECT_NO_THROW(link.channel->flush());
}

TEST(SocketChannel, ItsOutputBufferIsWipedWhenItGoes) {
    const std::string secret = "a message worth wiping";
    alignas(SocketChannel) unsigned char storage[sizeof(SocketChannel)];
    auto* channel = new (storage) SocketChannel("127.0.0.1", 1);  // never connected: nothing is sent
    {
        SocketChannel::Message m(*channel);
        channel->writeBytes(charBytes(secret.data(), secret.size()));
    }
    channel->~SocketChannel();
    // The memory it leaves behind holds none of what was staged in it.
    EXPECT_EQ(std::search(storage, storage + sizeof storage, secret.begin(), secret.end()), storage + sizeof storage);
}
