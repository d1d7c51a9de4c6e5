#include "picture.h"

#include <png.h>

#include <cstring>

namespace sim {

Picture loadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Byte 0 alpha (unused), then blue, green, red: the frame buffer's order.
    image.format = PNG_FORMAT_ABGR;
    Picture p(static_cast<int>(image.width), static_cast<int>(image.height));
    if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return p;
}

Picture crop(const Picture& picture, int x, int y, int w, int h) {
    Picture out(w, h);
    for (int r = 0; r < h; ++r) std::memcpy(out.at(0, r), picture.at(x, y + r), static_cast<size_t>(w) * 4);
    return out;
}

}  // namespace sim
