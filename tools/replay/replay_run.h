// The replay tool's work, once its command line is read.
#pragma once

#include "options.h"

namespace remotevideo::replay {

// Reads the recording as the options ask and writes what they ask for; the exit status.
int run(Options options);

}  // namespace remotevideo::replay
