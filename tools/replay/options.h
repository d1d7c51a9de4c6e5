// The replay tool's command line: its options, and the texts of times and frame files.
#pragma once

#include <optional>
#include <string>

namespace remotevideo::replay {

struct Options {
    std::string recording;
    bool list = false;
    std::string png;
    long every = 1;
    long from = 0;
    long to = -1;
    // Times in seconds, turned into record numbers once the index is read.
    std::optional<double> fromTime;
    std::optional<double> toTime;
    std::optional<double> at;
    bool last = false;
    std::string raw;
    std::string video;
    long fps = 30;
    long quality = -1;
    long limit = -1;
    bool quiet = false;
    bool numbered = false;  // the --png pattern takes the frame's index
};

// Reads the arguments into `o`. Returns -1 to go on, else the exit status (0 after --help
// or --version, 2 after a mistake, told in one line).
int parseOptions(int argc, char** argv, Options& o);

// A time as the listing shows it: M:SS.mmm, or H:MM:SS.mmm from an hour on.
std::string timeText(double seconds);
// The file of frame `index` for a --png pattern (its %d, if any, takes the index).
std::string framePath(const std::string& pattern, long index);

}  // namespace remotevideo::replay
