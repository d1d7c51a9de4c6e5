// remotevideo-replay: reads a recorded video stream (a file of framebuffer updates, as the
// viewer records them) through the library's own dispatch, screen and decoders, lists its
// records and writes its frames as pictures or as an ordinary video. With the index that
// the library writes beside a capture, records have times: a moment is decoded from the
// whole frame before it, and the video keeps the recorded timing.
#include "options.h"
#include "replay_run.h"

int main(int argc, char** argv) {
    remotevideo::replay::Options options;
    if (const int status = remotevideo::replay::parseOptions(argc, argv, options); status >= 0) return status;
    return remotevideo::replay::run(options);
}
