// Generates the built-in cabinet impulse responses.
//
// Every response is synthesised from a parametric model of a miked speaker cabinet; nothing is
// measured or copied. The magnitude response (in dB over frequency) is the sum of:
//  - speaker: a second-order high-pass at the cone resonance (Q higher in a closed box), a
//    fourth-order roll-off above the cone's upper limit (lower for larger cones), cone break-up
//    peaks and dips (speaker voicing, plus seeded variation per response);
//  - cabinet: closed back: a box bump in the low mids; open back: a dipole low cut and a shallow
//    rear-wave comb; several speakers: a mild interference dip;
//  - microphone: dynamic presence peak (SM57, MD421), flatter broadcast dynamic (SM7), ribbon
//    roll-off (R121), condensers nearly flat (C414, U47, U87, TLM 107);
//  - position: on the cap brighter, cone edge darker; proximity bass boost of directional
//    microphones falling with distance.
// The magnitude is sampled on a 16384-point grid at the database's rate and made minimum phase
// through the real cepstrum; the response is cut to length with a half-Hann fade over its last
// quarter and scaled so that its 44100 Hz form has unit energy (the same scale at every rate,
// so a cabinet is equally loud at every rate). Room responses add a sparse, decaying pattern of
// reflections after a short pre-delay; diffuse responses are darker and smeared by a few early
// reflections. Variation comes from a PRNG seeded by the response's name (FNV-1a), so the output
// is the same on every run.
//
// Usage: gen_cabir <output dir>   (writes cab_ir.bin, little-endian float32, and CabTables.cpp)
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr int kFft = 16384;

// ---------------------------------------------------------------- FFT (radix 2, in place)
void fft(std::vector<cd>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2 * kPi / double(len) * (inverse ? 1 : -1);
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const cd w = std::polar(1.0, ang * double(k));
                const cd u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
    if (inverse)
        for (auto& x : a) x /= double(n);
}

// ---------------------------------------------------------------- deterministic variation
uint64_t fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}
struct Rng {
    uint64_t s;
    double next() { // splitmix64 -> [0, 1)
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return double(z >> 11) / 9007199254740992.0;
    }
    double range(double a, double b) { return a + (b - a) * next(); }
};

// ---------------------------------------------------------------- magnitude building blocks (dB)
double peakDb(double f, double fc, double gainDb, double q) {
    // Log-frequency bell: gain at fc, falling with the octave distance scaled by Q.
    const double x = std::log2(f / fc) * q * 1.4;
    return gainDb / (1.0 + x * x);
}
double shelfDb(double f, double fc, double gainDb, bool high) {
    const double x = std::log2(f / fc) * 2.0;
    const double s = 0.5 * (1.0 + std::tanh(x));
    return gainDb * (high ? s : 1.0 - s);
}
double highPassDb(double f, double fc, double q, int order2) {
    // Second-order sections (analog magnitude).
    const double r = f / fc;
    const double m2 = (r * r * r * r) / ((1 - r * r) * (1 - r * r) + (r / q) * (r / q));
    return 10.0 * std::log10(std::max(m2, 1e-30)) * order2;
}
double lowPassDb(double f, double fc, double q, int order2) {
    const double r = f / fc;
    const double m2 = 1.0 / ((1 - r * r) * (1 - r * r) + (r / q) * (r / q));
    return 10.0 * std::log10(std::max(m2, 1e-30)) * order2;
}
double firstOrderHpDb(double f, double fc) { return 10.0 * std::log10((f * f) / (f * f + fc * fc)); }

enum Mic { SM57, SM7, MD421, R121, C414, U47, U87, TLM107 };
enum Pos { Cap, CapEdge, Cone, ConeEdge, FarField };

struct Speaker { // voicing of a speaker model
    double resonance, upper, peakHz, peakDb, dipHz, dipDb;
};

struct Voice {
    std::string name; // seeds the variation
    double diameter = 12;
    int count = 1;
    bool closed = true;
    bool bass = false;
    Speaker spk{80, 5200, 2600, 3.5, 900, -2.5};
    Mic mic = SM57;
    Pos pos = CapEdge;
    double distanceIn = 1;
    double bandLow = 0, bandHigh = 0; // lo-fi band limits (0: none)
};

