// Session recording: the entry points that open and close the recording files and set
// the states that the frame pump turns into socket settings between frames.
#pragma once

namespace remotevideo::recording {

// The paths are UTF-8.

bool startCapture(const char* path);
bool stopCapture();
bool load(const char* path);
bool unload();
// Rewind: the next frame-pump pass starts the playback file again.
bool stop();

}  // namespace remotevideo::recording
