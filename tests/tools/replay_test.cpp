/*
 * Checks the replay tool from outside, by running it as a process on small recordings, and the
 * record reader and capture writer beneath it by direct calls. Most tests follow one path:
 * simulator frames become update messages, the messages are written back to back as a recording,
 * the tool reads that, and its exit status, text and files are compared. Pictures are judged
 * against the frame buffer the library produces when the same messages arrive over a live link, so
 * the expected pixels are computed, not stored. Records after the first hold changed blocks, so
 * they have to be decoded in order from record 0.
 */
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ast2100_encoder.h"
#include "ast_stream.h"
#include "picture.h"
#include "protocol/protocol.h"
#include "record_reader.h"
#include "run_tool.h"
#include "scene.h"
#include "screen/screen.h"
#include "transport/capture_file.h"
#include "transport/socket_channel.h"
#include "viewer_fixture.h"

using namespace testing_support;

namespace {

// The replay tool with these arguments; both its outputs in one, the errors last.
ToolRun replay(const std::string& arguments) {
    // The arguments are pasted into one command line without quoting, so a path that contains a
    // space would fall apart into two arguments.
    ToolRun r = runTool(std::string(RV_REPLAY_TOOL) + " " + arguments);
    // A test can then search r.out for a message without knowing which stream carried it. Tests
    // that care which stream it was call runTool directly or look at r.err, which is left as it
    // was.
    r.out += r.err;
    return r;
}

// Three frames of the simulator's scene at 160x120: a whole one, then changed blocks.
std::vector<std::vector<uint8_t>> sessionRecords() {
    // Scene and encoder are made anew for each call and nothing here depends on the clock, so two
    // calls are expected to give the same records. One test relies on that: it records one call's
    // result and compares with another's.
    sim::Scene scene(160, 120);
    sim::Ast2100Encoder encoder;
    sim::EncoderSettings settings;
    std::vector<std::vector<uint8_t>> records;
    for (int i = 0; i < 3; ++i) {
        scene.render(static_cast<uint64_t>(i) * 5);
        const sim::PictureView view{scene.pixels(), scene.width(), scene.height(), static_cast<size_t>(scene.stride())};
        // The first pass encodes a whole frame, and the same encoder then goes on to the changes.
        // A new encoder in each pass would have no earlier frame to tell changes from.
        records.push_back(
            updateMessage(160, 120, i == 0 ? encoder.encodeFrame(view, settings) : encoder.encodeChanges(view, settings)));
    }
    return records;
}

// Writes the records one after another and leaves the last one short by cutLast bytes. cutLast
// must not exceed that record's size, because the unsigned subtraction would wrap to a huge
// length. An empty list gives an empty file.
void writeFile(const std::string& path, const std::vector<std::vector<uint8_t>>& records, size_t cutLast = 0) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < records.size(); ++i) {
        size_t n = records[i].size();
        if (i + 1 == records.size()) n -= cutLast;
        // Nothing separates the records, so a record's offset is the sum of the sizes before it.
        // The tests use that sum when they look for offsets in the tool's output.
        out.write(reinterpret_cast<const char*>(records[i].data()), static_cast<std::streamsize>(n));
    }
}

// The frame buffer after the library read these records from a live link.
std::vector<uint8_t> liveDecode(const std::vector<std::vector<uint8_t>>& records) {
    // Four bytes a pixel: 160 x 120 x 4 is 76800 bytes.
    ViewerEnd v(size_t{160} * 120 * 4);
    for (const auto& r : records) {
        // One message is sent and one is processed, in step, so nothing is left unread when the
        // frame is returned. The expected result 0 is the type of a framebuffer update; the cursor
        // message further down gives 4. The check is an EXPECT because gtest's ASSERT macros
        // cannot be used in a function that returns a value.
        v.controllerSends(r);
        EXPECT_EQ(v.protocol->processMessage(), 0);
    }
    return v.frame;
}

