/*
 * Paints the simulated screen into picture_, one whole frame per render call. Each frame starts as
 * a copy of background_, and the text pane, window, clock and input bar are then painted over it
 * in that order, all through fill. A frame depends on the tick, the background and the last
 * setInput alone, so the same tick gives the same picture again. Until the first render the
 * picture is all zeros, and the next render overwrites what pixels() points to.
 */
#include "scene.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Word lengths of the scrolling text: a fixed pseudo-random sequence, so runs repeat.
uint32_t mix(uint64_t v) {
    // Unsigned multiplication wraps, which the mixing relies on, and the low 32 bits are returned.
    // Zero maps to zero.
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return static_cast<uint32_t>(v);
}

// Segments a..g of each digit, bit 0 = a.
constexpr uint8_t kSegments[16] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07,
                                   0x7f, 0x6f, 0x77, 0x7c, 0x39, 0x5e, 0x79, 0x71};

}  // namespace

// picture_ takes its size from background_, so background_ must stay declared before it in the
// class.
Scene::Scene(int width, int height)
    : width_(width), height_(height), background_(static_cast<size_t>(width) * height * 4), picture_(background_.size()) {
    // A calm vertical gradient, as a console desktop has.
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            uint8_t* p = &background_[(static_cast<size_t>(y) * width_ + x) * 4];
            p[0] = 0;
            // Dividing after the multiplication keeps the steps fine: with 768 rows blue runs from
            // 96 at the top to 96 + 767 * 80 / 768 = 175 at the bottom, within a byte.
            p[1] = static_cast<uint8_t>(96 + y * 80 / std::max(1, height_));
            p[2] = static_cast<uint8_t>(48 + y * 40 / std::max(1, height_));
            p[3] = static_cast<uint8_t>(16 + x * 24 / std::max(1, width_));
        }
    }
}

void Scene::setBackground(const std::vector<uint8_t>& pixels, int width, int height) {
    // A size that is not positive or too few bytes leave the old background in place; surplus
    // bytes are ignored.
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height * 4) return;
    for (int y = 0; y < height_; ++y) {
        // Nearest source row, rounded down: two rows stretched over four are taken as 0, 0, 1, 1.
        // As y stays below height_, sy stays below height.
        const int sy = y * height / height_;
        for (int x = 0; x < width_; ++x) {
            const int sx = x * width / width_;
            std::memcpy(&background_[(static_cast<size_t>(y) * width_ + x) * 4],
                        &pixels[(static_cast<size_t>(sy) * width + sx) * 4], 4);
        }
    }
}

// Paints only the overlap with the picture, so a shape may hang over an edge: x = -3 with w = 10
// covers columns 0 to 6. The colour is 0xRRGGBB, stored blue first; byte 0 of each pixel is left
// alone.
void Scene::fill(int x, int y, int w, int h, uint32_t rgb) {
    const int x0 = std::max(0, x);
    const int y0 = std::max(0, y);
    const int x1 = std::min(width_, x + w);
    const int y1 = std::min(height_, y + h);
    for (int row = y0; row < y1; ++row) {
        uint8_t* p = &picture_[(static_cast<size_t>(row) * width_ + x0) * 4];
        for (int col = x0; col < x1; ++col, p += 4) {
            p[1] = static_cast<uint8_t>(rgb);
            p[2] = static_cast<uint8_t>(rgb >> 8);
            p[3] = static_cast<uint8_t>(rgb >> 16);
        }
    }
}

// Draws a seven-segment figure, size wide and twice as high. The mask picks the bars: digit 1 is
// 0x06, bits 1 and 2, the two right-hand bars b and c. Masking with 15 keeps the table index in
// range and allows hexadecimal digits.
void Scene::drawDigit(int x, int y, int size, int digit, uint32_t rgb) {
    const int t = std::max(2, size / 5);  // segment thickness
    const int w = size;
    const int h = size * 2;
    const uint8_t s = kSegments[digit & 15];
    if (s & 0x01) fill(x, y, w, t, rgb);                      // a
    if (s & 0x02) fill(x + w - t, y, t, h / 2, rgb);          // b
    if (s & 0x04) fill(x + w - t, y + h / 2, t, h / 2, rgb);  // c
    if (s & 0x08) fill(x, y + h - t, w, t, rgb);              // d
    if (s & 0x10) fill(x, y + h / 2, t, h / 2, rgb);          // e
    if (s & 0x20) fill(x, y, t, h / 2, rgb);                  // f
    if (s & 0x40) fill(x, y + h / 2 - t / 2, w, t, rgb);      // g
}

