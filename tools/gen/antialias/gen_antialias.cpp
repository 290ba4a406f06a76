// Designs the anti-alias low-pass FIR tables and writes them as a C++ source file.
//
//   gen_antialias <output.cpp> [--report]
//
// Each table is a weighted least-squares fit of a complex target response on a dense grid:
// - the factor-2 table of 44100 Hz is the fixed prototype and is written unchanged;
// - the other factor-2 tables of 48000, 88200 and 96000 Hz fit the prototype's response (same
//   analog frequencies, same delay in seconds) at their raised rate, zero above the prototype's band;
// - the remaining tables fit a linear-amplitude roll-off placed so that the response is 3 dB and
//   6 dB below its DC gain at the stated frequencies, with a linear phase of the stated delay
//   (a small delay gives the low-delay, front-loaded designs). Lawson re-weighting of the stop band
//   evens its ripple out; an outer loop moves the roll-off until the -3/-6 dB points land.
// Every table is finally scaled to its stated DC gain. Deterministic: double precision, fixed
// iteration counts, no randomness.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

// The prototype's first eleven taps; taps 12 to 22 repeat them in reverse order.
const char* const kPrototypeHalf[11] = {"-0.004654303", "-0.008900823", "-0.0005771717", "0.024390372",
                                        "0.04193103",   "0.016925234",  "-0.043926895",  "-0.06850748",
                                        "0.019658828",  "0.20371841",   "0.35824147"};

enum class Kind { Prototype, FromPrototype, RollOff };

struct Spec {
    const char* name;
    int baseRate;
    int factor;
    int taps;
    double dcGain;
    double f3, f6;   // Hz, relative to the DC gain
    double stopDb;   // worst gain from the base Nyquist to the raised Nyquist
    double delay;    // raised-rate samples at low frequencies
    Kind kind;
    double stopWeight;   // starting weight of the stop band (RollOff)
    double designStopDb; // stop-band goal of the design loop
};

const Spec kSpecs[] = {
    {"fir_2x_44k_Coef", 44100, 2, 22, 1.0766, 15080, 16340, -58, 10.5, Kind::Prototype, 0, -58.5},
    {"fir_3x_44k_Coef", 44100, 3, 35, 0.9943, 14845, 16010, -60, 4.8, Kind::RollOff, 30, -60.5},
    {"fir_4x_44k_Coef", 44100, 4, 128, 0.9998, 17135, 17920, -66, 8.3, Kind::RollOff, 30, -66.5},
    {"fir_2x_48k_Coef", 48000, 2, 24, 1.0766, 15085, 16340, -57, 11.4, Kind::FromPrototype, 0, -57.5},
    {"fir_3x_48k_Coef", 48000, 3, 38, 0.9943, 14845, 16010, -59, 5.2, Kind::RollOff, 30, -59.5},
    {"fir_4x_48k_Coef", 48000, 4, 160, 1.0002, 18175, 18990, -66, 8.9, Kind::RollOff, 30, -66.5},
    {"fir_2x_88k_Coef", 88200, 2, 44, 1.0766, 15080, 16345, -57, 21.0, Kind::FromPrototype, 0, -57.5},
    {"fir_3x_88k_Coef", 88200, 3, 68, 0.9943, 14845, 16010, -56, 9.5, Kind::RollOff, 30, -56.5},
    {"fir_4x_88k_Coef", 88200, 4, 256, 1.0002, 16515, 17465, -66, 17.4, Kind::RollOff, 30, -66.5},
    {"fir_2x_96k_Coef", 96000, 2, 48, 1.0766, 15085, 16345, -58, 22.8, Kind::FromPrototype, 0, -58.5},
    {"fir_3x_96k_Coef", 96000, 3, 75, 0.9943, 14845, 16010, -56, 10.4, Kind::RollOff, 30, -56.5},
    {"fir_4x_96k_Coef", 96000, 4, 288, 0.9999, 17220, 18775, -80, 18.4, Kind::RollOff, 30, -80.5},
    {"fir_2x_32k_Coef", 32000, 2, 32, 0.9257, 13330, 13855, -35, 15.5, Kind::RollOff, 30, -35.5},
    {"fir_2x_22k_Coef", 22050, 2, 22, 1.0731, 10540, 11150, -5, 10.5, Kind::RollOff, 1, -4.5},
    {"fir_4x_32k_Coef", 32000, 4, 128, 1.0, 13120, 13715, -66, 7.5, Kind::RollOff, 48, -66.5},
};

using cd = std::complex<double>;
using Vec = std::vector<double>;

std::vector<double> prototype()
{
    std::vector<double> h(22);
    for (int i = 0; i < 11; ++i) {
        h[i] = std::strtod(kPrototypeHalf[i], nullptr);
        h[21 - i] = h[i];
    }
    return h;
}