// The picture's colours equal the frame buffer's (byte 0 is no part of a pixel).
void expectSamePixels(const sim::Picture& picture, const std::vector<uint8_t>& frame) {
    // The size is checked before the pixels because the loop runs over the frame buffer's length
    // and would index past the end of a smaller picture. A failed ASSERT leaves this helper alone;
    // the calling test goes on.
    ASSERT_EQ(picture.width, 160);
    ASSERT_EQ(picture.height, 120);
    // One step is one pixel of four bytes, with the same layout on both sides. The message divides
    // by 4 to give the pixel's number: a mismatch at i = 640 is pixel 160, the first of the second
    // row.
    for (size_t i = 0; i < frame.size(); i += 4) {
        ASSERT_EQ(picture.pixels[i + 1], frame[i + 1]) << "pixel " << i / 4;
        ASSERT_EQ(picture.pixels[i + 2], frame[i + 2]) << "pixel " << i / 4;
        ASSERT_EQ(picture.pixels[i + 3], frame[i + 3]) << "pixel " << i / 4;
    }
}

}  // namespace

// A picture is written for each record, with %d replaced by the record's number.
TEST(ReplayTool, ListsAndPaintsARecordedSession) {
    const auto records = sessionRecords();
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "replay_session.rec";
    writeFile(file, records);
    const ToolRun r = replay(file + " --list --quiet --png " + dir + "replay_frame_%d.png");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string first =
        "0 offset 0 size " + std::to_string(records[0].size()) + " encoding 87 rect 160x120+0+0 cursor 0 decoded";
    // Record 1 begins where record 0 ends, so its offset is the size of record 0.
    const std::string second =
        "1 offset " + std::to_string(records[0].size()) + " size " + std::to_string(records[1].size());
    EXPECT_NE(r.out.find(first), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(second), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 pictures written"), std::string::npos) << r.out;
    // Picture 2 needs all three records and picture 0 the first alone. Comparing both shows that
    // each picture holds the state right after its own record, not the state at the end of the
    // run.
    expectSamePixels(sim::loadPng(dir + "replay_frame_2.png"), liveDecode(records));
    expectSamePixels(sim::loadPng(dir + "replay_frame_0.png"), liveDecode({records[0]}));
}

TEST(ReplayTool, APatternKeepsItsFieldWidth) {
    const auto records = sessionRecords();
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "replay_width.rec";
    writeFile(file, records);
    // The range begins at record 2, which holds changed blocks and no whole picture. The result
    // still has to equal all three records decoded, so the tool must decode records 0 and 1 even
    // though it writes no picture for them.
    const ToolRun r = replay(file + " --quiet --from 2 --png " + dir + "replay_width_%04d.png");
    ASSERT_EQ(r.status, 0) << r.out;
    expectSamePixels(sim::loadPng(dir + "replay_width_0002.png"), liveDecode(records));
}

// The single picture is the last of the range asked for, and a pattern gives it its number.
TEST(ReplayTool, TheSinglePictureHoldsTheRange) {
    const auto records = sessionRecords();
    const std::string dir = ::testing::TempDir() + "replay_single/";
    std::filesystem::create_directories(dir);
    const std::string file = dir + "session.rec";
    writeFile(file, records);
    struct Case {
        const char* arguments;
        const char* picture;
        size_t decodedUpTo;  // the records whose picture it is
    };
    // Both ends of a range are included and records count from 0, so "--to 1" means two records
    // decoded. "--from 1 --to 1" gives the same picture as "--to 1", since the start of the range
    // does not change what the last picture is built from.
    const Case cases[] = {
        {"--png one.png", "one.png", 3},
        {"--png one.png --to 1", "one.png", 2},
        {"--png one.png --from 0 --to 0", "one.png", 1},
        {"--png one.png --from 1 --to 1", "one.png", 2},
        {"--last --png f-%d.png", "f-2.png", 3},
        {"--last --png f-%03d.png --to 1", "f-001.png", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The output directory is emptied for each case, so the file count at the end sees the
        // pictures of this run and not those of the case before.
        std::filesystem::remove_all(dir + "out");
        std::filesystem::create_directories(dir + "out");
        std::string arguments = c.arguments;
        // Puts the output directory in front of the picture's name. "--png " is six characters
        // long, so in "--last --png f-%d.png", where it is found at 7, the insertion is at 13,
        // just before the "f". The step expression ends the loop after one pass.
        for (size_t at = arguments.find("--png "); at != std::string::npos; at = std::string::npos) {
            arguments.insert(at + 6, dir + "out/");
        }
        const ToolRun r = replay(file + " --quiet " + arguments);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("1 pictures written"), std::string::npos) << r.out;
        // Converts the count of records into the slice the expected picture is decoded from: 2
        // takes records 0 and 1.
        const std::vector<std::vector<uint8_t>> decoded(records.begin(), records.begin() + static_cast<long>(c.decodedUpTo));
        expectSamePixels(sim::loadPng(dir + "out/" + c.picture), liveDecode(decoded));
        // One file in the directory proves that no pictures of earlier records were written on the
        // way to the last.
        size_t files = 0;
        for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(dir + "out")) ++files;
        EXPECT_EQ(files, 1u);
    }
    // Reached when no ASSERT in the test itself has failed; after such a failure the directory
    // stays, with its last output in it.
    std::filesystem::remove_all(dir);
}

