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

bool savePng(const std::string& path, const Picture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_BGR;
    // Byte 0 is no part of the picture: it is dropped rather than written as alpha.
    std::vector<uint8_t> bgr(static_cast<size_t>(picture.width) * picture.height * 3);
    for (size_t i = 0, n = bgr.size() / 3; i < n; ++i) std::memcpy(&bgr[i * 3], &picture.pixels[i * 4 + 1], 3);
    return png_image_write_to_file(&image, path.c_str(), 0, bgr.data(), 0, nullptr) != 0;
}

Picture crop(const Picture& picture, int x, int y, int w, int h) {
    // An area that does not lie inside the picture gives an empty picture.
    if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > picture.width || y + h > picture.height) return {};
    Picture out(w, h);
    for (int r = 0; r < h; ++r) std::memcpy(out.at(0, r), picture.at(x, y + r), static_cast<size_t>(w) * 4);
    return out;
}

}  // namespace sim
