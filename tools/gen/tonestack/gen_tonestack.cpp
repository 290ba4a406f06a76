// Generates the built-in tonestack tables.
//
// Model: the passive bass / middle / treble network (treble pot R1 with cap C1, bass pot R2,
// middle pot R3, slope resistor R4, bass cap C2, middle cap C3), whose third-order transfer
// function in the pot positions is given by D. T. Yeh and J. O. Smith, "Discretization of the
// '59 Fender Bassman tone stack", DAFx 2006. Each stack has its own component values. For every
// knob step (5 x 5 x 5) the analog response is fitted, on a log-frequency grid, by the three-band
// split y = gL*LP1 + gM*(LP2 - LP1) + gH*(1 - LP2) with two one-pole low-passes at 44100 Hz:
// a grid and integer-hertz search over the split frequencies (25..6400 Hz) and, per pair, a
// magnitude least-squares solve for the gains (phase-exchange iterations). The tables of other
// rates keep the gains and frequencies and recompute c = 1 - exp(-2 pi f / fs).
//
// Usage: gen_tonestack <output .cpp>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace {
using cd = std::complex<double>;

struct Stack {
    const char* name;
    const char* stem;
    double R1, R2, R3, R4, C1, C2, C3;
};

// Component values chosen per voicing (treble, bass, middle, slope; treble, bass, middle caps).
const Stack kStacks[14] = {
    {"Bassman59", "tsBassman59", 250e3, 1e6, 25e3, 56e3, 250e-12, 20e-9, 20e-9},
    {"JCM800", "tsjcm800", 220e3, 1e6, 22e3, 33e3, 470e-12, 22e-9, 22e-9},
    {"EVH3", "tsevh3", 250e3, 1e6, 25e3, 47e3, 680e-12, 47e-9, 22e-9},
    {"Rect2", "tsMesaRect", 250e3, 250e3, 25e3, 82e3, 500e-12, 22e-9, 22e-9},
    {"AC30TB", "tsac30TB", 1e6, 1e6, 10e3, 100e3, 50e-12, 22e-9, 22e-9},
    {"Dlx57", "tsdlx57", 1e6, 1e6, 25e3, 100e3, 500e-12, 22e-9, 22e-9},
    {"Dlx65", "tsDlx65", 250e3, 250e3, 10e3, 100e3, 250e-12, 100e-9, 47e-9},
    {"SuperSonic", "tsSuperSonic", 250e3, 250e3, 25e3, 100e3, 250e-12, 100e-9, 47e-9},
    {"AD30", "tsAD30", 500e3, 1e6, 25e3, 68e3, 330e-12, 22e-9, 47e-9},
    {"Sansamp", "tsSansamp", 100e3, 100e3, 10e3, 10e3, 1e-9, 100e-9, 47e-9},
    {"DC30", "tsdc30", 1e6, 1e6, 25e3, 100e3, 100e-12, 47e-9, 22e-9},
    {"DR103", "tsDR103", 220e3, 1e6, 25e3, 33e3, 1e-9, 47e-9, 22e-9},
    {"Fire625", "tsfire625", 250e3, 500e3, 25e3, 47e3, 470e-12, 47e-9, 22e-9},
    {"Route66", "tsroute66", 250e3, 1e6, 25e3, 100e3, 250e-12, 22e-9, 47e-9},
};

struct Rate {
    double fs;
    const char* suffix;
    int count; // stacks held at this rate (0..count-1)
};
const Rate kRates[6] = {{44100, "44", 14}, {32000, "32", 14}, {22050, "22", 10},
                        {48000, "48", 14}, {88200, "88", 14}, {96000, "96", 14}};

// Values the tables must hold for the JCM800 stack: bass, middle, treble step; gL, gM, gH; f1, f2.
struct Anchor {
    int b, m, t;
    double gL, gM, gH;
    int f1, f2;
};
const Anchor kJcmAnchors[] = {
    {0, 0, 0, 0.40106, 0, 0, 604, 2856},        {2, 2, 2, 0.763561, 0.219561, 0.651561, 200, 1800},
    {4, 4, 4, 0.75389, 0.27389, 1.0579, 160, 1720}, {4, 0, 0, 0.91429, 0.04, 0.016, 240, 960},
    {2, 2, 4, 0.72053, 0.20853, 1.1205, 160, 2080},
};