TEST(ReplayTool, ACutRecordIsNamedAndWhatCameBeforeIsWritten) {
    const auto records = sessionRecords();
    const std::string dir = ::testing::TempDir();
    // Where the second record ends: inside its data, where its data would begin, after a
    // header field, after the type byte. A read that meets the end at a field's boundary
    // sees the end of the file, not a short read: the record is cut all the same.
    for (const size_t kept : {records[1].size() / 2, size_t{24}, size_t{12}, size_t{1}}) {
        SCOPED_TRACE(std::to_string(kept) + " bytes of record 1 kept");
        const std::string file = dir + "replay_cut.rec";
        // Dropping size minus kept bytes leaves exactly kept bytes of record 1, while record 0
        // stays whole.
        writeFile(file, {records[0], records[1]}, records[1].size() - kept);
        const std::string png = dir + "replay_cut.png";
        // All passes write to the same name. Without the removal, the picture of the pass before
        // would satisfy the comparison even if the tool wrote none this time.
        std::remove(png.c_str());
        const ToolRun r = replay(file + " --quiet --png " + png);
        // The damage gives status 1, yet the picture decoded up to that point must still be there,
        // as the last check of the pass shows.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("record 1 at offset " + std::to_string(records[0].size()) + " is cut short"), std::string::npos)
            << r.out;
        expectSamePixels(sim::loadPng(png), liveDecode({records[0]}));
    }
}

TEST(ReplayTool, AnotherMessageTypeIsNoRecording) {
    const std::string file = ::testing::TempDir() + "replay_other.rec";
    // 24 bytes is the least a record can have, so the refusal is about the type and not about the
    // length.
    std::vector<uint8_t> other(24);
    // The message type is a record's first byte; an update has 0 there.
    other[0] = 4;
    writeFile(file, {other});
    const ToolRun r = replay(file + " --list");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("record 0 at offset 0 is not a framebuffer update"), std::string::npos) << r.out;
}

