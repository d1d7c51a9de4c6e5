/*
 * Assembles the sets of pixel kernels that this build and processor can run, and picks the one to
 * serve. The list starts from the scalar set, and each later set is a copy of an earlier one with
 * its own kernels laid over it, so a slot without a vector version still holds a working function.
 * The list is built on first use and then stays fixed; lookup by name and the default choice both
 * hand out references into it.
 */
#include "video/kernels.h"

#include <cstdlib>
#include <vector>

#include "base/diag.h"
#include "video/cpu_features.h"
#include "video/idct.h"

namespace remotevideo::kernels {
namespace {

// Each kernel that the build has replaces the one before it.
template <typename Kernel>
void prefer(Kernel& kernel, Kernel candidate) {
    if (candidate != nullptr) kernel = candidate;
}

VideoKernels scalar() {
    // The slots are filled by position; inverseTransform stands twice because each slot's pointer
    // type selects its overload, integer or float multipliers.
    return {"scalar",
            {ycc::store444Scalar, ycc::store420Scalar, ycc::store420FullScalar, inverseTransform, inverseTransform,
             ycc::storeVqScalar},
            {hermon::convert8Scalar, hermon::convert16Scalar}};
}

// base renamed, with each kernel that own has (own's null ones are left out) in its place.
VideoKernels over(VideoKernels base, const VideoKernels& own) {
    // base is a by-value copy, so the set it came from stays unchanged in the list.
    base.name = own.name;
    prefer(base.block.store444, own.block.store444);
    prefer(base.block.store420, own.block.store420);
    prefer(base.block.store420Full, own.block.store420Full);
    prefer(base.block.transform, own.block.transform);
    prefer(base.block.transformFloat, own.block.transformFloat);
    prefer(base.block.storeVq, own.block.storeVq);
    prefer(base.hermon.convert8, own.hermon.convert8);
    prefer(base.hermon.convert16, own.hermon.convert16);
    return base;
}

std::vector<VideoKernels> build() {
    std::vector<VideoKernels> sets{scalar()};
    // The store444 pointer alone tells whether the set was built; any other null kernel falls back
    // through over(). With AVX2 the list becomes scalar, sse2, avx2, and a slot null in avx2 keeps
    // the sse2 kernel.
    if (ycc::kStore444Sse2 != nullptr)
        sets.push_back(over(sets.back(), {"sse2",
                                          {ycc::kStore444Sse2, ycc::kStore420Sse2, ycc::kStore420FullSse2, idct::kSse2,
                                           idct::kFloatSse2, ycc::kStoreVqSse2},
                                          {hermon::kConvert8Sse2, hermon::kConvert16Sse2}}));
    // AVX2 builds on SSE2.
    if (cpu::hasAvx2() && ycc::kStore444Avx2 != nullptr)
        sets.push_back(over(sets.back(), {"avx2",
                                          {ycc::kStore444Avx2, ycc::kStore420Avx2, ycc::kStore420FullAvx2, idct::kAvx2,
                                           idct::kFloatAvx2, ycc::kStoreVqAvx2},
                                          {hermon::kConvert8Avx2, hermon::kConvert16Avx2}}));
    if (ycc::kStore444Neon != nullptr)
        sets.push_back(over(sets.front(), {"neon",
                                           {ycc::kStore444Neon, ycc::kStore420Neon, ycc::kStore420FullNeon, idct::kNeon,
                                            idct::kFloatNeon, ycc::kStoreVqNeon},
                                           {hermon::kConvert8Neon, hermon::kConvert16Neon}}));
    return sets;
}

const std::vector<VideoKernels>& sets() {
    // Never modified after this, so pointers and references to its elements stay valid.
    static const std::vector<VideoKernels> all = build();
    return all;
}

}  // namespace

std::span<const VideoKernels> available() { return sets(); }

const VideoKernels* find(std::string_view name) {
    for (const VideoKernels& s : sets())
        if (name == s.name) return &s;
    return nullptr;
}

const VideoKernels& active() {
    // Chosen once: later changes to the environment variable have no effect. The explicit return
    // type keeps the result an element of sets() rather than a copy.
    static const VideoKernels& chosen = []() -> const VideoKernels& {
        const char* wanted = std::getenv("REMOTEVIDEO_KERNELS");
        if (wanted == nullptr || *wanted == '\0') return sets().back();
        if (const VideoKernels* s = find(wanted)) return *s;
        diagErr("REMOTEVIDEO_KERNELS: no kernels \"%.16s\" here; the fastest (%s) serve\n", wanted, sets().back().name);
        return sets().back();
    }();
    return chosen;
}

}  // namespace remotevideo::kernels