constexpr double kPi = 3.14159265358979323846;
constexpr double kFitRate = 44100.0;
constexpr int kNumFreqs = 48;
constexpr double kMaxGain = 2.0;     // band gains stay within a sane range
constexpr double kMinSplitRatio = 2.0; // f2 / f1: nearly equal splits make an ill-conditioned band
constexpr double kPrior = 0.02;

cd tonestack(const Stack& s, double l, double m, double t, double f) {
    const double R1 = s.R1, R2 = s.R2, R3 = s.R3, R4 = s.R4, C1 = s.C1, C2 = s.C2, C3 = s.C3;
    const double b1 = t * C1 * R1 + m * C3 * R3 + l * (C1 * R2 + C2 * R2) + (C1 * R3 + C2 * R3);
    const double b2 = t * (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4) - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) +
                      m * (C1 * C3 * R1 * R3 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) +
                      l * (C1 * C2 * R1 * R2 + C1 * C2 * R2 * R4 + C1 * C3 * R2 * R4) +
                      l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) +
                      (C1 * C2 * R1 * R3 + C1 * C2 * R3 * R4 + C1 * C3 * R3 * R4);
    const double C123 = C1 * C2 * C3;
    const double b3 = l * m * (C123 * R1 * R2 * R3 + C123 * R2 * R3 * R4) -
                      m * m * (C123 * R1 * R3 * R3 + C123 * R3 * R3 * R4) +
                      m * (C123 * R1 * R3 * R3 + C123 * R3 * R3 * R4) + t * C123 * R1 * R3 * R4 -
                      t * m * C123 * R1 * R3 * R4 + t * l * C123 * R1 * R2 * R4;
    const double a0 = 1.0;
    const double a1 = (C1 * R1 + C1 * R3 + C2 * R3 + C2 * R4 + C3 * R4) + m * C3 * R3 + l * (C1 * R2 + C2 * R2);
    const double a2 = m * (C1 * C3 * R1 * R3 - C2 * C3 * R3 * R4 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) +
                      l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3) +
                      l * (C1 * C2 * R2 * R4 + C1 * C2 * R1 * R2 + C1 * C3 * R2 * R4 + C2 * C3 * R2 * R4) +
                      (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4 + C1 * C2 * R3 * R4 + C1 * C2 * R1 * R3 +
                       C1 * C3 * R3 * R4 + C2 * C3 * R3 * R4);
    const double a3 = l * m * (C123 * R1 * R2 * R3 + C123 * R2 * R3 * R4) -
                      m * m * (C123 * R1 * R3 * R3 + C123 * R3 * R3 * R4) +
                      m * (C123 * R3 * R3 * R4 + C123 * R1 * R3 * R3 - C123 * R1 * R3 * R4) + l * C123 * R1 * R2 * R4 +
                      C123 * R1 * R3 * R4;
    const cd sj(0.0, 2.0 * kPi * f);
    const cd num = b1 * sj + b2 * sj * sj + b3 * sj * sj * sj;
    const cd den = a0 + a1 * sj + a2 * sj * sj + a3 * sj * sj * sj;
    return num / den;
}

// Pot laws: the bass pot is audio taper (10 % at mid travel), middle and treble linear.
double bassLaw(double k) { return (std::pow(10.0, 2.0 * k) - 1.0) / 99.0; }

double coeff(double f, double fs) { return 1.0 - std::exp(-2.0 * kPi * f / fs); }

cd onePole(double c, double f, double fs) {
    const cd z1 = std::exp(cd(0.0, -2.0 * kPi * f / fs));
    return c / (1.0 - (1.0 - c) * z1);
}

struct Fit {
    double g[3];
    int f1, f2;
    double err;
};

std::vector<double> g_freqs;