double voiceDb(const Voice& voice, double f) {
    // Every response is its own unit: the speaker voicing moves a little with the name's seed.
    Voice v = voice;
    Rng vary{fnv1a(voice.name)};
    v.spk.resonance *= vary.range(0.88, 1.12);
    v.spk.upper *= vary.range(0.85, 1.15);
    v.spk.peakHz *= vary.range(0.85, 1.15);
    v.spk.peakDb += vary.range(-1.0, 1.0);
    v.spk.dipHz *= vary.range(0.85, 1.15);
    double db = 0;
    // Speaker.
    const double q = v.closed ? 1.05 : 0.7;
    db += highPassDb(f, v.spk.resonance, q, 1);
    db += highPassDb(f, v.spk.resonance * 0.45, 0.6, 1); // excursion limit
    db += lowPassDb(f, v.spk.upper, 0.75, 2);
    db += lowPassDb(f, std::min(v.spk.upper * 2.2, 15000.0), 0.6, 1);
    db += peakDb(f, v.spk.peakHz, v.spk.peakDb, 2.0);
    db += peakDb(f, v.spk.dipHz, v.spk.dipDb, 1.5);
    // Cabinet.
    if (v.closed) {
        const double bumpHz = v.count >= 4 ? 110 : (v.count >= 2 ? 130 : 160);
        const double bumpDb = v.count >= 4 ? 3.0 : (v.count >= 2 ? 2.0 : 1.2);
        db += peakDb(f, bumpHz * (v.bass ? 0.7 : 1.0), bumpDb, 1.2);
    } else {
        db += firstOrderHpDb(f, 180.0) * 0.6;
        const double spacing = 343.0 / (2 * 0.25); // rear wave around a 25 cm deep box
        if (f < 2500) db += -1.2 * (0.5 + 0.5 * std::cos(2 * kPi * f / spacing)) * (1.0 - f / 2500.0);
    }
    if (v.count > 1) db += peakDb(f, 2900.0 / std::pow(v.count, 0.3), -1.5 - 0.3 * v.count, 2.5);
    // Microphone.
    switch (v.mic) {
    case SM57: db += peakDb(f, 5600, 5.0, 1.4) + lowPassDb(f, 14000, 0.7, 1) + shelfDb(f, 150, -1.5, false); break;
    case SM7: db += peakDb(f, 4200, 2.0, 0.8) + lowPassDb(f, 11000, 0.7, 1); break;
    case MD421: db += peakDb(f, 4600, 3.5, 1.2) + shelfDb(f, 220, 2.0, false) + lowPassDb(f, 15000, 0.7, 1); break;
    case R121: db += shelfDb(f, 3000, -4.0, true) + shelfDb(f, 300, 2.0, false) + lowPassDb(f, 9000, 0.6, 1); break;
    case C414: db += peakDb(f, 10000, 2.5, 0.8) + lowPassDb(f, 18000, 0.7, 1); break;
    case U47: db += shelfDb(f, 220, 1.5, false) + peakDb(f, 8000, 1.5, 0.8) + lowPassDb(f, 15000, 0.7, 1); break;
    case U87: db += peakDb(f, 9000, 2.0, 1.0) + lowPassDb(f, 17000, 0.7, 1); break;
    case TLM107: db += peakDb(f, 7000, 1.5, 0.7) + lowPassDb(f, 18000, 0.7, 1); break;
    }
    // Position.
    switch (v.pos) {
    case Cap: db += shelfDb(f, 2500, 3.0, true); break;
    case CapEdge: db += shelfDb(f, 2500, 1.0, true); break;
    case Cone: db += shelfDb(f, 2000, -2.0, true); break;
    case ConeEdge: db += shelfDb(f, 1800, -3.5, true) + peakDb(f, 700, 1.0, 1.0); break;
    case FarField: db += shelfDb(f, 1500, -4.0, true); break;
    }
    const bool directional = v.mic != C414 && v.mic != TLM107;
    if (directional) db += shelfDb(f, 200, 6.0 * std::exp(-v.distanceIn / 2.0), false);
    if (v.bandLow > 0) db += highPassDb(f, v.bandLow, 0.7, 2) + lowPassDb(f, v.bandHigh, 0.9, 2);
    // Per-response variation: a few smooth seeded resonances.
    Rng rng{fnv1a(v.name) ^ 0x5bd1e995ull};
    for (int i = 0; i < 6; ++i) {
        const double fc = 150.0 * std::pow(5000.0 / 150.0, rng.next());
        db += peakDb(f, fc, rng.range(-3.5, 3.5), rng.range(0.7, 2.5));
    }
    return db;
}

// Minimum-phase response of length len at rate fs from a magnitude in dB (plus a linear scale).
std::vector<double> minimumPhase(const Voice& v, double fs, int len, double scale) {
    std::vector<cd> a(kFft);
    for (int k = 0; k <= kFft / 2; ++k) {
        const double f = std::max(double(k) * fs / kFft, 5.0);
        double db = voiceDb(v, f);
        db = std::max(db, -120.0);
        a[k] = std::log(std::pow(10.0, db / 20.0) * scale);
        if (k > 0 && k < kFft / 2) a[kFft - k] = a[k];
    }
    fft(a, true); // real cepstrum
    for (int n = 1; n < kFft / 2; ++n) a[n] *= 2.0;
    for (int n = kFft / 2 + 1; n < kFft; ++n) a[n] = 0.0;
    fft(a, false);
    for (auto& x : a) x = std::exp(x);
    fft(a, true);
    std::vector<double> h(len);
    const int fade = len / 4;
    for (int n = 0; n < len; ++n) {
        double w = 1.0;
        if (n >= len - fade) w = 0.5 * (1.0 + std::cos(kPi * double(n - (len - fade)) / double(fade)));
        h[n] = a[n].real() * w;
    }
    return h;
}