// H(w) = sum h[n] e^{-jwn}, by Horner's rule.
cd evalAt(const Vec& h, double w)
{
    const cd z = std::polar(1.0, -w);
    cd acc = 0.0;
    for (size_t n = h.size(); n-- > 0;) acc = acc * z + h[n];
    return acc;
}

cd response(const Vec& h, double f, double fs) { return evalAt(h, 2.0 * kPi * f / fs); }

// Solves Q x = b for symmetric positive-definite Q (Cholesky, in place).
bool solveSpd(std::vector<double>& Q, Vec& b, int L)
{
    for (int j = 0; j < L; ++j) {
        double d = Q[j * L + j];
        for (int k = 0; k < j; ++k) d -= Q[j * L + k] * Q[j * L + k];
        if (d <= 0.0) return false;
        d = std::sqrt(d);
        Q[j * L + j] = d;
        for (int i = j + 1; i < L; ++i) {
            double s = Q[i * L + j];
            for (int k = 0; k < j; ++k) s -= Q[i * L + k] * Q[j * L + k];
            Q[i * L + j] = s / d;
        }
    }
    for (int i = 0; i < L; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k) s -= Q[i * L + k] * b[k];
        b[i] = s / Q[i * L + i];
    }
    for (int i = L - 1; i >= 0; --i) {
        double s = b[i];
        for (int k = i + 1; k < L; ++k) s -= Q[k * L + i] * b[k];
        b[i] = s / Q[i * L + i];
    }
    return true;
}

