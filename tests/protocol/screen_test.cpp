/*
 * Feeds controller messages to a ViewerEnd and checks the screen state, the host's frame and
 * cursor buffers, the diagnostics and the bytes sent back. Each test queues a message with
 * controllerSends, lets one processMessage call consume it, and then looks at the result; inStep
 * checks that the call stopped at the message's end. The first half covers video updates,
 * undersized frame buffers and the small messages in both directions. The Cursor tests build on
 * the same path: an update sets the cursor mode, a cursor message sets position and shape, and
 * updateCursor composes the two over the frame.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_events_stub.h"
#include "ast_stream.h"
#include "base/byte_order.h"
#include "base/host_events.h"
#include "transport/capture_file.h"
#include "viewer_fixture.h"
#include "diag_capture.h"

using namespace remotevideo;
using testing_support::AstStream;
using testing_support::cursorMessage;
using testing_support::hermonBlock;
using testing_support::updateMessage;
using testing_support::ViewerEnd;

namespace {

// A stream that draws a single flat block. Columns and rows count blocks, which in this default
// sampling are 8 pixels wide and high, so column 1, row 1 covers pixels 8 to 15 both ways.
std::vector<uint8_t> oneBlock(uint8_t column = 0, uint8_t row = 0, uint8_t y = 200) {
    return AstStream().flatBlock(column, row, y).end().payload();
}

// Starts from a fresh ScreenInfo each time, so nothing from an earlier reading can pass for the
// present state.
ScreenInfo infoOf(RFBScreen& screen) {
    ScreenInfo info;
    return screen.getScreenInfo(info);
}

}  // namespace

struct UpdateCase {
    const char* name;
    uint16_t width;
    uint16_t height;
    uint32_t encoding;
    int64_t length;  // announced; the payload sent is that long (or none when <= 0)
    // Decides the expected result of processMessage: 0 when decoded, -1 when the update was only
    // consumed.
    bool decoded;
    // Separate from decoded, because a known encoding makes the decoder even when its payload is
    // empty or too long.
    bool makesDecoder;
    // The header's 16-bit width read as signed: 0xFFC0 is 65472, and 65472 - 65536 gives -64.
    int32_t screenWidth;
};
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class Update : public testing::TestWithParam<UpdateCase> {};

TEST_P(Update, StoresTheHeaderAndStaysInStep) {
    const UpdateCase& c = GetParam();
    ViewerEnd v;
    std::vector<uint8_t> payload;
    if (c.length > 0) {
        payload = oneBlock();
        // Brought to exactly the announced length, so that a viewer reading more or less than
        // announced falls out of step.
        payload.resize(static_cast<size_t>(c.length), 0);
    }
    {
        // The biggest case does not fit the socket buffers: it is sent while the viewer reads.
        testing_support::Background sender(
            [&] { v.controllerSends(updateMessage(c.width, c.height, payload, c.encoding, 0, c.length)); });
        EXPECT_EQ(v.protocol->processMessage(), c.decoded ? 0 : -1);
    }
    const ScreenInfo info = infoOf(*v.screen);
    EXPECT_EQ(info.width, c.screenWidth);
    // The header is stored even when the payload is not decoded, so this holds for the unknown
    // encoding too.
    EXPECT_EQ(info.encoding, static_cast<int32_t>(c.encoding));
    EXPECT_EQ(v.screen->decoder() != nullptr, c.makesDecoder);
    if (v.screen->decoder() != nullptr) {
        // The decoder sees the size without its sign.
        EXPECT_EQ(v.screen->decoder()->videoHeader().width, std::abs(c.screenWidth));
    }
    EXPECT_TRUE(v.inStep());
}

// With a length of zero or below no payload is sent, and waiting for one would block or eat the
// next message. 6291457 is one byte more than 6 MiB: the payload is read off the stream but not
// decoded. Encoding 86 has its 300 bytes consumed as well and leaves the screen without a decoder.
INSTANTIATE_TEST_SUITE_P(
    Screen, Update,
    testing::Values(UpdateCase{"Decoded", 64, 48, 87, 64, true, true, 64},
                    UpdateCase{"ZeroLengthReadsNothingMore", 64, 48, 87, 0, false, true, 64},
                    UpdateCase{"NegativeLengthReadsNothingMore", 64, 48, 87, -5, false, true, 64},
                    UpdateCase{"TopBitWidthIsANegativeScreenWidth", 0xFFC0, 48, 87, 64, true, true, -64},
                    UpdateCase{"Width0x8000ReachesTheDecoderWhole", 0x8000, 48, 87, 64, true, true, -32768},
                    UpdateCase{"UnknownEncodingIsConsumed", 64, 48, 86, 300, false, false, 64},
                    UpdateCase{"MoreThanTheVideoBufferIsConsumed", 64, 48, 87, 6291457, false, true, 64}),
    [](const testing::TestParamInfo<UpdateCase>& i) { return std::string(i.param.name); });

TEST(Screen, AnUpdateNotDecodedListsNoArea) {
    // After a frame that listed its block, an update that is not decoded lists nothing, so
    // that the host does not repaint the last frame's areas again.
    for (int64_t length : {int64_t{0}, int64_t{-5}, int64_t{6291457}}) {
        SCOPED_TRACE(length);
        ViewerEnd v;
        v.controllerSends(updateMessage(64, 48, oneBlock(), 87));
        ASSERT_EQ(v.protocol->processMessage(), 0);
        // The starting point matters: one area is listed, so the empty list below can only come
        // from the second update.
        ASSERT_EQ(infoOf(*v.screen).updates.size(), 1u);
        std::vector<uint8_t> payload(length > 0 ? static_cast<size_t>(length) : 0, 0);
        {
            // Announced as 32x16 rather than 64x48, so the rejected update also differs in size
            // from the frame before it.
            testing_support::Background sender([&] { v.controllerSends(updateMessage(32, 16, payload, 87, 0, length)); });
            EXPECT_EQ(v.protocol->processMessage(), -1);
        }
        EXPECT_EQ(infoOf(*v.screen).updates.size(), 0u);
        EXPECT_TRUE(v.inStep());
    }
}

TEST(Screen, TheFirstDecoderServesEveryLaterEncoding) {
    ViewerEnd v;
    v.controllerSends(updateMessage(64, 48, oneBlock(0, 0, 10), 87));
    ASSERT_EQ(v.protocol->processMessage(), 0);
    RMDecoder* first = v.screen->decoder();
    ASSERT_NE(first, nullptr);
    // Encoding 88 arrives while the decoder made for 87 exists. It is decoded by that same object,
    // so the pointer taken from the first frame stays good.
    v.controllerSends(updateMessage(64, 48, oneBlock(1, 0, 20), 88));
    EXPECT_EQ(v.protocol->processMessage(), 0);
    EXPECT_EQ(v.screen->decoder(), first);
}

TEST(Screen, FramesNeverWritePastTheHostBuffer) {
    // A frame that names more than the host's buffer holds: the bytes around it stay.
    ViewerEnd v(64 * 48 * 4 + 16);
    std::fill(v.frame.begin(), v.frame.end(), 0xEE);
    // Column 200, row 100 is the pixel (1600, 800), which lies inside 1920x1200 but about 6 MB
    // into the frame, while the buffer has 12304 bytes. The second block, at the origin, is drawn
    // after it.
    v.controllerSends(updateMessage(1920, 1200, AstStream().flatBlock(200, 100, 0).flatBlock(0, 0, 0).end().payload()));
    v.protocol->processMessage();
    EXPECT_TRUE(v.inStep());
}

namespace {

// Must match the diagnostic to the last character, newline included. Width and height are those of
// the header, while needed counts the padded rows, so a 60x44 screen is reported as needing 12288
// bytes, the size of 64x48.
std::string tooSmall(int width, int height, size_t needed, size_t holds) {
    return "Frame buffer too small: a " + std::to_string(width) + "x" + std::to_string(height) + " screen needs " +
           std::to_string(needed) + " bytes, the buffer holds " + std::to_string(holds) + "; only what fits is drawn\n";
}

}  // namespace

struct FitCase {
    const char* name;
    uint32_t encoding;
    std::vector<uint8_t> payload;
    uint16_t width;
    uint16_t height;
    size_t needed;  // the codec's rows are padded to its block size
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class Fit : public testing::TestWithParam<FitCase> {};

// A frame the host's buffer cannot hold is drawn only in part: one line says so, however
// many frames of that size come.
TEST_P(Fit, AFrameTooBigForTheBufferIsNamedOnce) {
    const FitCase& c = GetParam();
    // The two sides of the limit: a buffer of exactly the needed size stays silent, one byte less
    // brings the line.
    for (size_t capacity : {c.needed, c.needed - 1}) {
        SCOPED_TRACE(capacity);
        ViewerEnd v(capacity);
        testing_support::DiagCapture diagnostics;
        for (int frame = 0; frame < 3; ++frame) {
            v.controllerSends(updateMessage(c.width, c.height, c.payload, c.encoding));
            // The result is not checked, since only the frame's size matters here and not whether
            // its payload decodes.
            v.protocol->processMessage();
        }
        EXPECT_TRUE(v.inStep());
        EXPECT_EQ(diagnostics.out(), capacity < c.needed ? tooSmall(c.width, c.height, c.needed, capacity) : "");
    }
}

// Sizes are rounded up to the codec's block. With blocks of 8, 60x44 becomes 64x48; with blocks of
// 16, 60x40 becomes 64x48 and 40x20 becomes 48x32, or 6144 bytes. Encoding 89 is not padded: 40x20
// needs just 3200.
INSTANTIATE_TEST_SUITE_P(Screen, Fit,
                         testing::Values(FitCase{"Ast444", 87, oneBlock(), 64, 48, 64 * 48 * 4},
                                         FitCase{"Ast444Padded", 87, oneBlock(), 60, 44, 64 * 48 * 4},
                                         FitCase{"Ast420Padded", 87, AstStream(4, 4, 422).flatBlock(0, 0, 9).end().payload(),
                                                 60, 40, 64 * 48 * 4},
                                         FitCase{"AstJpegPadded", 88, std::vector<uint8_t>(8, 0), 40, 20, 48 * 32 * 4},
                                         FitCase{"Hermon", 89, hermonBlock(), 40, 20, 40 * 20 * 4}),
                         [](const testing::TestParamInfo<FitCase>& i) { return std::string(i.param.name); });

TEST(Screen, EveryNewSizeThatDoesNotFitIsNamedAgain) {
    ViewerEnd v(64 * 48 * 4);
    testing_support::DiagCapture diagnostics;
    // The first 128x64 is reported and its repeat is not. 64x48 fits and ends that run, so the
    // next 128x64 is reported again. 64x80 is a new size that does not fit, reported once for its
    // two frames: three lines in all.
    for (auto [width, height] : {std::pair{128, 64}, {128, 64}, {64, 48}, {128, 64}, {64, 80}, {64, 80}}) {
        v.controllerSends(updateMessage(static_cast<uint16_t>(width), static_cast<uint16_t>(height), oneBlock()));
        v.protocol->processMessage();
    }
    EXPECT_EQ(diagnostics.out(), tooSmall(128, 64, 128 * 64 * 4, 64 * 48 * 4) +
                                     tooSmall(128, 64, 128 * 64 * 4, 64 * 48 * 4) +
                                     tooSmall(64, 80, 64 * 80 * 4, 64 * 48 * 4));
    EXPECT_TRUE(v.inStep());
}

TEST(Screen, SetScreenInfoSendsOnlyAChange) {
    ViewerEnd v;
    ScreenInfo info = infoOf(*v.screen);
    // Setting what is already stored must send nothing.
    v.screen->setScreenInfo(info);
    EXPECT_TRUE(v.viewerSent().empty());
    info.level = 0x1234;
    info.mode = 0x70001;  // truncated to 16 bits on the wire
    v.screen->setScreenInfo(info);
    // Type 50, then level and mode as 16-bit big-endian values; of 0x70001 only 0x0001 remains.
    EXPECT_EQ(v.viewerSent(), (std::vector<uint8_t>{50, 0x12, 0x34, 0x00, 0x01}));
    EXPECT_EQ(infoOf(*v.screen).level, 0x1234);
}

TEST(Screen, SmallClientMessages) {
    ViewerEnd v;
    UpdateRequest r;
    r.incremental = 1;
    v.screen->requestUpdate(r);
    v.screen->sendMessage23();
    v.screen->sendMessage21(0x01020304, 5);
    v.protocol->sendKeepAliveAck(1);
    v.protocol->setScreenUILang(2);
    v.protocol->getScreenUILang();
    // The request leaves its area at the defaults: position 0, 0 and size 0x027F by 0x01DF. After
    // it come 23 with a 1, 21 with two 32-bit values, the acknowledgement 22 with its 1, 61 with
    // the language in 32 bits, and 60 alone. Numbers go out high byte first.
    EXPECT_EQ(v.viewerSent(), (std::vector<uint8_t>{3,  1, 0,  0, 0, 0, 2, 0x7F, 1, 0xDF,  // 639 x 479
                                                    23, 1, 21, 1, 2, 3, 4, 0,    0, 0,    5, 22, 1, 61, 0, 0, 0, 2, 60}));
}

namespace {

// Keeps the languages reported to the host, in order of arrival.
struct LanguageRecorder : testing_support::HostEventsStub {
    std::vector<int32_t> languages;
    void screenUILangConf(int32_t language) override { languages.push_back(language); }
    bool genKeyEvent(int32_t, int32_t) override { return true; }
};

}  // namespace

struct DispatchCase {
    const char* name;
    std::vector<uint8_t> message;
    int32_t result;
};
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class Dispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, ConsumesExactlyItsMessage) {
    ViewerEnd v;
    LanguageRecorder host;
    v.host = &host;
    v.controllerSends(GetParam().message);
    EXPECT_EQ(v.protocol->processMessage(), GetParam().result);
    EXPECT_TRUE(v.inStep());
    // Even the keep-alive request gets no reply from processMessage; the acknowledgement goes out
    // only when sendKeepAliveAck is called.
    EXPECT_TRUE(v.viewerSent().empty());  // nothing is answered on its own
}

// The result is the message's own type. An unknown type takes its single byte and no more, as its
// length cannot be known; 22 has one byte after the type, 55 two, 53 and 60 four.
INSTANTIATE_TEST_SUITE_P(Screen, Dispatch,
                         testing::Values(DispatchCase{"KeepAliveRequest", {22, 7}, 22}, DispatchCase{"UnknownType1", {1}, 1},
                                         DispatchCase{"UnknownType200", {200}, 200},
                                         DispatchCase{"KeyboardStatusReply", {53, 1, 2, 3, 4}, 53},
                                         DispatchCase{"MouseStatusReply", {55, 1, 2}, 55},
                                         DispatchCase{"Language", {60, 0, 0, 1, 2}, 60}),
                         [](const testing::TestParamInfo<DispatchCase>& i) { return std::string(i.param.name); });

TEST(Screen, LanguageReachesTheHost) {
    ViewerEnd v;
    LanguageRecorder host;
    v.host = &host;
    v.controllerSends({60, 0, 0, 1, 2});
    v.protocol->processMessage();
    // The four bytes are read high byte first: 1 * 256 + 2 = 258.
    EXPECT_EQ(host.languages, std::vector<int32_t>{258});
}

TEST(Screen, CaptureTeeTakesExactlyTheUpdate) {
    ViewerEnd v;
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    const auto writer = CaptureWriter::adopt(capture, "the capture");
    v.protocol->setCapture(writer.get());
    v.protocol->setCaptureFlags(1);
    const std::vector<uint8_t> update = updateMessage(64, 48, oneBlock());
    // The update is placed between two other messages, so the capture shows both that they are
    // left out and that it starts and ends at the right byte.
    v.controllerSends({22, 7});
    v.controllerSends(update);
    v.controllerSends(cursorMessage(1, 2, 3, 4));
    EXPECT_EQ(v.protocol->processMessage(), 22);
    EXPECT_EQ(v.protocol->processMessage(), 0);
    EXPECT_EQ(v.protocol->processMessage(), 4);
    // The same FILE was written to, and C wants a flush or a reposition before it is read.
    std::fflush(capture);
    std::rewind(capture);
    // Ten bytes more than expected, so that anything captured beyond the update would be read and
    // fail the comparison.
    std::vector<uint8_t> stored(update.size() + 10);
    stored.resize(std::fread(stored.data(), 1, stored.size(), capture));
    EXPECT_EQ(stored, update);
}

// Cursor composition: the shape, the mode and the host's cursor buffer.
class Cursor : public testing::Test {
protected:
    // Colours start at the second byte of each four-byte pixel, which is why the offsets run from
    // 1 to 3.
    void SetUp() override {
        // A known picture under the cursor: every pixel 0x10, 0x20, 0x30 (blue, green, red).
        for (size_t i = 0; i < v.frame.size(); i += 4) {
            v.frame[i + 1] = 0x10;
            v.frame[i + 2] = 0x20;
            v.frame[i + 3] = 0x30;
        }
    }
    void update(uint32_t cursorMode, uint16_t width = 64, uint16_t height = 48) {
        // A frame that draws nothing keeps the picture above.
        v.controllerSends(updateMessage(width, height, AstStream().end().payload(), 87, cursorMode));
        ASSERT_EQ(v.protocol->processMessage(), 0);
    }
    // The cursor buffer opens with five 32-bit fields, 20 bytes, followed by four bytes a pixel.
    // Field 0 follows the cursor mode, 1 is the x position, 3 the width and 4 the height.
    uint32_t headerField(int i) const { return loadBE32(&v.cursor[4 * i]); }

    ViewerEnd v;
};

TEST_F(Cursor, ModeOneAsksForTheCursorAfterTheNextRequest) {
    update(1);
    EXPECT_EQ(v.screen->updateCursor(), nullptr);  // no shape since the mode turned on
    v.screen->requestUpdate(UpdateRequest{});
    const std::vector<uint8_t> sent = v.viewerSent();
    // Ten bytes of update request, then the one-byte cursor request 25. viewerSent returns what
    // came since its last call, so the second request below is counted alone.
    ASSERT_EQ(sent.size(), 11u);
    EXPECT_EQ(sent[0], 3);
    EXPECT_EQ(sent[10], 25);
    v.screen->requestUpdate(UpdateRequest{});
    EXPECT_EQ(v.viewerSent().size(), 10u);  // once only

    const std::vector<uint16_t> shape(16, 0x0FFF);
    v.controllerSends(cursorMessage(2, 3, 4, 4, &shape));
    EXPECT_EQ(v.protocol->processMessage(), 4);
    EXPECT_EQ(v.viewerSent(), std::vector<uint8_t>{25});  // every cursor message in mode 1
    ASSERT_EQ(v.screen->updateCursor(), v.cursor.data());
    EXPECT_EQ(headerField(0), 1u);
    EXPECT_EQ(headerField(1), 2u);
    EXPECT_EQ(headerField(3), 4u);
    // Byte 20 + 1 is the blue of the first pixel. Shape colours have four bits, and 0xF comes out
    // as 0xF0.
    EXPECT_EQ(v.cursor[20 + 1], 0xF0);
}

TEST_F(Cursor, ModeZeroWritesOnlyTheHeader) {
    const std::vector<uint16_t> shape(16, 0x0FFF);
    v.controllerSends(cursorMessage(2, 3, 4, 4, &shape));
    v.protocol->processMessage();
    update(0);
    // Filled after the messages and before the call, so that any byte other than 0xAB was written
    // by updateCursor.
    std::fill(v.cursor.begin(), v.cursor.end(), 0xAB);
    ASSERT_EQ(v.screen->updateCursor(), v.cursor.data());
    EXPECT_EQ(headerField(0), 0u);
    EXPECT_EQ(headerField(4), 4u);
    EXPECT_EQ(v.cursor[20], 0xAB);
}

TEST_F(Cursor, BackgroundIsTheFrameUnderTheCursorAtTheCodecStride) {
    // 60 is not a multiple of the block size: rows of the frame buffer are 64 pixels apart.
    const std::vector<uint16_t> transparent(4, 0x8000);
    update(1, 60, 48);
    v.frame[(10 * 64 + 58) * 4 + 2] = 0x99;  // green of the pixel at (58, 10)
    v.controllerSends(cursorMessage(57, 10, 2, 2, &transparent));
    v.protocol->processMessage();
    ASSERT_NE(v.screen->updateCursor(), nullptr);
    // The cursor starts at x = 57, so its second pixel shows (58, 10), pixel 10 * 64 + 58 = 698 of
    // the buffer. With rows taken as 60 apart it would be pixel 658, whose green is still 0x20.
    EXPECT_EQ(v.cursor[20 + 4 + 2], 0x99);
    EXPECT_EQ(v.cursor[20 + 1], 0x10);
}

TEST_F(Cursor, PartlyOffScreenComposesOverBlack) {
    const std::vector<uint16_t> transparent(16 * 16, 0x8000);
    update(1);
    // At x = 62 on a screen 64 wide, two of the sixteen columns are still visible.
    v.controllerSends(cursorMessage(62, 0, 16, 16, &transparent));
    v.protocol->processMessage();
    ASSERT_NE(v.screen->updateCursor(), nullptr);
    // Every pixel has to be black, those two columns included: a cursor that crosses the edge
    // takes no background from the frame at all.
    for (size_t i = 20; i < 20 + 16 * 16 * 4; i += 4) ASSERT_EQ(v.cursor[i + 1] | v.cursor[i + 2] | v.cursor[i + 3], 0);
}

// The cursor is composed again only when what it shows may have changed: a frame that
// drew elsewhere leaves the host's cursor buffer as it was.
TEST_F(Cursor, ComposedAgainOnlyForAMoveOrAFrameUnderIt) {
    const std::vector<uint16_t> transparent(16, 0x8000);
    update(1);
    v.controllerSends(cursorMessage(10, 10, 4, 4, &transparent));
    v.protocol->processMessage();
    // Overwrites the pixels but spares the 20-byte header, then tells from the first pixel's blue
    // whether they were written again. This works as long as that blue is not itself 0xAB.
    // updateCursor returns the buffer in either case, so its result alone would not show the
    // difference.
    auto composedAfresh = [&] {
        std::fill(v.cursor.begin() + 20, v.cursor.end(), 0xAB);
        EXPECT_EQ(v.screen->updateCursor(), v.cursor.data());
        return v.cursor[21] != 0xAB;
    };
    EXPECT_TRUE(composedAfresh());
    EXPECT_FALSE(composedAfresh());
    struct Step {
        const char* what;
        std::vector<uint8_t> message;
        bool composes;
    };
    // The cursor covers pixels 10 to 13 both ways. Block (1, 1) spans 8 to 15 and touches it;
    // block (2, 1) starts at x = 16 and block (4, 4) at 32, so they do not. The steps build on
    // each other: the new shape comes at (12, 10), where the move left the cursor, so the shape is
    // its only change.
    const Step steps[] = {
        {"a block away from the cursor", updateMessage(64, 48, oneBlock(4, 4), 87, 1), false},
        {"the block under its top left corner", updateMessage(64, 48, oneBlock(1, 1), 87, 1), true},
        {"the block beside it", updateMessage(64, 48, oneBlock(2, 1), 87, 1), false},
        {"the same position again", cursorMessage(10, 10, 4, 4), false},
        {"a move", cursorMessage(12, 10, 4, 4), true},
        {"a new shape in place", cursorMessage(12, 10, 4, 4, &transparent), true},
        {"a frame of another size", updateMessage(56, 48, AstStream().end().payload(), 87, 1), true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        composedAfresh();  // whatever was due before
        v.controllerSends(step.message);
        v.protocol->processMessage();
        EXPECT_EQ(composedAfresh(), step.composes);
    }
}

TEST_F(Cursor, OversizedShapesAreConsumedAndNeverComposed) {
    update(1);
    const std::vector<uint16_t> big(65 * 64, 0x0FFF);  // 4160 pixels: more than the shape buffer
    v.controllerSends(cursorMessage(0, 0, 65, 64, &big));
    v.protocol->processMessage();
    // The shape is refused, but its 4160 pixels must still be read off the stream.
    EXPECT_TRUE(v.inStep());
    EXPECT_EQ(v.screen->updateCursor(), nullptr);

    // A good shape, then a message without one that enlarges the cursor past it.
    const std::vector<uint16_t> small(16, 0x0FFF);
    v.controllerSends(cursorMessage(0, 0, 4, 4, &small));
    v.protocol->processMessage();
    EXPECT_NE(v.screen->updateCursor(), nullptr);
    // No shape comes with this message, so 64x64 would need 4096 pixels where only 16 were stored.
    // Composing it would read past the shape received.
    v.controllerSends(cursorMessage(0, 0, 64, 64));
    v.protocol->processMessage();
    EXPECT_EQ(v.screen->updateCursor(), nullptr);
}

TEST_F(Cursor, ACursorBufferTooSmallIsNotWritten) {
    // Needs a ViewerEnd of its own for the smaller cursor buffer: header and 4x4 pixels take 20 +
    // 64 = 84 bytes, and this one has 83.
    ViewerEnd small(64 * 48 * 4, 20 + 4 * 4 * 4 - 1);
    small.controllerSends(updateMessage(64, 48, AstStream().end().payload(), 87, 1));
    small.protocol->processMessage();
    const std::vector<uint16_t> shape(16, 0x0FFF);
    small.controllerSends(cursorMessage(0, 0, 4, 4, &shape));
    small.protocol->processMessage();
    std::fill(small.cursor.begin(), small.cursor.end(), 0xAB);
    EXPECT_EQ(small.screen->updateCursor(), nullptr);
    // Not even the header may be written: the size is checked before the first byte goes out.
    EXPECT_EQ(small.cursor[0], 0xAB);
}