double energy(const std::vector<double>& h) {
    double e = 0;
    for (double x : h) e += x * x;
    return e;
}

// ---------------------------------------------------------------- name parsing
bool has(const std::string& s, const char* t) { return s.find(t) != std::string::npos; }

Voice voiceFromName(const std::string& name, bool closed) {
    Voice v;
    v.name = name;
    v.closed = closed;
    v.bass = has(name, "bass") || has(name, "SVT") || has(name, "Aquilar") || has(name, "Hartke") || has(name, "B15") ||
             has(name, "GK") || has(name, "Bass_Master");
    if (has(name, "115") || has(name, "B15")) v.diameter = 15;
    else if (has(name, "118")) v.diameter = 18;
    else if (has(name, "P10Q") || has(name, "410") || has(name, "810") || has(name, "910") || has(name, "210") ||
             has(name, "4x10") || has(name, "Hartke"))
        v.diameter = 10;
    struct C {
        const char* tok;
        int n;
    } counts[] = {{"810", 8}, {"910", 9}, {"412", 4}, {"410", 4}, {"4x10", 4}, {"Hartke", 4}, {"1960", 4},
                  {"Rectifier", 4}, {"Sheffield", 4}, {"Hiwatt", 4}, {"ENGL", 4}, {"Orange", 4}, {"Uberkab", 4},
                  {"Soldano", 4}, {"Bassman", 4}, {"ZQ", 4}, {"212", 2}, {"210", 2}, {"2x12", 2}, {"Twin", 2},
                  {"AC30", 2}, {"JC120", 2}, {"Matchless", 2}, {"112", 1}, {"115", 1}, {"118", 1}};
    v.count = 1;
    for (const C& c : counts)
        if (has(name, c.tok)) {
            v.count = c.n;
            break;
        }
    if (has(name, "SM57") || has(name, "dyn57")) v.mic = SM57;
    else if (has(name, "SM7")) v.mic = SM7;
    else if (has(name, "MD421")) v.mic = MD421;
    else if (has(name, "R121") || has(name, "R_121")) v.mic = R121;
    else if (has(name, "C414")) v.mic = C414;
    else if (has(name, "U47")) v.mic = U47;
    else if (has(name, "U87")) v.mic = U87;
    else if (has(name, "TLM_107")) v.mic = TLM107;
    else if (has(name, "L6")) v.mic = U87;
    if (has(name, "ConeEdge")) v.pos = ConeEdge;
    else if (has(name, "CapEdge")) v.pos = CapEdge;
    else if (has(name, "Cone")) v.pos = Cone;
    else if (has(name, "FF")) v.pos = FarField;
    else if (has(name, "OnAxis") || has(name, "OnAsix") || has(name, "Cap")) v.pos = Cap;
    for (int in : {0, 1, 3, 12, 24})
        if (has(name, ("_" + std::to_string(in) + "in").c_str())) v.distanceIn = in;
    if (has(name, "Eleven")) v.distanceIn = 2;
    // Speaker voicing from the cone size and the family of the name.
    Speaker s{80, 5200, 2600, 3.5, 900, -2.5};
    if (v.diameter == 10) s = {95, 5000, 2800, 3.0, 1100, -2.0};
    if (v.diameter == 15) s = {55, 3600, 2000, 2.5, 700, -2.0};
    if (v.diameter == 18) s = {42, 2500, 1500, 2.0, 500, -1.5};
    if (v.bass) {
        s.resonance *= 0.75;
        s.upper *= 0.8;
    }
    if (has(name, "V30")) s = {85, 5600, 2900, 5.0, 1100, -3.0};
    if (has(name, "G12M") || has(name, "Greenback")) s = {75, 4800, 1700, 3.0, 3500, -2.0};
    if (has(name, "T75")) s = {78, 6000, 4400, 4.0, 1000, -3.5};
    if (has(name, "Blue") || has(name, "Silver")) s = {80, 6200, 3400, 4.5, 1200, -2.0};
    if (has(name, "JC120")) s = {80, 6500, 3000, 2.0, 900, -1.0};
    v.spk = s;
    return v;
}

// ---------------------------------------------------------------- output
struct Blob {
    std::vector<float> data;
    std::map<std::string, std::pair<size_t, int>> index; // array name -> offset, length
    size_t add(const std::string& arrayName, const std::vector<double>& h) {
        const size_t off = data.size();
        for (double x : h) data.push_back(float(x));
        index[arrayName] = {off, int(h.size())};
        return off;
    }
};

struct RateInfo {
    double fs;
    const char* suffix;
    int len;
};
// Lengths of about 21.4 ms at every rate: at least the FIR lengths the cores use, including the
// resampling cores' 942 samples at 44100 Hz.
const RateInfo kRates[6] = {{44100, "44", 942}, {48000, "48", 1028}, {88200, "88", 1885},
                            {96000, "96", 2057}, {32000, "32", 683}, {22050, "22", 471}};

Blob g_blob;
std::map<std::string, double> g_scale; // response stem -> scale making the 44100 Hz form unit energy

