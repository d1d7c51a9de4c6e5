#include "png_picture.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace sim {

bool loadPng(const std::string& path, Picture& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // libpng's BGRA is blue, green, red, alpha; the frame buffer wants a spare byte first.
    image.format = PNG_FORMAT_ABGR;
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // ABGR puts alpha at byte 0, then blue, green, red: exactly the frame-buffer order.
    out = std::move(picture);
    return true;
}

bool savePng(const std::string& path, const Picture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    // Byte 0 is not part of the picture: written as an opaque alpha it would be wrong, so
    // the pixels go out through a copy with byte 0 dropped.
    image.format = PNG_FORMAT_BGR;
    std::vector<uint8_t> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
    for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) std::memcpy(&rgb[i * 3], &picture.pixels[i * 4 + 1], 3);
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace sim
