#pragma once
// Several eight-lane registers as one value, for lane loops whose steps are long dependent chains.
namespace vdsp {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float F8 __attribute__((vector_size(32)));

// R eight-lane registers as one value: each operation runs on all of them before the next, so
// the out-of-order window holds R independent chains (on cores that split 256-bit operations in
// two, one register's chain leaves most of it idle). Every lane keeps its own operations.
template <int R> struct Regs8 {
    F8 v[R];
};
#define OV_REGS_OP(op)                                                                                                 \
    template <int R> __attribute__((always_inline)) inline Regs8<R> operator op(Regs8<R> a, Regs8<R> b)                \
    {                                                                                                                  \
        for (int i = 0; i < R; ++i)                                                                                    \
            a.v[i] = a.v[i] op b.v[i];                                                                                 \
        return a;                                                                                                      \
    }                                                                                                                  \
    template <int R> __attribute__((always_inline)) inline Regs8<R> operator op(Regs8<R> a, float b)                  \
    {                                                                                                                  \
        for (int i = 0; i < R; ++i)                                                                                    \
            a.v[i] = a.v[i] op b;                                                                                      \
        return a;                                                                                                      \
    }
OV_REGS_OP(+)
OV_REGS_OP(-)
OV_REGS_OP(*)
#undef OV_REGS_OP
template <int R> __attribute__((always_inline)) inline Regs8<R> operator-(Regs8<R> a)
{
    for (int i = 0; i < R; ++i)
        a.v[i] = -a.v[i];
    return a;
}
#pragma GCC diagnostic pop

} // namespace vdsp
