// The replay tool's export to an ordinary video file through FFmpeg's libraries: H.264 in
// MP4 (or MOV), VP9 in WebM (or Matroska), chosen by the file's extension. Each picture is
// one video frame held for its own duration, so the video keeps the recorded timing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace remotevideo::replay {

class VideoExport {
public:
    // The quality when none is asked for: the encoder's constant-quality setting (x264's CRF,
    // VP9's CQ level), chosen for screen text that stays sharp.
    static constexpr int kDefaultQualityH264 = 20;
    static constexpr int kDefaultQualityVp9 = 30;

    // Whether the file's extension names a format the export writes; knownFormats lists them.
    static bool knownFormat(const std::string& path);
    static const char* knownFormats() { return ".mp4, .mov (H.264), .webm, .mkv (VP9)"; }

    // The longest a picture is held: a longer still screen is one frame of this length, then
    // the next picture; a muxer takes no duration of years.
    static constexpr int64_t kMaxHoldMillis = int64_t{3600} * 1000;
    // A picture that comes less than kSmallHoldMillis after the staged one takes its place,
    // at its time, when the changes of both since the frame before cover less than
    // 1/kSmallShare of the screen: a stream of small changes is at most five frames a second,
    // each shown at most that much early; a larger change or a lone small one has its own time.
    static constexpr int kSmallShare = 100;
    static constexpr int64_t kSmallHoldMillis = 200;

    // Opens the file for a video of the first picture's size (rounded up to even numbers,
    // which 4:2:0 video needs: the last column or row is repeated), of at most `maxFps`
    // frames a second. quality < 0 takes the default. False, with `error` set to one line,
    // when it cannot.
    bool open(const std::string& path, int width, int height, int quality, int maxFps, std::string& error);
    // The rows of a picture that changed since the picture before: [top, bottom).
    struct Rows {
        int top = 0;
        int bottom = 0;
        // How many pixels changed (block by block); negative: not known, taken as the screen.
        int64_t pixels = -1;
    };
    // The picture on the screen from `atMillis` (from the video's start) on: width x height
    // pixels of the frame buffer at `stride` bytes a row, read before the call returns; only
    // `changed` of it differs from the picture before (the first, and one of another size, is
    // read whole). The picture before it is encoded now, held until `atMillis`; one that came
    // in the same frame interval (at maxFps), or a small change soon after it (kSmallShare),
    // takes its place at its time. A picture of another size is scaled to the video's.
    // `nextMillis` is the next picture's time when it is known (else negative): one that will
    // take this one's place is not converted now, and until deferred() is false again, each
    // picture must be shown, changed or not.
    bool show(const uint8_t* pixels, int stride, int width, int height, Rows changed, int64_t atMillis, int64_t nextMillis,
              std::string& error);
    bool deferred() const;
    // Encodes the last picture, held until `endMillis`, and writes the file's end.
    bool finish(int64_t endMillis, std::string& error);
    // Frames encoded so far.
    long frames() const;
    // The picture staged for the encoder as it stands, its planes Y, U, V one after the
    // other (rows of the video's width, or half of it); empty when none is staged.
    std::vector<uint8_t> stagedPicture() const;
    const char* encoderName() const;

    VideoExport();
    ~VideoExport();
    VideoExport(const VideoExport&) = delete;
    VideoExport& operator=(const VideoExport&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace remotevideo::replay