double scaleFor(const std::string& stem, const Voice& v) {
    auto it = g_scale.find(stem);
    if (it != g_scale.end()) return it->second;
    const double e = energy(minimumPhase(v, 44100, 942, 1.0));
    return g_scale[stem] = 1.0 / std::sqrt(e);
}

std::string addVoice(const std::string& stem, const Voice& v, const RateInfo& r, int len = 0) {
    const std::string name = stem + "_" + r.suffix;
    if (!g_blob.index.count(name)) g_blob.add(name, minimumPhase(v, r.fs, len ? len : r.len, scaleFor(stem, v)));
    return name;
}

// Room: the cabinet heard by a distant condenser, through a sparse decaying reflection pattern.
std::string addRoom(const std::string& stem, Voice v) {
    const std::string name = stem + "_44";
    v.mic = TLM107;
    v.pos = FarField;
    v.distanceIn = 60;
    const std::vector<double> dry = minimumPhase(v, 44100, 2048, 1.0);
    std::vector<double> pattern(2048, 0.0);
    Rng rng{fnv1a(stem)};
    const int pre = 90 + int(rng.range(0, 40));
    pattern[size_t(pre)] = 1.0;
    for (int i = 0; i < 40; ++i) {
        const int t = pre + 40 + int(rng.range(0, 1700));
        const double decay = std::exp(-double(t - pre) / 500.0);
        pattern[size_t(t)] += (rng.next() < 0.5 ? -1 : 1) * rng.range(0.2, 0.6) * decay;
    }
    std::vector<double> h(2048, 0.0);
    for (int n = 0; n < 2048; ++n)
        if (pattern[size_t(n)] != 0.0)
            for (int k = 0; n + k < 2048; ++k) h[size_t(n + k)] += pattern[size_t(n)] * dry[size_t(k)];
    for (int n = 1536; n < 2048; ++n) h[size_t(n)] *= 0.5 * (1.0 + std::cos(kPi * (n - 1536) / 512.0));
    const double s = 1.0 / std::sqrt(energy(h));
    for (double& x : h) x *= s;
    g_blob.add(name, h);
    return name;
}

// Diffuse: a darker, slightly smeared colouring applied after the close microphone.
std::string addDiffuse(const std::string& stem, Voice v) {
    const std::string name = stem + "_44";
    Voice d;
    d.name = stem;
    d.spk = {40, 9000, v.spk.dipHz, -2.0, v.spk.peakHz, -3.0};
    d.mic = SM57;
    d.pos = FarField;
    d.distanceIn = 12;
    d.count = 1;
    std::vector<double> h = minimumPhase(d, 44100, 512, 1.0);
    Rng rng{fnv1a(stem + "#")};
    std::vector<double> out(h);
    for (int i = 0; i < 4; ++i) {
        const int t = 20 + int(rng.range(0, 200));
        const double g = rng.range(0.15, 0.4) * (rng.next() < 0.5 ? -1 : 1);
        for (int k = 0; t + k < 512; ++k) out[size_t(t + k)] += g * h[size_t(k)];
    }
    for (int n = 384; n < 512; ++n) out[size_t(n)] *= 0.5 * (1.0 + std::cos(kPi * (n - 384) / 128.0));
    const double s = 1.0 / std::sqrt(energy(out));
    for (double& x : out) x *= s;
    g_blob.add(name, out);
    return name;
}

// ---------------------------------------------------------------- the databases
const char* kCabSimStems[49] = {"BassmanP10Q_SM7_CapEdge", "BassmanP10Q_SM7_CapEdge", "BassmanP10Q_SM7_ConeEdge",
    "Marshall1960A_G12Ms_SM7_CapEdge_1in", "Marshall1960A_G12Ms_SM57_CapEdge_1in", "Marshall1960A_G12Ms_SM57_CapEdge_1in",
    "Marshall1960B_T75s_SM7_ConeEdge_1in", "Marshall1960B_T75s_SM57_CapEdge_1in", "Marshall1960B_T75s_SM57_ConeEdge_1in",
    "Marshall1960B_V30s_SM7_ConeEdge_1in", "Marshall1960B_V30s_SM57_CapEdge_1in", "MesaRectifierV30s_SM7_ConeEdge_1in",
    "MesaRectifierV30s_SM57_CapEdge_1in", "TwinJensenC12N_SM7_ConeEdge_1in", "TwinJensenC12N_SM57_CapEdge_1in",
    "VoxAC30Blues_SM7_ConeEdge_1in", "VoxAC30Blues_SM57_CapEdge_1in", "VoxAC30Silvers_SM7_ConeEdge_1in",
    "VoxAC30Blue_SM7_OnAsix_Eleven", "Bassman_1958_4x10_L6", "Marhshall_Greenbacks_SM7_OnAxis_Eleven",
    "Blackface_1965_2x12_L6", "AmpegSVT810_70", "JC120_Roland12s_R121_CapEdge_3in", "Marshall1960B_T75s_R121_CapEdge_1in",
    "Marshall1960B_V30s_R121_CapEdge_1in", "Sheffield1200s_5150_R121_CapEdge_1in", "TweedDeluxeP12R_R121_CapEdge_3in",
    "TwinJensenC12N_R121_CapEdge_1in", "VoxAC30Blues_R121_CapEdge_3in", "TwinJensenC12N_R121_CapEdge_0in",
    "TweedDeluxeP12R_R121_ConeEdge_3in", "Marshall1960A_G12Ms_R121_CapEdge_3in", "DeluxeRev12K56_U47_ConeEdge_3in",
    "BassmanP10Qs_U47_Cone_3in", "B15D140_R121_FF15d_12inUp", "AquilarDB115_R121_CapEdge_24in",
    "Hartke45XL_R121_CapEdge_24in", "Matchless_G12M25_R121_CapEdge_1in", "HiwattSE4123_R121_ConeEdge_1in",
    "BassmanP10Qs_C414_CapEdge_1in", "ENGLProV30s_SM7_CapEdge_1in", "Marshall1960A_G12Ms_U87_CapEdge_1in",
    "Orange4x12_V30s_U87_CapEdge_1in", "Randall_Uberkab_T75V30_SM7_CapEdge_1in", "Soldano412BLegendV12s_SM7_CapEdge_1in",
    "TweedDeluxeP12R_C414_CapEdge_1in", "TwinJensenC12N_C414_CapEdge_1in", "VHT_Uberkab_V30_SM7_CapEdge_1in"};