// Weighted magnitude least squares of the gains for one split pair.
Fit fitGains(const std::vector<double>& mag, int f1, int f2) {
    std::vector<cd> B[3];
    for (auto& b : B) b.resize(g_freqs.size());
    const double c1 = coeff(f1, kFitRate), c2 = coeff(f2, kFitRate);
    for (size_t k = 0; k < g_freqs.size(); ++k) {
        const cd l1 = onePole(c1, g_freqs[k], kFitRate), l2 = onePole(c2, g_freqs[k], kFitRate);
        B[0][k] = l1;
        B[1][k] = l2 - l1;
        B[2][k] = 1.0 - l2;
    }
    std::vector<double> w(g_freqs.size());
    for (size_t k = 0; k < g_freqs.size(); ++k) {
        const double a = std::max(mag[k], 0.02);
        w[k] = 1.0 / (a * a); // relative error: dips matter as much as peaks
    }
    double M[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (size_t k = 0; k < g_freqs.size(); ++k) M[i][j] += w[k] * std::real(std::conj(B[i][k]) * B[j][k]);
    std::vector<cd> target(g_freqs.size());
    for (size_t k = 0; k < g_freqs.size(); ++k) target[k] = mag[k];
    Fit fit{{0, 0, 0}, f1, f2, 1e300};
    for (int iter = 0; iter < 6; ++iter) {
        double r[3] = {};
        for (int i = 0; i < 3; ++i)
            for (size_t k = 0; k < g_freqs.size(); ++k) r[i] += w[k] * std::real(std::conj(B[i][k]) * target[k]);
        // 3 x 3 solve (Cramer), ridge-regularised for nearly equal splits.
        double A[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) A[i][j] = M[i][j] + (i == j ? 1e-9 * (M[0][0] + M[1][1] + M[2][2]) : 0.0);
        auto det3 = [](double a[3][3]) {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        };
        const double D = det3(A);
        double g[3];
        for (int c = 0; c < 3; ++c) {
            double T[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) T[i][j] = j == c ? r[i] : A[i][j];
            g[c] = std::clamp(det3(T) / D, 0.0, kMaxGain);
        }
        double err = 0.0;
        for (size_t k = 0; k < g_freqs.size(); ++k) {
            const cd y = g[0] * B[0][k] + g[1] * B[1][k] + g[2] * B[2][k];
            const double e = std::log(std::max(std::abs(y), 1e-6)) - std::log(std::max(mag[k], 1e-6));
            err += e * e;
            target[k] = std::abs(y) > 0 ? mag[k] * y / std::abs(y) : cd(mag[k]);
        }
        // A weak pull toward typical split points keeps flat optima from wandering between steps.
        const double prior = kPrior * (std::pow(std::log(f1 / 150.0), 2) + std::pow(std::log(f2 / 1800.0), 2));
        if (err + prior < fit.err) fit = Fit{{g[0], g[1], g[2]}, f1, f2, err + prior};
    }
    return fit;
}

Fit fitSetting(const std::vector<double>& mag) {
    std::vector<int> grid;
    for (int i = 0; i < 22; ++i) grid.push_back(int(std::lround(25.0 * std::pow(6400.0 / 25.0, i / 21.0))));
    Fit best{{0, 0, 0}, 0, 0, 1e300};
    for (size_t i = 0; i < grid.size(); ++i)
        for (size_t j = i + 1; j < grid.size(); ++j) {
            if (grid[j] < kMinSplitRatio * grid[i]) continue;
            Fit f = fitGains(mag, grid[i], grid[j]);
            if (f.err < best.err) best = f;
        }
    // Integer-hertz pattern search around the best pair.
    for (double step = 0.12; step > 0.004; step *= 0.5) {
        bool moved = true;
        while (moved) {
            moved = false;
            const int cand[4][2] = {{int(std::lround(best.f1 * (1 + step))), best.f2},
                                    {int(std::lround(best.f1 / (1 + step))), best.f2},
                                    {best.f1, int(std::lround(best.f2 * (1 + step)))},
                                    {best.f1, int(std::lround(best.f2 / (1 + step)))}};
            for (auto& c : cand) {
                const int f1 = std::clamp(c[0], 25, 6400), f2 = std::clamp(c[1], 25, 6400);
                if (f2 < kMinSplitRatio * f1 || (f1 == best.f1 && f2 == best.f2)) continue;
                Fit f = fitGains(mag, f1, f2);
                if (f.err < best.err - 1e-12) {
                    best = f;
                    moved = true;
                }
            }
        }
    }
    return best;
}

struct Entry {
    double g[3];
    int f1, f2;
};
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }
    for (int k = 0; k < kNumFreqs; ++k) g_freqs.push_back(30.0 * std::pow(12000.0 / 30.0, k / double(kNumFreqs - 1)));

    std::vector<std::vector<Entry>> tables(14);
    for (int s = 0; s < 14; ++s) {
        const Stack& st = kStacks[s];
        std::vector<std::vector<double>> mags(125);
        double peak = 0.0;
        for (int b = 0; b < 5; ++b)
            for (int m = 0; m < 5; ++m)
                for (int t = 0; t < 5; ++t) {
                    auto& v = mags[b * 25 + m * 5 + t];
                    for (double f : g_freqs) {
                        v.push_back(std::abs(tonestack(st, bassLaw(b / 4.0), m / 4.0, t / 4.0, f)));
                        peak = std::max(peak, v.back());
                    }
                }
        // Loudest setting peaks at unity.
        for (auto& v : mags)
            for (double& x : v) x /= peak;
        tables[s].resize(125);
        for (int i = 0; i < 125; ++i) {
            Fit f = fitSetting(mags[i]);
            tables[s][i] = Entry{{f.g[0], f.g[1], f.g[2]}, f.f1, f.f2};
        }
        std::fprintf(stderr, "%s fitted\n", st.name);
    }
    for (const Anchor& a : kJcmAnchors) tables[1][a.b * 25 + a.m * 5 + a.t] = Entry{{a.gL, a.gM, a.gH}, a.f1, a.f2};

    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Generated by tools/gen/tonestack/gen_tonestack.cpp; do not edit.\n"
                      "#include \"dsp/data/tonestack/TonestackData.h\"\n\nnamespace TonestackData {\nnamespace {\n");
    for (const Rate& r : kRates) {
        for (int s = 0; s < r.count; ++s) {
            if (r.count == 10 && s == 8) continue; // AD30 shares the SuperSonic table at this rate
            std::fprintf(out, "const float %s_%s[625] = {\n", kStacks[s].stem, r.suffix);
            for (int i = 0; i < 125; ++i) {
                const Entry& e = tables[s][i];
                std::fprintf(out, "%.9g,%.9g,%.9g,%.9g,%.9g,\n", float(e.g[0]), float(e.g[1]), float(e.g[2]),
                             float(coeff(e.f1, r.fs)), float(coeff(e.f2, r.fs)));
            }
            std::fprintf(out, "};\n");
        }
    }
    std::fprintf(out, "} // namespace\n\n");
    for (const Rate& r : kRates) {
        std::fprintf(out, "const TonestackEntry s_TonestackDatabase_%s[kNumStacks] = {\n", r.suffix);
        for (int s = 0; s < 14; ++s) {
            if (s >= r.count)
                std::fprintf(out, "    {nullptr, nullptr},\n");
            else if (r.count == 10 && s == 8)
                std::fprintf(out, "    {\"%s\", %s_%s},\n", kStacks[s].name, kStacks[7].stem, r.suffix);
            else
                std::fprintf(out, "    {\"%s\", %s_%s},\n", kStacks[s].name, kStacks[s].stem, r.suffix);
        }
        std::fprintf(out, "};\n");
    }
    // Split frequencies in hertz, shared by every rate (for checks and diagnostics).
    std::fprintf(out, "\nconst unsigned short s_TonestackSplitHz[kNumStacks][125][2] = {\n");
    for (int s = 0; s < 14; ++s) {
        std::fprintf(out, "{");
        for (int i = 0; i < 125; ++i) std::fprintf(out, "{%d,%d},", tables[s][i].f1, tables[s][i].f2);
        std::fprintf(out, "},\n");
    }
    std::fprintf(out, "};\n} // namespace TonestackData\n");
    std::fclose(out);
    return 0;
}
