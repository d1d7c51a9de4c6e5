// The replay tool's export to an ordinary video file through FFmpeg's libraries: H.264 in
// MP4 (or MOV), VP9 in WebM (or Matroska), chosen by the file's extension. Each picture is
// one video frame held for its own duration, so the video keeps the recorded timing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "picture.h"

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

    // Opens the file for a video of the first picture's size (rounded up to even numbers,
    // which 4:2:0 video needs: the last column or row is repeated). quality < 0 takes the
    // default. False, with `error` set to one line, when it cannot.
    bool open(const std::string& path, int width, int height, int quality, std::string& error);
    // One picture, shown from `startMillis` (from the video's start) for `durationMillis`.
    // A picture of another size is scaled to the video's.
    bool add(const sim::Picture& picture, int64_t startMillis, int64_t durationMillis, std::string& error);
    // Writes what the encoder still holds and the file's end.
    bool finish(std::string& error);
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