const char* kTwoNotes[52] = {"bass115_WGrandBlvd", "bass118_AZMorv", "bass210_CalifLow", "bass212_VoiceV125",
    "bass410_AZWork", "bass810_Fridge", "bass910_Fridge9", "gt112_Alichino", "gt112_BDeLuxe", "gt112_CalifC90",
    "gt112_RandRD112", "gt112_VibroUtah", "gt112_VibroV30", "gt212_Blonde63", "gt212_BritStd", "gt212_CalifStd2",
    "gt212_Yoska", "gt212_GldFingerSB", "gt212_Jazz120", "gt212_JubilGreen", "gt212_JubilV30", "gt212_Monarch",
    "gt212_Silver77", "gt212_SilverJen", "gt212_Voice30", "gt212_Voice65", "gt212_VoiceModrn", "gt212_WattFanC",
    "gt212_WattFanO", "gt410_Brit65C", "gt410_Brit65O", "gt412_Angl60C", "gt412_AnglPro30", "gt412_AnglVintC",
    "gt412_Bogreen", "gt412_Brit1935", "gt412_Brit30th", "gt412_Brit60A", "gt412_BritVintC", "gt412_BritVintO",
    "gt412_CalifHorizontal", "gt412_CalifRecto", "gt412_CalifStdC", "gt412_CalifStdO", "gt412_Fastback25",
    "gt412_GreenArtC", "gt412_GreenArtO", "gt412_GreenTri", "gt412_RandNB412", "gt412_Tanger30C", "gt412_Tanger30O",
    "gt412_XTCab"};
const char* kAmplitube[9] = {"bass212_SVT212AV", "gt112_65DeluxeReverb", "gt112_57Deluxe", "gt112_MB_MKIII",
    "gt212_PPC_OB", "gt410_59Bassman", "gt412_Metal_V1", "gt412_Metal_V3", "gt412_RectifierTraditionalSlant"};
const char* kOthers[3] = {"G12H_Anni_412C_SM57_Bright_Celestion", "bass410_GK410_FR_dyn57_0", "bass412_GK412_FR_dyn57_0"};
// The set the FIR combiner convolves with: the first generation's voices under their own names
// (stems shared with the first generation reuse its 44100 Hz arrays). Synthetic like the rest.
const char* kCombine[23] = {"DeluxeRev12K56_U47_ConeEdge_3in", "TweedDeluxeP12R_R121_CapEdge_3in",
    "Matchless_G12M25_R121_CapEdge_1in", "JC120_Roland12s_R121_CapEdge_3in", "TwinJensenC12N_R121_CapEdge_0in",
    "VoxAC30Blue_SM7_OnAsix_Eleven", "VoxAC30Blues_SM7_ConeEdge_1in", "BassmanP10Qs_U47_Cone_3in",
    "Marshall1960B_V30s_R121_CapEdge_1in", "Marshall1960B_V30s_SM7_ConeEdge_1in", "Marshall1960B_T75s_SM7_ConeEdge_1in",
    "HiwattSE4123_R121_ConeEdge_1in", "MesaRectifierV30s_SM57_CapEdge_1in", "Marshall1960A_G12Ms_R121_CapEdge_3in",
    "TweedDeluxeP12R_C414_CapEdge_1in", "BassmanP10Qs_C414_CapEdge_1in", "TwinJensenC12N_C414_CapEdge_1in",
    "Marshall1960A_G12Ms_U87_CapEdge_1in", "VHT_Uberkab_V30_SM7_CapEdge_1in", "Orange4x12_V30s_U87_CapEdge_1in",
    "Randall_Uberkab_T75V30_SM7_CapEdge_1in", "Soldano412BLegendV12s_SM7_CapEdge_1in", "ENGLProV30s_SM7_CapEdge_1in"};