void Scene::drawClock(uint64_t tick) {
    // Hours, minutes, seconds and hundredths of a clock that starts at 08:00:00 and
    // advances one hundredth a tick.
    const uint64_t hundredths = tick + 8ULL * 3600 * 100;
    // An hour has 360000 hundredths, a minute 6000 and a second 100. Tick 12345 is 123.45 seconds
    // after the start, shown as 08:02:03.45; the hour wraps to 0 after 23.
    const int digits[8] = {static_cast<int>(hundredths / 360000 % 24 / 10), static_cast<int>(hundredths / 360000 % 24 % 10),
                           static_cast<int>(hundredths / 6000 % 60 / 10),   static_cast<int>(hundredths / 6000 % 60 % 10),
                           static_cast<int>(hundredths / 100 % 60 / 10),    static_cast<int>(hundredths / 100 % 60 % 10),
                           static_cast<int>(hundredths % 100 / 10),         static_cast<int>(hundredths % 100 % 10)};
    const int size = std::max(8, height_ / 40);
    const int x0 = width_ - size * 14;
    const int y0 = size / 2;
    fill(x0 - size / 2, y0 - size / 4, size * 14, size * 2 + size / 2, 0x202020);
    for (int i = 0; i < 8; ++i) {
        // Digits are one and a half sizes apart, with a third of a size more after each pair in
        // place of a colon. At size 19 the last digit starts at 199 + 19 = 218 and ends at 237,
        // inside the 14 * 19 = 266 reserved.
        drawDigit(x0 + i * size * 3 / 2 + (i / 2) * size / 3, y0, size, digits[i], 0x40ff40);
    }
}

void Scene::drawText(int x, int y, int w, int h, uint64_t scroll) {
    fill(x, y, w, h, 0x000000);
    const int line = 16;
    const int glyph = 8;
    const int first = static_cast<int>(scroll / line);
    const int offset = static_cast<int>(scroll % line);
    for (int row = 0; row * line - offset < h; ++row) {
        const int ty = y + row * line - offset;
        // Seeding by line number rather than by row lets a line keep its words while it moves up.
        const uint32_t seed = mix(static_cast<uint64_t>(first + row));
        int tx = x + glyph;
        // Words of glyph-sized marks; every line is a different sentence.
        for (int word = 0; tx < x + w - glyph; ++word) {
            // Two to eight letters a word.
            const int letters = 2 + static_cast<int>(mix(seed + static_cast<uint64_t>(word)) % 7);
            for (int l = 0; l < letters && tx < x + w - glyph; ++l, tx += glyph) {
                const uint32_t shape = mix(seed * 31 + static_cast<uint64_t>(word * 8 + l));
                // fill clips to the picture, not to the pane, so lines cut by the pane's top or
                // bottom are trimmed here.
                const int top = std::max(ty + 3, y);
                const int bottom = std::min(ty + line - 3, y + h);
                if (bottom > top) fill(tx + 1, top, glyph - 2 - static_cast<int>(shape % 3), bottom - top, 0xc0c0c0);
            }
            // One empty glyph separates the words.
            tx += glyph;
        }
    }
}

void Scene::drawWindow(uint64_t tick) {
    const int w = std::max(64, width_ / 3);
    const int h = std::max(48, height_ / 3);
    // The window glides back and forth across the screen.
    const int span = std::max(1, width_ - w);
    // A triangle wave, 4 pixels a tick. At width 1024 the window is 341 wide and span is 683, so
    // tick 170 gives x = 680, while tick 171 has phase 684 and comes back to 1366 - 684 = 682.
    // Keeping span at 1 or more avoids a remainder by zero on a narrow screen.
    const int phase = static_cast<int>(tick * 4 % static_cast<uint64_t>(2 * span));
    const int x = phase < span ? phase : 2 * span - phase;
    const int y = height_ - h - height_ / 10;
    fill(x + 6, y + 6, w, h, 0x101010);  // shadow
    fill(x, y, w, h, 0xe8e8e8);
    fill(x, y, w, 20, 0x3050a0);  // title bar
    fill(x + w - 18, y + 3, 14, 14, 0xc04040);
    drawText(x + 8, y + 28, w - 16, h - 36, tick);
}

// Only stores the state; the next render shows it. A negative pointer coordinate hides the marker.
void Scene::setInput(const std::vector<uint32_t>& keys, int pointerX, int pointerY, uint8_t buttons) {
    keys_ = keys;
    pointerX_ = pointerX;
    pointerY_ = pointerY;
    buttons_ = buttons;
}

void Scene::drawInput() {
    const int size = std::max(6, height_ / 60);
    const int barHeight = size * 3;
    const int y = height_ - barHeight;
    fill(0, y, width_, barHeight, 0x181818);
    int x = size;
    for (uint32_t key : keys_) {
        // Four hexadecimal digits a key: the low 16 bits of its code.
        for (int shift = 12; shift >= 0; shift -= 4, x += size * 3 / 2) {
            drawDigit(x, y + size / 2, size, static_cast<int>(key >> shift & 15), 0xffd040);
        }
        x += size;
        // A key takes seven sizes with its gap, so eight must be left for the next one; the keys
        // after that are not drawn.
        if (x > width_ - size * 8) break;
    }
    if (pointerX_ >= 0 && pointerY_ >= 0) {
        const uint32_t colour = buttons_ != 0 ? 0xff4040 : 0x40c0ff;
        fill(pointerX_ - 8, pointerY_, 17, 1, colour);
        fill(pointerX_, pointerY_ - 8, 1, 17, colour);
    }
}

void Scene::render(uint64_t tick) {
    // This erases the last frame, so everything that moves must be drawn again below.
    std::memcpy(picture_.data(), background_.data(), picture_.size());
    // A console pane whose text scrolls one pixel a tick.
    drawText(width_ / 20, height_ / 10, width_ / 2, height_ / 2, tick);
    drawWindow(tick);
    drawClock(tick);
    drawInput();
}

}  // namespace sim
