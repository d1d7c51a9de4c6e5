// The simulator's remote screen: a console desktop with a running clock, scrolling text
// and a window that moves, drawn into a frame-buffer picture (4-byte pixels: byte 1
// blue, 2 green, 3 red).
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Scene {
public:
    Scene(int width, int height);
    // Replaces the plain background by a picture of the same layout (rows of width pixels);
    // it is scaled by repetition when its size differs.
    void setBackground(const std::vector<uint8_t>& pixels, int width, int height);
    // Draws the scene as it looks at `tick` (one tick per scene step).
    void render(uint64_t tick);
    // The viewer's input as the screen echoes it: the last key codes typed (newest last,
    // shown in hexadecimal in a bar at the bottom) and a marker at the pointer.
    void setInput(const std::vector<uint32_t>& keys, int pointerX, int pointerY, uint8_t buttons);

    int width() const { return width_; }
    int height() const { return height_; }
    const uint8_t* pixels() const { return picture_.data(); }
    int stride() const { return width_ * 4; }

private:
    void fill(int x, int y, int w, int h, uint32_t rgb);
    void drawDigit(int x, int y, int size, int digit, uint32_t rgb);
    void drawClock(uint64_t tick);
    void drawText(int x, int y, int w, int h, uint64_t scroll);
    void drawWindow(uint64_t tick);
    void drawInput();

    int width_;
    int height_;
    std::vector<uint8_t> background_;
    std::vector<uint8_t> picture_;
    std::vector<uint32_t> keys_;
    int pointerX_ = -1;
    int pointerY_ = -1;
    uint8_t buttons_ = 0;
};

}  // namespace sim