const char* kZq[6] = {"cab_ZQ_45_100", "cab_ZQ_Super_100", "cab_ZQ_Bass_Master", "cab_ZQ_DShow_Master",
                      "cab_ZQ_Sun_100S", "cab_ZQ_Tone_City_100"};

std::vector<int> flags(int n, std::initializer_list<std::pair<int, int>> ranges) {
    std::vector<int> f(size_t(n), 0);
    for (auto [a, b] : ranges)
        for (int i = a; i <= b; ++i) f[size_t(i)] = 1;
    return f;
}

struct Speaker15 {
    const char* display;
    const char* stem;
    Speaker voicing;
};
const Speaker15 kCelestion[15] = {
    {"G12M Greenback", "G12M_Greenbk", {75, 4800, 1700, 3.0, 3500, -2.0}},
    {"G12H-75 Creamback", "G12H75_Creamback", {80, 5200, 2400, 3.5, 1000, -2.0}},
    {"G12M-65 Creamback", "G12M65_Creamback", {76, 5000, 1900, 3.0, 3800, -1.5}},
    {"G12-65", "G12_65", {72, 5400, 2200, 2.5, 800, -1.5}},
    {"Vintage 30", "V30", {85, 5600, 2900, 5.0, 1100, -3.0}},
    {"Celestion Blue", "Blue", {80, 6200, 3400, 4.5, 1200, -2.0}},
    {"Neo Creamback", "Neo_Creamback", {82, 5800, 2600, 3.0, 1300, -1.5}},
    {"G12H-150 Redback", "G12H150_Redback", {70, 5000, 2200, 2.0, 900, -1.0}},
    {"G12H Anniversary", "G12H_Anni", {75, 6000, 3100, 4.0, 1500, -2.5}},
    {"A-Type", "A_Type", {78, 5500, 2000, 2.0, 4200, -2.0}},
    {"V-Type", "V_Type", {82, 5400, 2700, 3.5, 1000, -2.0}},
    {"G12T-75", "G12T75", {78, 6000, 4400, 4.0, 1000, -3.5}},
    {"G12H-55", "G12H55", {74, 5200, 2500, 3.0, 1400, -2.0}},
    {"Classic Lead 80", "Classic_Lead80", {70, 6800, 3000, 1.5, 1200, -1.0}},
    {"Cel Gold", "Cel_Gold", {76, 5300, 2300, 2.5, 3200, -1.5}},
};

struct HdCab {
    const char* stem;
    const char* layout;
    Speaker voicing;
    double bandLow, bandHigh;
};
const HdCab kHd[18] = {
    {"Metal01v3", "412", {85, 5600, 2900, 5.0, 800, -3.5}, 0, 0},
    {"Metal02v3", "412", {80, 5400, 3200, 4.0, 700, -4.0}, 0, 0},
    {"Metal03v3", "412", {78, 6000, 4400, 4.5, 900, -3.0}, 0, 0},
    {"HD_DR65", "112", {82, 6000, 3000, 2.5, 1000, -1.5}, 0, 0},
    {"HD_Archon100", "412", {80, 5600, 2800, 4.5, 1100, -3.0}, 0, 0},
    {"HD_RectMINI", "112", {90, 5500, 2900, 5.0, 1000, -2.5}, 0, 0},
    {"HD_AC30TB", "212", {80, 6200, 3400, 4.5, 1200, -2.0}, 0, 0},
    {"HD_EVH5150III", "412", {82, 5700, 3000, 4.5, 850, -3.0}, 0, 0},
    {"HD_BE100", "412", {76, 5000, 1800, 3.0, 3500, -2.0}, 0, 0},
    {"HD_SLO100", "412", {78, 5400, 2600, 3.5, 1000, -2.5}, 0, 0},
    {"HD_Plexi", "412", {75, 4800, 1700, 3.0, 3500, -2.0}, 0, 0},
    {"HD_ORV30", "212", {85, 5600, 2900, 5.0, 1100, -3.0}, 0, 0},
    {"HD_MarkVCH3", "112", {90, 5800, 3100, 4.0, 750, -3.0}, 0, 0},
    {"HD_JCM800", "412", {78, 6000, 4400, 4.0, 1000, -3.5}, 0, 0},
    {"HD_JC120", "212", {80, 6500, 3000, 2.0, 900, -1.0}, 0, 0},
    {"HD_DC30", "212", {80, 6000, 3200, 3.5, 1300, -2.0}, 0, 0},
    {"HD_BB1962", "212", {75, 4900, 1800, 3.0, 3600, -2.0}, 0, 0},
    {"HD_LOFI", "112", {100, 4000, 1500, 4.0, 600, -3.0}, 300, 3200},
};

FILE* g_out = nullptr;

