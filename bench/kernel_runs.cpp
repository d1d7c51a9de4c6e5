// Runs one block kernel a given number of times on fixed inputs, for counting the
// instructions a block takes where timings mean nothing (an emulator: the count of a run of
// N blocks less that of a run of none, over N). Vector or reference kernels as the
// processor and the build have them.
//   kernel_runs KERNEL fast|reference COUNT
// KERNEL: idct (one 8x8 block, 32-bit multipliers), idct-float (single precision), store444
// (one 8x8 block), store420 (one 16x16 macroblock), store420-full (the same, full-range
// luma), hermon8 and hermon16 (256 pixels, a 16x16 block).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "video/ast_tables.h"
#include "video/hermon_convert.h"
#include "video/kernels.h"
#include "video/ycc_store.h"

using namespace remotevideo;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: kernel_runs idct|idct-float|store444|store420|store420-full|hermon8|hermon16 "
                 "fast|reference COUNT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    const std::string kernel = argv[1];
    const bool fast = std::string(argv[2]) == "fast";
    if (!fast && std::string(argv[2]) != "reference") return usage();
    const long count = std::strtol(argv[3], nullptr, 10);

    const VideoKernels& set = fast ? kernels::available().back() : kernels::available().front();
    const YccStore store = set.block;
    const HermonKernels hermon = set.hermon;

    // A block as a real stream gives it: a DC and a few small AC coefficients.
    int16_t coef[64] = {};
    coef[0] = 240;
    coef[1] = -31;
    coef[8] = 17;
    coef[9] = 5;
    coef[17] = -3;
    const std::array<int32_t, 64> mult = ast::dequantMultipliers(ast::quantTable(4, false));
    float multFloat[64];
    for (int i = 0; i < 64; ++i) multFloat[i] = static_cast<float>(mult[i]) / 65536.0f;
    uint8_t planes[6][64];
    for (int p = 0; p < 6; ++p)
        for (int i = 0; i < 64; ++i) planes[p][i] = static_cast<uint8_t>(37 * p + 11 * i);
    const uint8_t* luma[4] = {planes[0], planes[1], planes[2], planes[3]};
    std::vector<uint8_t> frame(16 * 64 * 4);
    std::vector<uint8_t> input(512);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7);
    uint8_t samples[64] = {};
    const size_t stride = 64 * 4;

    // One loop for each kernel, chosen before it starts: a block costs the kernel and its call.
    const auto repeat = [&](auto run) {
        for (long n = 0; n < count; ++n) run();
    };
    if (kernel == "idct") {
        repeat([&] { store.transform(coef, mult.data(), samples); });
    } else if (kernel == "idct-float") {
        repeat([&] { store.transformFloat(coef, multFloat, samples); });
    } else if (kernel == "store444") {
        repeat([&] { store.store444(planes[0], planes[4], planes[5], frame.data(), stride); });
    } else if (kernel == "store420") {
        repeat([&] { store.store420(luma, planes[4], planes[5], frame.data(), stride); });
    } else if (kernel == "store420-full") {
        repeat([&] { store.store420Full(luma, planes[4], planes[5], frame.data(), stride, 16); });
    } else if (kernel == "hermon8") {
        repeat([&] { hermon.convert8(input.data(), 256, frame.data()); });
    } else if (kernel == "hermon16") {
        repeat([&] { hermon.convert16(input.data(), 256, frame.data()); });
    } else {
        return usage();
    }
    unsigned sum = 0;
    for (uint8_t b : samples) sum += b;
    for (uint8_t b : frame) sum += b;
    // Something of the output goes out, so that no run is left out.
    std::printf("%s %s %ld: %u\n", kernel.c_str(), fast ? "fast" : "reference", count, sum);
    return 0;
}
