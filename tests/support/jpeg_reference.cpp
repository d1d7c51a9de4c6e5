#include "jpeg_reference.h"

#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cstdlib>

#include "video/ast_tables.h"

namespace jpeg_reference {
namespace {

// These helpers serve tests and benchmarks: a libjpeg error ends the process loudly.
[[noreturn]] void failHard(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    // libjpeg requires that error_exit never returns, since its own state is not fit to continue
    // afterwards.
    std::abort();
}

std::vector<uint8_t> compress(const uint8_t* pixels, int width, int height, int components, J_COLOR_SPACE space, bool yuv420,
                              const Tables& tables) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    err.error_exit = failHard;
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCbCr);
    jpeg_add_quant_table(&c, 0, tables.luma.data(), 100, TRUE);
    jpeg_add_quant_table(&c, 1, tables.chroma.data(), 100, TRUE);
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = yuv420 ? 2 : 1;
    c.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&c, TRUE);
    size_t stride = static_cast<size_t>(width) * components;
    while (c.next_scanline < c.image_height) {
        auto row = const_cast<JSAMPROW>(pixels + c.next_scanline * stride);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

void startDecompress(jpeg_decompress_struct& d, jpeg_error_mgr& err) {
    // The error manager comes first because jpeg_create_decompress already reports through it. The
    // struct keeps a pointer to err, so err must outlive d.
    d.err = jpeg_std_error(&err);
    err.error_exit = failHard;
    jpeg_create_decompress(&d);
}

}  // namespace

std::vector<uint8_t> compressXbgr(const uint8_t* pixels, int width, int height, bool yuv420, const Tables& tables) {
    return compress(pixels, width, height, 4, JCS_EXT_XBGR, yuv420, tables);
}

Coefficients readCoefficients(const std::vector<uint8_t>& jpeg) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    startDecompress(d, err);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
    Coefficients out;
    for (int ci = 0; ci < 3; ++ci) {
        jpeg_component_info& comp = d.comp_info[ci];
        auto& dst = out.components[ci];
        // These counts leave out the padding blocks that fill up an MCU: a 20x20 picture at 4:2:0
        // has 3x3 luma blocks, not 4x4, and 2x2 chroma blocks.
        dst.blocksWide = static_cast<int>(comp.width_in_blocks);
        dst.blocksHigh = static_cast<int>(comp.height_in_blocks);
        for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
            JBLOCKARRAY row = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[ci], by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx) {
                std::array<int16_t, 64> b;
                for (int i = 0; i < 64; ++i) b[i] = row[0][bx][i];
                dst.blocks.push_back(b);
            }
        }
    }
    jpeg_finish_decompress(&d);
    // Frees the coefficient arrays too, which is why the blocks were copied out.
    jpeg_destroy_decompress(&d);
    return out;
}

namespace {

// With the header read: the fast integer IDCT, replicated chroma, rows `stride` apart.
void decodeInto(jpeg_decompress_struct& d, J_COLOR_SPACE space, uint8_t* out, size_t stride) {
    d.out_color_space = space;
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d);
    JSAMPROW rows[16];
    while (d.output_scanline < d.output_height) {
        JDIMENSION want =
            std::min<JDIMENSION>({static_cast<JDIMENSION>(d.rec_outbuf_height), 16, d.output_height - d.output_scanline});
        for (JDIMENSION i = 0; i < want; ++i) rows[i] = out + (d.output_scanline + i) * stride;
        jpeg_read_scanlines(&d, rows, want);
    }
    jpeg_finish_decompress(&d);
}

}  // namespace

std::vector<uint8_t> decodeYcc(const std::vector<uint8_t>& jpeg) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    startDecompress(d, err);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    size_t stride = static_cast<size_t>(d.image_width) * 3;
    std::vector<uint8_t> out(stride * d.image_height);
    decodeInto(d, JCS_YCbCr, out.data(), stride);
    jpeg_destroy_decompress(&d);
    return out;
}

// Lives on the heap so that d and the err it points to keep their addresses for the decoder's
// lifetime.
struct XbgrDecoder::State {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
};

XbgrDecoder::XbgrDecoder() : state_(std::make_unique<State>()) { startDecompress(state_->d, state_->err); }

XbgrDecoder::~XbgrDecoder() { jpeg_destroy_decompress(&state_->d); }

void XbgrDecoder::decode(const std::vector<uint8_t>& jpeg, uint8_t* out, size_t stride) {
    jpeg_mem_src(&state_->d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&state_->d, TRUE);
    decodeInto(state_->d, JCS_EXT_XBGR, out, stride);
}

Tables tablesFor(uint32_t lumaSelector, uint32_t chromaSelector) {
    Tables t;
    auto luma = remotevideo::ast::quantTable(lumaSelector, false);
    auto chroma = remotevideo::ast::quantTable(chromaSelector, true);
    std::copy(luma.begin(), luma.end(), t.luma.begin());
    std::copy(chroma.begin(), chroma.end(), t.chroma.begin());
    return t;
}

}  // namespace jpeg_reference
