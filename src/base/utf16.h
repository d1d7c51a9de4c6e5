// UTF-16 (as the JVM hands out a String's characters) to UTF-8, for file names, and back
// for the lines a host reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace remotevideo {

// Surrogate pairs become one four-byte sequence. An unpaired surrogate names no character
// and has no UTF-8 form: the text is refused (nullopt) rather than opened as another name.
inline std::optional<std::string> utf16ToUtf8(std::span<const uint16_t> text) {
    const size_t length = text.size();
    std::string out;
    out.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// UTF-8 to UTF-16 for a line of text. A byte that begins no well-formed sequence (a
// controller's text, a name in another encoding) becomes U+FFFD rather than ending the text.
inline std::vector<uint16_t> utf8ToUtf16(const std::string& text) {
    std::vector<uint16_t> out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        uint32_t c = 0xFFFD;
        size_t length = 1;
        size_t more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 4;
        if (more == 0) {
            c = b;
        } else if (more < 4 && i + more < n) {
            uint32_t v = b & (0x3F >> more);
            bool ok = true;
            for (size_t k = 1; k <= more && ok; ++k) {
                ok = (p[i + k] & 0xC0) == 0x80;
                v = (v << 6) | (p[i + k] & 0x3F);
            }
            static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
            if (ok && v >= kLeast[more] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
                c = v;
                length = more + 1;
            }
        }
        i += length;
        if (c >= 0x10000) {
            out.push_back(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<uint16_t>(c));
        }
    }
    return out;
}

}  // namespace remotevideo
