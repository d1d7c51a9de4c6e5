// The AAN butterfly of the inverse transform written once for the vector kernels: Ops
// gives the lane type V and wrapping 32-bit add, sub and the four products mulK(x) =
// (x * K) >> 8. Each kernel instantiates it with its own Ops in an unnamed namespace, so
// code built for one instruction set never stands in for another's.
#pragma once

namespace remotevideo::idct {

// Inputs v[0] to v[7] of every lane are replaced by the outputs. Always inlined, so that
// the eight values stay in registers rather than in an array in memory.
template <typename Ops, typename V>
[[gnu::always_inline]] inline void butterfly(V (&v)[8]) {
    const V t10 = Ops::add(v[0], v[4]);
    const V t11 = Ops::sub(v[0], v[4]);
    const V t13 = Ops::add(v[2], v[6]);
    const V t12 = Ops::sub(Ops::mul362(Ops::sub(v[2], v[6])), t13);
    const V e0 = Ops::add(t10, t13);
    const V e3 = Ops::sub(t10, t13);
    const V e1 = Ops::add(t11, t12);
    const V e2 = Ops::sub(t11, t12);

    const V z13 = Ops::add(v[5], v[3]);
    const V z10 = Ops::sub(v[5], v[3]);
    const V z11 = Ops::add(v[1], v[7]);
    const V z12 = Ops::sub(v[1], v[7]);
    const V o7 = Ops::add(z11, z13);
    const V u11 = Ops::mul362(Ops::sub(z11, z13));
    const V z5 = Ops::mul473(Ops::add(z10, z12));
    const V u10 = Ops::sub(Ops::mul277(z12), z5);
    const V u12 = Ops::add(Ops::mulMinus669(z10), z5);
    const V o6 = Ops::sub(u12, o7);
    const V o5 = Ops::sub(u11, o6);
    const V o4 = Ops::add(u10, o5);

    v[0] = Ops::add(e0, o7);
    v[7] = Ops::sub(e0, o7);
    v[1] = Ops::add(e1, o6);
    v[6] = Ops::sub(e1, o6);
    v[2] = Ops::add(e2, o5);
    v[5] = Ops::sub(e2, o5);
    v[4] = Ops::add(e3, o4);
    v[3] = Ops::sub(e3, o4);
}

}  // namespace remotevideo::idct
