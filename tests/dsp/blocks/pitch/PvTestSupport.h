#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace pvtest {

inline std::vector<float> sine(int n, double hz, double rate = 44100.0, double amp = 0.5, int start = 0)
{
    std::vector<float> x(static_cast<size_t>(n), 0.0f);
    for (int i = start; i < n; ++i)
        x[size_t(i)] = float(amp * std::sin(2 * M_PI * hz * (i - start) / rate));
    return x;
}

// Three incommensurate partials: a steady signal whose delay a correlation finds without ambiguity.
inline std::vector<float> chord(int n, double rate = 44100.0)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        x[size_t(i)] = float(0.3 * std::sin(2 * M_PI * 150 * t) + 0.2 * std::sin(2 * M_PI * 237.3 * t) +
                             0.1 * std::sin(2 * M_PI * 611.7 * t));
    }
    return x;
}

// Runs a block function over x in blocks whose sizes repeat the pattern.
template <class Process>
std::vector<float> run(Process&& process, const std::vector<float>& x, const std::vector<int>& pattern)
{
    std::vector<float> y(x.size(), 0.0f);
    size_t at = 0, p = 0;
    while (at < x.size()) {
        const int n = int(std::min<size_t>(size_t(pattern[p % pattern.size()]), x.size() - at));
        std::copy(x.begin() + long(at), x.begin() + long(at) + n, y.begin() + long(at));
        process(y.data() + at, y.data() + at, n); // in place, as the owners run it
        at += size_t(n);
        ++p;
    }
    return y;
}

// Frequency of the largest spectral peak of x[from, from + len) (Hann window) between lo and hi Hz:
// a coarse scan, then a fine one around its best step.
inline double dominantHz(const std::vector<float>& x, int from, int len, double lo, double hi, double rate = 44100.0);

// Level of a frequency in x[from, from + len) (Hann window), as an amplitude.
inline double levelAt(const std::vector<float>& x, int from, int len, double hz, double rate = 44100.0)
{
    double re = 0, im = 0, ws = 0;
    const double w = 2 * M_PI * hz / rate;
    for (int i = 0; i < len; ++i) {
        const double win = 0.5 - 0.5 * std::cos(2 * M_PI * i / len);
        re += x[size_t(from + i)] * win * std::cos(w * i);
        im += x[size_t(from + i)] * win * std::sin(w * i);
        ws += win;
    }
    return 2 * std::hypot(re, im) / ws;
}

inline double dominantHz(const std::vector<float>& x, int from, int len, double lo, double hi, double rate)
{
    auto scan = [&](double a, double b, double step) {
        double bestHz = a, best = -1;
        for (double f = a; f <= b; f += step) {
            const double m = levelAt(x, from, len, f, rate);
            if (m > best) {
                best = m;
                bestHz = f;
            }
        }
        return bestHz;
    };
    const double coarse = scan(lo, hi, 2.0);
    return scan(coarse - 2.0, coarse + 2.0, 0.05);
}

inline double rms(const std::vector<float>& x, int from, int len)
{
    double s = 0;
    for (int i = from; i < from + len; ++i)
        s += double(x[size_t(i)]) * x[size_t(i)];
    return std::sqrt(s / len);
}

// Normalised correlation of y[t] with x[t - lag] over t in [from, from + len).
inline double correlation(const std::vector<float>& x, const std::vector<float>& y, int lag, int from, int len)
{
    double xy = 0, xx = 0, yy = 0;
    for (int t = from; t < from + len; ++t) {
        const double a = x[size_t(t - lag)], b = y[size_t(t)];
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

inline int bestLag(const std::vector<float>& x, const std::vector<float>& y, int lo, int hi, int from, int len)
{
    int best = lo;
    double bestC = -2;
    for (int lag = lo; lag <= hi; ++lag) {
        const double c = correlation(x, y, lag, from, len);
        if (c > bestC) {
            bestC = c;
            best = lag;
        }
    }
    return best;
}

} // namespace pvtest
