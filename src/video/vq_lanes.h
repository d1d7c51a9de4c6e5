// The colour-cache block written once for the vector kernels: Ops gives the lane type V of
// kLanes 32-bit lanes, splat, load (kLanes values), isSet (all ones where the lane of row
// has the lane's bit), select (y where mask is set, x elsewhere) and merge (bytes 1 to 3
// of the pixels at p, byte 0 kept). Each kernel instantiates it with its own Ops in an
// unnamed namespace, so code built for one instruction set never stands in for another's.
// Little-endian only, as every processor with these kernels is: byte 0 is a lane's low byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace remotevideo::vq {

// Bit of a row's index bits that holds the low bit of index c (with two bits an index, the
// high bit is the one above): the row's first index in the highest bits, 8 bits a row or 16.
constexpr int lowBit(int bits, int c) { return bits == 1 ? 7 - c : 14 - 2 * c; }

// Each row's indices go to every lane at once: a lane keeps its index's bits, which the
// tests turn into masks that pick among the four pixels.
template <typename Ops, int kBits, int kScale>
void rows(const uint32_t* palette, const uint64_t* bits, uint8_t* dst, size_t stride) {
    using V = typename Ops::V;
    constexpr int kVectors = 8 * kScale / Ops::kLanes;
    V p[4];
    for (int i = 0; i < 4; ++i) p[i] = Ops::splat(palette[i] & ~0xFFu);
    V low[kVectors], high[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        uint32_t lo[Ops::kLanes], hi[Ops::kLanes];
        for (int lane = 0; lane < Ops::kLanes; ++lane) {
            lo[lane] = 1u << lowBit(kBits, (Ops::kLanes * v + lane) / kScale);
            hi[lane] = lo[lane] << 1;
        }
        low[v] = Ops::load(lo);
        high[v] = Ops::load(hi);
    }
    for (int r = 0; r < 8; ++r) {
        const uint32_t rowBits = kBits == 1 ? static_cast<uint32_t>(bits[0] >> (56 - 8 * r)) & 0xFF
                                            : static_cast<uint32_t>(bits[r / 4] >> (48 - 16 * (r % 4))) & 0xFFFF;
        const V row = Ops::splat(rowBits);
        V px[kVectors];
        for (int v = 0; v < kVectors; ++v) {
            const V lo = Ops::isSet(row, low[v]);
            px[v] = Ops::select(lo, p[0], p[1]);
            if (kBits == 2) px[v] = Ops::select(Ops::isSet(row, high[v]), px[v], Ops::select(lo, p[2], p[3]));
        }
        for (int dy = 0; dy < kScale; ++dy) {
            uint8_t* out = dst + size_t(kScale * r + dy) * stride;
            for (int v = 0; v < kVectors; ++v) Ops::merge(out + 4 * Ops::kLanes * v, px[v]);
        }
    }
}

// The StoreVq kernel of Ops.
template <typename Ops>
void store(const uint32_t* palette, const uint64_t* bits, int indexBits, int scale, uint8_t* dst, size_t stride) {
    if (indexBits == 1)
        (scale == 1 ? rows<Ops, 1, 1> : rows<Ops, 1, 2>)(palette, bits, dst, stride);
    else
        (scale == 1 ? rows<Ops, 2, 1> : rows<Ops, 2, 2>)(palette, bits, dst, stride);
}

}  // namespace remotevideo::vq
