#pragma once
#include <cstddef>

// A value that is piecewise linear in a knob position between listed breakpoints (ascending,
// the ends included). Outside the ends the end values hold and NaN reads as the first end.
//
// A breakpoint may carry a jump: `left` is the value the segment below arrives at, `right` the
// value the segment above starts from (equal where the map is continuous). A knob exactly on a
// breakpoint takes either the segment below it or the one above it, as the map's rule says;
// on a continuous map the two differ only in rounding.
namespace KnobMap {

enum class OnPoint { Lower, Upper };

template <class T>
inline T eval(T x, const T* xs, const T* left, const T* right, int n, OnPoint rule = OnPoint::Lower)
{
    if (rule == OnPoint::Lower) {
        if (!(x > xs[0])) return x == xs[0] ? left[0] : right[0];
        for (int i = 1; i < n; ++i)
            if (x <= xs[i]) return right[i - 1] + (left[i] - right[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
        return right[n - 1];
    }
    if (!(x >= xs[0])) return right[0];
    if (!(x < xs[n - 1])) return right[n - 1];
    for (int i = n - 1; i-- > 0;)
        if (x >= xs[i]) return right[i] + (left[i + 1] - right[i]) * (x - xs[i]) / (xs[i + 1] - xs[i]);
    return right[0];
}

// A continuous map: one value per breakpoint.
template <class T>
inline T eval(T x, const T* xs, const T* ys, int n, OnPoint rule = OnPoint::Lower)
{
    return eval(x, xs, ys, ys, n, rule);
}

// Fixed-size forms for constexpr tables: KnobMap::at(v, kPoints, kValues).
template <class T, std::size_t N>
inline T at(T x, const T (&xs)[N], const T (&ys)[N], OnPoint rule = OnPoint::Lower)
{
    return eval(x, xs, ys, ys, (int)N, rule);
}
template <class T, std::size_t N>
inline T at(T x, const T (&xs)[N], const T (&left)[N], const T (&right)[N], OnPoint rule)
{
    return eval(x, xs, left, right, (int)N, rule);
}

} // namespace KnobMap