// The exit status tells two kinds of mistake apart: 2 for a command line that makes no sense, 1
// for a sound command line whose recording, index or output place cannot be used.
TEST(ReplayTool, MistakesAreOneLineAndAnExitStatus) {
    const std::string dir = ::testing::TempDir() + "replay_mistakes/";
    // A directory with a recording's name, for the first case. Creating it also creates the parent
    // directory that the files below are written into.
    std::filesystem::create_directories(dir + "a.rec");
    writeFile(dir + "empty.rec", {});
    writeFile(dir + "short.rec", {std::vector<uint8_t>(10)});
    writeFile(dir + "session.rec", sessionRecords());
    const std::string session = dir + "session.rec";
    const std::string nowhere = dir + "no-such-dir";
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::string message;
    };
    // The cases with "--from" and "--to" cover both ways to write a limit. Plain numbers are
    // compared as record numbers, 5 after 2. Times are compared by value, however they are
    // written: "0:05" is 5.000 s and "4.5s" is 4.500 s, so that range is backwards too, and the
    // message prints both in one form. The quotes in "--from ''" are for the shell, which hands
    // the tool an empty argument.
    const Case cases[] = {
        {"directory", dir + "a.rec --list", 1, dir + "a.rec is a directory, not a recording"},
        {"not a regular file", "/dev/null --list", 1, "/dev/null is not a regular file"},
        {"empty", dir + "empty.rec --list", 1, dir + "empty.rec is empty: no record to read"},
        {"shorter than a record", dir + "short.rec --list", 1,
         dir + "short.rec holds 10 bytes, fewer than one record (24 at least)"},
        {"absent", dir + "absent.rec", 1, "cannot open " + dir + "absent.rec: No such file or directory"},
        {"from after to", session + " --png f%d.png --from 5 --to 2", 2, "--from 5 is after --to 2"},
        {"pictures nowhere", session + " --png " + nowhere + "/f%d.png", 1,
         "cannot write to " + nowhere + ": No such file or directory"},
        {"last picture nowhere", session + " --png " + nowhere + "/last.png", 1,
         "cannot write to " + nowhere + ": No such file or directory"},
        {"raw nowhere", session + " --raw " + nowhere + "/f.raw", 1,
         "cannot write to " + nowhere + ": No such file or directory"},
        {"every not a number", session + " --every abc", 2, "--every: not a number: abc"},
        {"every zero", session + " --every 0", 2, "--every: out of range (at least 1): 0"},
        {"to with a tail", session + " --to 7x", 2, "--to: not a number: 7x"},
        {"frames negative", session + " --frames -1", 2, "--frames: out of range (at least 0): -1"},
        {"from empty", session + " --from ''", 2, "--from: a number is missing"},
        {"png without a value", session + " --png", 2, "--png needs a value"},
        {"pattern of two conversions", session + " --png f%d-%d.png", 2,
         "--png takes one %d conversion at most: f%d-%d.png"},
        {"unknown option", session + " --colour", 2, "unknown option --colour"},
        {"no recording", "--list", 2, "no recording named"},
        {"two recordings", session + " other.rec", 2, "one recording at a time: " + session + " and other.rec"},
        {"at without a picture", session + " --at 0:01", 2, "--at needs --png FILE, the picture to write"},
        {"at not a time", session + " --at 1:75 --png a.png", 2,
         "--at: not a time: 1:75 (a time is like 1:30.5, 90.5s or 0:05)"},
        {"at with a range", session + " --at 3 --from 2 --png a.png", 2, "--at goes with neither --from nor --to"},
        {"at with a video", session + " --at 3 --png a.png --video a.mp4", 2, "--at writes a picture, not a video"},
        {"from a time not one", session + " --from 1:2:3:4 --png f%d.png", 2,
         "--from: not a time: 1:2:3:4 (a time is like 1:30.5, 90.5s or 0:05)"},
        {"from time after to time", session + " --from 0:05 --to 4.5s --png f%d.png", 2,
         "--from 0:05.000 is after --to 0:04.500"},
        {"times without an index", session + " --from 0:01 --png f%d.png", 1,
         session + " has no index (" + session + ".idx is missing or damaged): times need it"},
        {"video of no known format", session + " --video a.avi", 2,
         "--video: no video format of this name: a.avi (.mp4, .mov (H.264), .webm, .mkv (VP9))"},
        {"video nowhere", session + " --video " + nowhere + "/a.mp4", 1,
         "cannot write to " + nowhere + ": No such file or directory"},
        {"fps zero", session + " --fps 0 --video a.mp4", 2, "--fps: out of range (1 to 1000): 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called without the replay helper, which would mix the error text into the standard
        // output.
        expectMistake(runTool(std::string(RV_REPLAY_TOOL) + " " + c.arguments), "remotevideo-replay", c.status, c.message);
    }
    // Several cases name a directory that does not exist; the tool must report it and not create
    // it.
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST(ReplayTool, HelpAndVersionOnStandardOutput) {
    const ToolRun help = runTool(std::string(RV_REPLAY_TOOL) + " --help");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match at the very start alone, so this tests that the help begins
    // with the usage line.
    EXPECT_EQ(help.out.rfind("usage: remotevideo-replay RECORDING [options]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  --version "), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    const ToolRun version = runTool(std::string(RV_REPLAY_TOOL) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("remotevideo-replay ") + RV_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

// An export that cannot write a picture stops at the first: one line, not one a frame.
TEST(ReplayTool, AnUnwritablePictureEndsTheExport) {
    const std::string dir = ::testing::TempDir() + "replay_unwritable/";
    // A directory d1 left by an earlier run would make the second picture writable and the test
    // pointless.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "d0");  // the first frame's directory alone
    writeFile(dir + "session.rec", sessionRecords());
    // The pattern's number is in the directory part: record 0 goes to d0/f.png, which can be
    // written, and record 1 to d1/f.png, whose directory is absent.
    const ToolRun r = runTool(std::string(RV_REPLAY_TOOL) + " " + dir + "session.rec --png " + dir + "d%d/f.png");
    EXPECT_EQ(r.status, 1);
    // Compared as a whole, not searched, so a second error line for record 2 would fail the test.
    EXPECT_EQ(r.err, "remotevideo-replay: cannot write " + dir + "d1/f.png\n");
    // Two read and one written: the record whose picture failed is counted, and the third is not
    // read any more.
    EXPECT_NE(r.out.find("2 records read"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 pictures written"), std::string::npos) << r.out;
    expectSamePixels(sim::loadPng(dir + "d0/f.png"), liveDecode({sessionRecords()[0]}));
}

// A recording that comes through a pipe (standard input as "-" or by its name, or a named
// pipe) reads as the file does: the same listing, the same picture, the same status.
TEST(ReplayTool, ReadsAPipeAsTheFile) {
    const auto records = sessionRecords();
    const std::string dir = ::testing::TempDir() + "replay_pipe/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = dir + "session.rec";
    writeFile(file, records);
    const std::string tool = RV_REPLAY_TOOL;
    // The run on the plain file is the standard for all the piped runs. Its output is the merged
    // one, so the later comparison with a piped run's standard output also requires that this run
    // wrote nothing to standard error.
    const ToolRun fromFile = replay(file + " --list --quiet --png " + dir + "file.png");
    ASSERT_EQ(fromFile.status, 0) << fromFile.out;
    // Makes sure that the standard itself is a full listing, as two equally empty outputs would
    // also compare equal.
    ASSERT_NE(fromFile.out.find("3 records read"), std::string::npos) << fromFile.out;
    const sim::Picture filePicture = sim::loadPng(dir + "file.png");
    struct Case {
        const char* name;
        std::string command;  // writes its picture to dir/pipe.png
    };
    // In each command the tool comes last, so the status the shell returns is the tool's and not
    // that of cat or mkfifo.
    const Case cases[] = {
        {"standard input as -", "cat " + file + " | " + tool + " - --list --quiet --png " + dir + "pipe.png"},
        {"standard input by name", "cat " + file + " | " + tool + " /dev/stdin --list --quiet --png " + dir + "pipe.png"},
        {"standard input from the file", tool + " - --list --quiet --png " + dir + "pipe.png <" + file},
        // The writer gives up after a while if the tool never opens the pipe.
        {"named pipe", "rm -f " + dir + "fifo && mkfifo " + dir + "fifo && (timeout 20 sh -c 'cat " + file + " >" + dir +
                           "fifo' &) && " + tool + " " + dir + "fifo --list --quiet --png " + dir + "pipe.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one picture name, so the previous case's picture must go before the next
        // run.
        std::remove((dir + "pipe.png").c_str());
        ToolRun r = runTool(c.command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, fromFile.out);
        EXPECT_EQ(r.err, "");
        const sim::Picture picture = sim::loadPng(dir + "pipe.png");
        EXPECT_EQ(picture.pixels, filePicture.pixels);
    }
    // What holds no record says so as a file does.
    expectMistake(runTool(tool + " - --list </dev/null"), "remotevideo-replay", 1,
                  "standard input is empty: no record to read");
    // Ten characters arrive, and the message must count them although a pipe has no size to ask
    // for in advance.
    expectMistake(runTool("printf 0123456789 | " + tool + " - --list"), "remotevideo-replay", 1,
                  "standard input holds 10 bytes, fewer than one record (24 at least)");
}

// The reading loop itself, handed input that cannot go back to a record's start, stops at
// once and says why, rather than lose the header's bytes.
TEST(RecordReader, RefusesInputThatCannotSeek) {
    // Calls the reader directly, because the tool itself accepts a pipe, as the test above shows,
    // and so would not bring this refusal out.
    const auto records = sessionRecords();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Nothing reads the pipe yet, so all the records have to fit into its buffer; larger ones
    // would block the test here for good. The write end is closed next, so that a reader would
    // meet the end of the data instead of waiting.
    for (const auto& r : records) ASSERT_EQ(::write(ends[1], r.data(), r.size()), static_cast<ssize_t>(r.size()));
    ::close(ends[1]);
    // The stream takes over the descriptor, so the fclose below closes the pipe's read end too.
    std::FILE* in = ::fdopen(ends[0], "rb");
    ASSERT_NE(in, nullptr);
    namespace rv = remotevideo;
    std::vector<uint8_t> frame(size_t{160} * 120 * 4);
    rv::replay::PlaybackReader reader(in, frame);
    long seen = 0;
    // The callback counts its calls and then yields true through the comma operator. The count has
    // to stay 0, which shows that no record was handed out before the refusal.
    const rv::replay::ReadResult r =
        rv::replay::readRecords(in, reader.protocol, -1, [&](const rv::replay::Record&) { return ++seen, true; });
    std::fclose(in);
    EXPECT_TRUE(r.damaged);
    EXPECT_EQ(r.records, 0);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(r.problem, "record 0 cannot be read: the recording cannot go back to a record's start");
}

namespace {

// What a program writes on a terminal (standard output and standard error both), and its
// exit status.
ToolRun runOnTerminal(const std::string& command) {
    ToolRun r;
    int terminal = -1;
    // The child gets a new pseudo-terminal as its standard input, output and error, so a program
    // that asks whether it writes to a terminal is told yes. The parent reads both outputs, mixed,
    // from the other end.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) return r;
    // The child must not return into the test program, or the rest of the tests would run twice.
    // The exec replaces it, and if that fails _exit ends it at once without flushing the buffers
    // copied from the parent.
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    char buffer[4096];
    // Reads until the child's side is closed. On Linux that shows up as a read error and not as a
    // length of 0, so both end the loop. Reading comes before waiting, since a child with much to
    // say would block on a full terminal and never exit.
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) r.out.append(buffer, static_cast<size_t>(n));
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

TEST(ReplayTool, ProgressOnATerminalOnly) {
    const std::string file = ::testing::TempDir() + "replay_progress.rec";
    writeFile(file, sessionRecords());
    const std::string command = std::string(RV_REPLAY_TOOL) + " " + file;
    // Updated in place, and cleared before the summary.
    const ToolRun shown = runOnTerminal(command);
    EXPECT_EQ(shown.status, 0) << shown.out;
    // The carriage return in front takes the cursor back to the start of the line, so each
    // progress text overwrites the one before.
    const size_t line = shown.out.find("\rremotevideo-replay: 1 frames done, ");
    ASSERT_NE(line, std::string::npos) << shown.out;
    // Clearing is a carriage return followed by blanks. The search starts one past the progress
    // text's own carriage return.
    const size_t cleared = shown.out.find("\r     ", line + 1);
    ASSERT_NE(cleared, std::string::npos) << shown.out;
    // A line break between the two would mean that the progress scrolled instead of staying on one
    // line.
    EXPECT_EQ(shown.out.substr(line, cleared - line).find('\n'), std::string::npos) << shown.out;
    EXPECT_LT(cleared, shown.out.find("3 records read")) << shown.out;

    // Not with --quiet, nor over a listing on the same terminal.
    for (const char* quiet : {" --quiet", " --list"}) {
        const ToolRun r = runOnTerminal(command + quiet);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("frames done"), std::string::npos) << quiet << ": " << r.out;
    }
    // The same command without a terminal and without --quiet must leave standard error empty.
    const ToolRun piped = runTool(command);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

namespace {

// What the host sees of one frame: the frame buffer, the screen info and the update list.
uint64_t frameDigest(ViewerEnd& v) {
    // Start value of a running hash. Each byte is mixed in by an exclusive or and then a
    // multiplication, so the order of the bytes counts as well as their values. Digests are
    // compared with each other within one run, so the constants matter only in being the same for
    // both.
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ULL;
    };
    mix(v.frame.data(), v.frame.size());
    remotevideo::ScreenInfo info;
    v.screen->getScreenInfo(info);
    // The fields are mixed one by one and the update list by its contents. Hashing the structure
    // as raw bytes would take in the list's address, which may differ between two sessions that
    // show the same thing.
    for (const int32_t field : {info.width, info.height, info.level, info.mode, info.encoding}) mix(&field, sizeof field);
    mix(info.updates.data(), info.updates.size_bytes());
    return h;
}

}  // namespace

TEST(Recording, PlaybackShowsWhatTheLiveSessionShowed) {
    const auto records = sessionRecords();
    const std::string file = ::testing::TempDir() + "replay_live.rec";
    std::vector<uint64_t> live;
    {
        // The live session has its own scope, so its viewer and the capture are gone before
        // playback begins with a fresh viewer and an untouched frame buffer.
        ViewerEnd v(size_t{160} * 120 * 4);
        std::string why;
        std::string indexProblem;
        const auto capture = remotevideo::CaptureWriter::open(file, why, indexProblem);
        ASSERT_NE(capture, nullptr) << why;
        v.protocol->setCapture(capture.get());
        v.protocol->setCaptureFlags(1);
        for (const auto& r : records) {
            v.controllerSends(r);
            // Sent after each update, so the live side processes a 0 and then a 4 for each record.
            // Playback below expects 0 three times in a row; a cursor message in the file would
            // turn up there as a 4.
            v.controllerSends(cursorMessage(1, 2, 0, 0));  // kept out of the recording
            ASSERT_EQ(v.protocol->processMessage(), 0);
            ASSERT_EQ(v.protocol->processMessage(), 4);
            live.push_back(frameDigest(v));
        }
        // Closed explicitly, so that a failure to finish the file is reported here and not as a
        // puzzling mismatch during playback.
        ASSERT_TRUE(capture->close()) << capture->failure();
    }
    ViewerEnd v(size_t{160} * 120 * 4);
    std::FILE* playback = std::fopen(file.c_str(), "rb");
    ASSERT_NE(playback, nullptr);
    // From here the messages come from the file: nothing is sent to this viewer, and each
    // processMessage call takes the next record.
    v.protocol->setPlaybackFile(playback);
    v.protocol->setPlaybackOn(1);
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(v.protocol->processMessage(), 0);
        // Compared after each record and not just at the end, so a frame that goes wrong and is
        // repaired by a later one is still noticed.
        EXPECT_EQ(frameDigest(v), live[i]) << "frame " << i;
    }
    std::fclose(playback);
}

// A still screen costs nothing: updates that change nothing make no frame of the video, the
// picture before is held through them, and a failed export leaves no file behind.
TEST(ReplayTool, TheVideoEncodesOnlyWhatChanged) {
    const auto changes = sessionRecords();
    // An update with a screen size and an ended stream but no blocks, so decoding it leaves the
    // picture as it was.
    const std::vector<uint8_t> still = updateMessage(160, 120, AstStream().end().payload());
    std::vector<std::vector<uint8_t>> records;
    for (const auto& c : changes) {
        // Each change is followed by 20 still updates: 3 x 21 gives the 63 records.
        records.push_back(c);
        for (int i = 0; i < 20; ++i) records.push_back(still);
    }
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "replay_still.rec";
    writeFile(file, records);
    // 63 records at 30 a second: the last at 2.067 s, held for a frame after it.
    const ToolRun r = replay(file + " --quiet --video " + dir + "still.mp4");
    ASSERT_EQ(r.status, 0) << r.out;
    // The length counts all the records, 63 / 30 = 2.1 s, while the frame count is that of the
    // three changes. The still records lengthen the picture before them and add no frame.
    EXPECT_NE(r.out.find("still.mp4 written: 3 frames, 0:02.100, "), std::string::npos) << r.out;

    // An export that cannot finish: its file is removed.
    const std::string full = "/dev/full";
    std::error_code error;
    // On Linux, writes to this device fail as if the disk were full. Where it does not exist, this
    // part is skipped.
    if (std::filesystem::exists(full, error)) {
        // The link gives the device a name ending in .mp4, which the tool needs to choose the
        // video format.
        const std::string link = dir + "replay_full.mp4";
        std::filesystem::remove(link, error);
        std::filesystem::create_symlink(full, link, error);
        ASSERT_FALSE(error) << error.message();
        const ToolRun failed = replay(file + " --quiet --video " + link);
        EXPECT_EQ(failed.status, 1) << failed.out;
        EXPECT_NE(failed.out.find("remotevideo-replay: " + link + ": "), std::string::npos) << failed.out;
        // symlink_status looks at the link itself. A plain exists would follow it to the device
        // and say nothing about the link. Removing the link leaves the device alone.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    }
}

// A picture left for the next record's conversion, when that record's screen does not fit the
// frame buffer: the export fails with a line rather than encode the older picture in its frame.
TEST(ReplayTool, APictureLostBeforeItsConversionEndsTheExport) {
    const auto scene = sessionRecords();
    // At four bytes a pixel the last screen would need 32767 x 32767 x 4 bytes, close to 4 GiB.
    // Its stream holds no blocks, so the size alone is what makes it fail.
    const std::vector<std::vector<uint8_t>> records = {scene[0], scene[1],
                                                       updateMessage(32767, 32767, AstStream().end().payload())};
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "replay_lost.rec";
    writeFile(file, records);
    // At 30 frames a second, 40 and 45 ms share a frame: the second waits for the third.
    const int64_t times[] = {0, 40000, 45000};
    // The index gives the records their times. Without one they count as 1/30 s apart, as in the
    // test above, so no two would share a frame and no picture would be left waiting.
    auto index = remotevideo::CaptureIndex::create(remotevideo::CaptureIndex::pathFor(file));
    ASSERT_NE(index, nullptr);
    int64_t offset = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto size = static_cast<int64_t>(records[i].size());
        // The entry has to describe the recording just written: time in microseconds, offset and
        // size in bytes, and a flag that is set for record 0, the one that holds a whole picture.
        ASSERT_TRUE(index->appendEntry({times[i], offset, size, i == 0}));
        // Advances to where the next record begins, in step with the way writeFile lays them out.
        offset += size;
    }
    // Closed before the tool runs, so that it finds a finished index.
    ASSERT_TRUE(index->close());
    const std::string out = dir + "replay_lost.mp4";
    const ToolRun r = replay(file + " --quiet --video " + out);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("a picture was lost"), std::string::npos) << r.out;
    // The first picture may have been encoded by then, but the unfinished video must not stay
    // behind.
    EXPECT_FALSE(std::filesystem::exists(out));
}