void emitEntry(const char* name, const std::string& array, int closed) {
    auto it = g_blob.index.find(array);
    std::fprintf(g_out, "    {\"%s\", kBlob + %zu, %d, %d},\n", name, it->second.first, it->second.second, closed);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output dir>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<int> closed0 = flags(49, {{0, 12}, {19, 20}, {22, 22}, {24, 25}, {32, 32}, {34, 34}, {39, 45}});
    const std::vector<int> closed2 = flags(52, {{0, 6}, {10, 10}, {13, 13}, {15, 16}, {19, 20}, {27, 27}, {29, 29},
                                                {31, 38}, {40, 42}, {44, 45}, {47, 49}, {51, 51}});
    const std::vector<int> closed3 = flags(9, {{0, 2}, {6, 8}});

    std::string body;
    g_out = std::tmpfile();
    std::fprintf(g_out, "\n");

    // First-generation sets, one per rate.
    const int filled[6] = {49, 49, 49, 49, 40, 19};
    for (int ri = 0; ri < 6; ++ri) {
        const RateInfo& r = kRates[ri];
        std::vector<std::string> arrays(49);
        for (int i = 0; i < filled[ri]; ++i)
            arrays[size_t(i)] = addVoice(kCabSimStems[i], voiceFromName(kCabSimStems[i], closed0[size_t(i)]), r);
        std::fprintf(g_out, "constinit const CabEntry s_CabDatabase_%s[49] = {\n", r.suffix);
        for (int i = 0; i < 49; ++i) {
            if (i >= filled[ri]) {
                std::fprintf(g_out, "    {\"noname\", nullptr, 0, %d},\n", closed0[size_t(i)]);
                continue;
            }
            emitEntry(i == 0 ? "CabNone" : (i == 1 ? "Bassman59" : "noname"), arrays[size_t(i)], closed0[size_t(i)]);
        }
        std::fprintf(g_out, "};\n");
    }
    const RateInfo& r44 = kRates[0];
    auto emitDb = [&](const char* dbName, const char* const* stems, int n, const std::vector<int>& closed,
                      const char* suffix) {
        std::vector<std::string> arrays;
        for (int i = 0; i < n; ++i) {
            const std::string stem = std::string(stems[i]) + suffix;
            arrays.push_back(addVoice(stem, voiceFromName(stem, closed[size_t(i)]), r44));
        }
        std::fprintf(g_out, "constinit const CabEntry %s[%d] = {\n", dbName, n);
        for (int i = 0; i < n; ++i) emitEntry("noname", arrays[size_t(i)], closed[size_t(i)]);
        std::fprintf(g_out, "};\n");
    };
    emitDb("s_CabTwoNotesDatabase_44", kTwoNotes, 52, closed2, "_dyn57_0");
    emitDb("s_CabAmplitube4Database_44", kAmplitube, 9, closed3, "_dyn57_0");
    emitDb("s_CabOthersDatabase_44", kOthers, 3, std::vector<int>(3, 1), "");
    emitDb("s_CabZaboQuellanDatabase_44", kZq, 6, std::vector<int>(6, 1), "");

    // Speaker-choice databases: back (O, C) x microphone (SM57, MD421, R_121).
    const char* backs[2] = {"O", "C"};
    const char* mics[3] = {"SM57", "MD421", "R_121"};
    const char* sizes[3] = {"112", "212", "412"};
    for (int b = 0; b < 2; ++b)
        for (int m = 0; m < 3; ++m) {
            std::vector<std::string> arrays;
            std::vector<std::string> names;
            for (const Speaker15& s : kCelestion)
                for (int z = 0; z < 3; ++z) {
                    const std::string stem =
                        std::string(s.stem) + "_" + sizes[z] + "_" + backs[b] + "_" + mics[m] + "_Bright_Celestion";
                    Voice v = voiceFromName(stem, b == 1);
                    v.spk = s.voicing;
                    v.count = z == 0 ? 1 : (z == 1 ? 2 : 4);
                    v.diameter = 12;
                    v.pos = CapEdge;
                    v.distanceIn = 1;
                    arrays.push_back(addVoice(stem, v, r44));
                    names.push_back(std::string(z == 0 ? "1x12 " : (z == 1 ? "2x12 " : "4x12 ")) + s.display);
                }
            const std::string none = "G12M_Greenbk_112_O_SM57_Bright_Celestion_44";
            std::fprintf(g_out, "constinit const CabEntry s_CabCelestionDatabase_%s_%s_44[46] = {\n", backs[b], mics[m]);
            emitEntry("Cab None", none, b);
            for (size_t i = 0; i < arrays.size(); ++i) emitEntry(names[i].c_str(), arrays[i], b);
            std::fprintf(g_out, "};\n");
        }

    // HD engine: four close microphones, the diffuse and the room response per cabinet.
    const char* hdMics[4] = {"SM57", "MD421", "R_121", "C414"};
    std::vector<std::string> hdNames;
    for (int c = 0; c < 18; ++c)
        for (const char* size : {"1x12 ", "2x12 ", "4x12 "}) hdNames.push_back(std::string(size) + (kHd[c].stem));
    auto hdVoice = [&](int c, const std::string& stem) {
        Voice v = voiceFromName(stem, true);
        v.spk = kHd[c].voicing;
        v.count = kHd[c].layout[0] - '0';
        v.diameter = 12;
        v.pos = CapEdge;
        v.distanceIn = 1;
        v.bandLow = kHd[c].bandLow;
        v.bandHigh = kHd[c].bandHigh;
        return v;
    };
    auto emitHd = [&](const std::string& dbName, const std::vector<std::string>& arrays) {
        std::fprintf(g_out, "constinit const CabEntry %s[55] = {\n", dbName.c_str());
        emitEntry("Cab None", arrays[0], 1);
        for (int i = 0; i < 54; ++i) emitEntry(hdNames[size_t(i)].c_str(), arrays[size_t(i / 3)], 1);
        std::fprintf(g_out, "};\n");
    };
    for (const char* mic : hdMics) {
        std::vector<std::string> arrays;
        for (int c = 0; c < 18; ++c) {
            const std::string stem = std::string(kHd[c].stem) + "_" + kHd[c].layout + "_C_" + mic + "_Center";
            arrays.push_back(addVoice(stem, hdVoice(c, stem), r44, 2048));
        }
        emitHd(std::string("s_CabCenterDatabase_C_") + mic + "_44", arrays);
    }
    {
        std::vector<std::string> diff, room;
        for (int c = 0; c < 18; ++c) {
            const std::string ds = std::string(kHd[c].stem) + "_" + kHd[c].layout + "_C_SM57_Diff";
            diff.push_back(addDiffuse(ds, hdVoice(c, ds)));
            const std::string rs = std::string(kHd[c].stem) + "_" + kHd[c].layout + "_C_TLM_107_Room";
            room.push_back(addRoom(rs, hdVoice(c, rs)));
        }
        emitHd("s_CabDiffDatabase_C_C414_44", diff);
        emitHd("s_CabRoomDatabase_C_TLM_107_44", room);
    }

    // The FIR combiner's set, named "G1_<stem>_44"; every open-back combo stays open.
    {
        std::fprintf(g_out, "constinit const CabEntry s_CabCombineDatabase_44[23] = {\n");
        for (const char* stem : kCombine) {
            const bool closed = !(has(stem, "Deluxe") || has(stem, "Matchless") || has(stem, "JC120") ||
                                  has(stem, "Twin") || has(stem, "AC30") || has(stem, "Bassman"));
            const std::string array = addVoice(stem, voiceFromName(stem, closed), r44);
            emitEntry((std::string("G1_") + stem + "_44").c_str(), array, closed ? 1 : 0);
        }
        std::fprintf(g_out, "};\n");
    }

    // The blob.
    const std::string binPath = dir + "/cab_ir.bin";
    FILE* bin = std::fopen(binPath.c_str(), "wb");
    if (!bin) {
        std::perror(binPath.c_str());
        return 1;
    }
    std::fwrite(g_blob.data.data(), sizeof(float), g_blob.data.size(), bin);
    std::fclose(bin);
    uint32_t sum = 2166136261u;
    for (float x : g_blob.data) {
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        sum = (sum ^ bits) * 16777619u;
    }

    const std::string cppPath = dir + "/CabTables.cpp";
    FILE* cpp = std::fopen(cppPath.c_str(), "w");
    if (!cpp) {
        std::perror(cppPath.c_str());
        return 1;
    }
    std::fprintf(cpp,
                 "// Generated by tools/gen/cabir/gen_cabir.cpp; do not edit.\n"
                 "#include \"dsp/data/cab/CabData.h\"\n\n"
                 "// The responses, little-endian float32, assembled in from cab_ir.bin.\n"
                 "asm(\".pushsection .rodata\\n\"\n"
                 "    \".balign 16\\n\"\n"
                 "    \".hidden ov_cab_ir_blob\\n\"\n"
                 "    \".globl ov_cab_ir_blob\\n\"\n"
                 "    \"ov_cab_ir_blob:\\n\"\n"
                 "    \".incbin \\\"\" OV_CAB_IR_BLOB \"\\\"\\n\"\n"
                 "    \".popsection\\n\");\n"
                 "extern \"C\" const float ov_cab_ir_blob[%zu];\n\n"
                 "namespace CabData {\n"
                 "// Content check of the blob: a stale object would not match the generated offsets.\n"
                 "extern const unsigned kBlobChecksum = 0x%08xu;\n"
                 "extern const unsigned long kBlobFloats = %zuul;\n"
                 "namespace {\nconstexpr const float* kBlob = ov_cab_ir_blob;\n}\n",
                 g_blob.data.size(), sum, g_blob.data.size());
    std::rewind(g_out);
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, g_out)) > 0) std::fwrite(buf, 1, got, cpp);
    std::fprintf(cpp, "} // namespace CabData\n");
    std::fclose(cpp);
    std::fprintf(stderr, "%zu responses, %zu floats\n", g_blob.index.size(), g_blob.data.size());
    return 0;
}