// In-place radix-2 complex FFT (sign -1 forward, +1 inverse, unscaled).
void fft(std::vector<cd>& a, int sign)
{
    const size_t N = a.size();
    for (size_t i = 1, j = 0; i < N; ++i) {
        size_t bit = N >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= N; len <<= 1) {
        const double ang = sign * 2.0 * kPi / (double)len;
        for (size_t i = 0; i < N; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const cd w = std::polar(1.0, ang * (double)k);
                const cd u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

// The minimum-phase filter with the magnitude of h (real cepstrum, folded), cut to h's length.
Vec minimumPhase(const Vec& h)
{
    const size_t N = 1 << 16;
    std::vector<cd> X(N, 0.0);
    for (size_t i = 0; i < h.size(); ++i) X[i] = h[i];
    fft(X, -1);
    double peak = 0.0;
    for (const cd& x : X) peak = std::max(peak, std::abs(x));
    const double floorMag = peak * 1e-9; // zeros on the unit circle
    for (cd& x : X) x = std::log(std::max(std::abs(x), floorMag));
    fft(X, 1);
    for (cd& x : X) x /= (double)N;
    for (size_t n = 1; n < N / 2; ++n) X[n] *= 2.0;
    for (size_t n = N / 2 + 1; n < N; ++n) X[n] = 0.0;
    fft(X, -1);
    for (cd& x : X) x = std::exp(x);
    fft(X, 1);
    Vec out(h.size());
    for (size_t i = 0; i < h.size(); ++i) out[i] = X[i].real() / (double)N;
    return out;
}

struct Grid {
    Vec w;      // rad per sample
    std::vector<cd> target;
    Vec weight;
    std::vector<char> stop;
};

// Weighted least squares: minimise sum weight |H(w) - target|^2 over real taps.
Vec lsDesign(const Grid& g, int L)
{
    const size_t K = g.w.size();
    Vec q(L, 0.0), b(L, 0.0);
    for (size_t k = 0; k < K; ++k) {
        if (g.weight[k] == 0.0) continue;
        const cd step = std::polar(1.0, g.w[k]);
        cd rot = 1.0; // e^{j w n}
        for (int n = 0; n < L; ++n) {
            q[n] += g.weight[k] * rot.real();
            b[n] += g.weight[k] * (g.target[k] * rot).real();
            rot *= step;
            if ((n & 31) == 31) rot = std::polar(1.0, g.w[k] * (double)(n + 1)); // limit drift
        }
    }
    std::vector<double> Q((size_t)L * L);
    for (int i = 0; i < L; ++i)
        for (int j = 0; j < L; ++j) Q[(size_t)i * L + j] = q[std::abs(i - j)];
    // A whisper of regularisation keeps long designs well conditioned.
    for (int i = 0; i < L; ++i) Q[(size_t)i * L + i] *= 1.0 + 1e-12;
    if (!solveSpd(Q, b, L)) {
        std::fprintf(stderr, "design failed (matrix not positive definite)\n");
        std::exit(1);
    }
    return b;
}

// Least squares with Lawson re-weighting of the stop band (evens its ripple toward minimax);
// the stop band's total weight stays at stopWeight per point.
Vec lawsonDesign(Grid& g, int L, double stopWeight)
{
    Vec h;
    Vec err(g.w.size(), 0.0);
    for (int it = 0; it < 25; ++it) {
        h = lsDesign(g, L);
        double sum = 0.0, cnt = 0.0;
        for (size_t k = 0; k < g.w.size(); ++k) {
            if (!g.stop[k]) continue;
            err[k] = std::abs(evalAt(h, g.w[k]));
            sum += g.weight[k] * err[k];
            cnt += g.weight[k];
        }
        const double mean = sum / std::max(cnt, 1e-30);
        double tot = 0.0, n = 0.0;
        for (size_t k = 0; k < g.w.size(); ++k)
            if (g.stop[k]) {
                g.weight[k] *= std::max(err[k] / std::max(mean, 1e-30), 0.05);
                tot += g.weight[k];
                n += 1.0;
            }
        for (size_t k = 0; k < g.w.size(); ++k)
            if (g.stop[k]) g.weight[k] *= stopWeight * n / tot;
    }
    return h;
}

struct Measured {
    double dc, f3, f6, stopDb, delay;
};

double crossing(const Vec& h, double fs, double dc, double db)
{
    const double level = std::fabs(dc) * std::pow(10.0, db / 20.0);
    const double df = 20.0;
    double prev = 0.0;
    for (double f = df; f < fs / 2; f += df) {
        if (std::abs(response(h, f, fs)) < level) {
            double lo = prev, hi = f;
            for (int i = 0; i < 40; ++i) {
                const double mid = 0.5 * (lo + hi);
                (std::abs(response(h, mid, fs)) < level ? hi : lo) = mid;
            }
            return 0.5 * (lo + hi);
        }
        prev = f;
    }
    return fs / 2;
}

Measured measure(const Vec& h, double fs, double baseNyquist)
{
    Measured m{};
    double s = 0.0, sn = 0.0;
    for (size_t n = 0; n < h.size(); ++n) {
        s += h[n];
        sn += (double)n * h[n];
    }
    m.dc = s;
    m.delay = sn / s;
    m.f3 = crossing(h, fs, s, -3.0);
    m.f6 = crossing(h, fs, s, -6.0);
    double worst = 0.0;
    const int pts = 8000;
    for (int i = 0; i <= pts; ++i) {
        const double f = baseNyquist + (fs / 2 - baseNyquist) * i / pts;
        worst = std::max(worst, std::abs(response(h, f, fs)));
    }
    m.stopDb = 20.0 * std::log10(std::max(worst, 1e-12));
    return m;
}

void scaleTo(Vec& h, double dc)
{
    double s = 0.0;
    for (double v : h) s += v;
    for (double& v : h) v *= dc / s;
}

// Factor-2 tables of the other rates: the prototype's analog response at the new raised rate.
Vec fromPrototype(const Spec& sp)
{
    const Vec proto = prototype();
    const double protoFs = 88200.0;
    const double fs = (double)sp.baseRate * sp.factor;
    const double protoDelaySec = 10.5 / protoFs;
    const double delay = protoDelaySec * fs;
    const double protoStop = 22050.0; // the prototype's stop band starts at its base Nyquist
    const int K = 24 * sp.taps + 2000;
    Grid g;
    for (int k = 0; k <= K; ++k) {
        const double f = fs / 2 * k / K;
        const double w = 2.0 * kPi * f / fs;
        const bool stop = f >= protoStop;
        cd t = 0.0;
        if (!stop) t = response(proto, f, protoFs) * std::polar(1.0, 2.0 * kPi * f * protoDelaySec);
        g.w.push_back(w);
        g.target.push_back(t * std::polar(1.0, -w * delay));
        g.weight.push_back(stop ? 40.0 : 1.0);
        g.stop.push_back(stop ? 1 : 0);
    }
    Vec h = lawsonDesign(g, sp.taps, 40.0);
    scaleTo(h, sp.dcGain);
    return h;
}

Vec rollOff(const Spec& sp, bool report)
{
    const double fs = (double)sp.baseRate * sp.factor;
    const double nyq = sp.baseRate / 2.0;
    const double a3 = std::pow(10.0, -3.0 / 20.0), a6 = std::pow(10.0, -6.0 / 20.0);
    const double linearDelay = (sp.taps - 1) / 2.0;
    const bool lowDelay = sp.delay < linearDelay - 1.0;
    double t3 = sp.f3, t6 = sp.f6; // where the target itself crosses -3/-6 dB
    double stopWeight = sp.stopWeight;
    Vec h;
    const int K = std::max(4096, 16 * sp.taps);
    for (int outer = 0; outer < 12; ++outer) {
        const double width = (t6 - t3) / (a3 - a6);
        const double fstop = t6 + a6 * width;
        const double fpass = fstop - width;
        Grid g;
        for (int k = 0; k <= K; ++k) {
            const double f = fs / 2 * k / K;
            const double w = 2.0 * kPi * f / fs;
            double amp, wt;
            char stop = 0;
            if (f <= fpass) {
                amp = 1.0;
                wt = 1.0;
            } else if (f < fstop) {
                amp = (fstop - f) / width;
                wt = 1.0;
            } else if (f < nyq) {
                amp = 0.0;
                wt = 0.05;
            } else {
                amp = 0.0;
                wt = stopWeight;
                stop = 1;
            }
            g.w.push_back(w);
            g.target.push_back(std::polar(amp, -w * linearDelay));
            g.weight.push_back(wt);
            g.stop.push_back(stop);
        }
        h = lawsonDesign(g, sp.taps, stopWeight);
        for (int n = 0; n < sp.taps / 2; ++n) {
                const double m = 0.5 * (h[n] + h[sp.taps - 1 - n]);
                h[n] = h[sp.taps - 1 - n] = m;
            }
        scaleTo(h, sp.dcGain);
        const Measured m = measure(h, fs, nyq);
        if (report)
            std::fprintf(stderr, "  %s pass %d: f3 %.1f f6 %.1f stop %.1f dB delay %.2f (weight %.0f)\n", sp.name,
                         outer, m.f3, m.f6, m.stopDb, m.delay, stopWeight);
        const bool edgesOk = std::fabs(m.f3 - sp.f3) < 5.0 && std::fabs(m.f6 - sp.f6) < 5.0;
        const bool stopOk = m.stopDb <= sp.designStopDb;
        if (edgesOk && stopOk) break;
        t3 += 1.5 * (sp.f3 - m.f3);
        t6 += 1.5 * (sp.f6 - m.f6);
        if (t6 < t3 + 10.0) t6 = t3 + 10.0;
        if (!stopOk) stopWeight *= 1.6;
    }
    if (lowDelay) {
        h = minimumPhase(h);
        scaleTo(h, sp.dcGain);
    }
    return h;
}

void writeTable(FILE* out, const Spec& sp, const Vec& h)
{
    std::fprintf(out, "const float %s[%d] = {\n", sp.name, sp.taps);
    for (int i = 0; i < sp.taps; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.9g", (double)(float)h[i]);
        std::string s(buf);
        if (s.find_first_of(".e") == std::string::npos) s += ".0";
        std::fprintf(out, "%sf,%s", s.c_str(), (i % 6 == 5 || i == sp.taps - 1) ? "\n" : " ");
    }
    std::fprintf(out, "};\n\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_antialias <output.cpp> [--report]\n");
        return 2;
    }
    const bool report = argc > 2 && std::strcmp(argv[2], "--report") == 0;
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Generated by tools/gen/antialias/gen_antialias.cpp; do not edit.\n"
                      "#include \"dsp/data/antialias/AntiAliasFir.h\"\n\nnamespace AntiAliasFir {\n\n");
    for (const Spec& sp : kSpecs) {
        Vec h;
        if (sp.kind == Kind::Prototype) {
            // Written exactly as given.
            std::fprintf(out, "const float %s[%d] = {\n", sp.name, sp.taps);
            for (int i = 0; i < 22; ++i)
                std::fprintf(out, "%sf,%s", kPrototypeHalf[i < 11 ? i : 21 - i], (i % 6 == 5 || i == 21) ? "\n" : " ");
            std::fprintf(out, "};\n\n");
            h = prototype();
        } else {
            h = sp.kind == Kind::FromPrototype ? fromPrototype(sp) : rollOff(sp, report);
            writeTable(out, sp, h);
        }
        if (report) {
            Vec hf(h.size());
            for (size_t i = 0; i < h.size(); ++i) hf[i] = (float)h[i];
            const Measured m = measure(hf, (double)sp.baseRate * sp.factor, sp.baseRate / 2.0);
            std::fprintf(stderr, "%s: taps %d dc %.4f (%.4f) f3 %.0f (%.0f) f6 %.0f (%.0f) stop %.1f (%.0f) delay %.2f (%.1f)\n",
                         sp.name, sp.taps, m.dc, sp.dcGain, m.f3, sp.f3, m.f6, sp.f6, m.stopDb, sp.stopDb, m.delay,
                         sp.delay);
        }
    }
    std::fprintf(out, "const Table kTables[kTableCount] = {\n");
    for (const Spec& sp : kSpecs)
        std::fprintf(out, "    {\"%s\", %d, %d, %d, %s},\n", sp.name, sp.baseRate, sp.factor, sp.taps, sp.name);
    std::fprintf(out, "};\n\n} // namespace AntiAliasFir\n");
    std::fclose(out);
    return 0;
}
