// Test-signal generator and aligned comparison of WAV files, for the real-host check.
//   ov_plugin_wavtool gen OUT.wav [--rate R]
//   ov_plugin_wavtool compare REF.wav TEST.wav [--tolerance T] [--skip SECONDS] [--max-lag N]
// compare finds the delay of TEST against REF by cross-correlation, then requires every aligned
// sample after the skip to match within the tolerance. Exit status 0 only for a match.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Samples are kept per channel as ch[channel][frame]. frames() looks at the first channel alone,
// so the channels must all have one length, as readWav and gen make them.
struct Wav {
    int rate = 0;
    std::vector<std::vector<float>> ch;
    size_t frames() const { return ch.empty() ? 0 : ch[0].size(); }
};

// Built from single bytes, so neither the host's byte order nor the alignment of p matters; the
// caller must know that four bytes are there.
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// Loads the whole file, walks its chunks by offset and converts the samples to float. On false,
// err holds the reason and w may already carry a rate. data points into d, so the conversion has
// to finish before d goes.
bool readWav(const std::string& path, Wav& w, std::string& err) {
    std::ifstream f(path, std::ios::binary);
    if (!f) { err = "cannot open " + path; return false; }
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0) {
        err = path + ": not a RIFF/WAVE file";
        return false;
    }
    int format = 0, channels = 0, bits = 0;
    const unsigned char* data = nullptr;
    size_t dataBytes = 0;
    size_t pos = 12;
    while (pos + 8 <= d.size()) {
        const uint32_t size = le32(d.data() + pos + 4);
        const size_t body = pos + 8;
        // Clamps the claimed chunk size to the bytes present, so a recording cut short is still
        // read up to its end.
        const size_t avail = std::min<size_t>(size, d.size() - body);
        if (std::memcmp(d.data() + pos, "fmt ", 4) == 0 && avail >= 16) {
            format = le16(d.data() + body);
            channels = le16(d.data() + body + 2);
            w.rate = int(le32(d.data() + body + 4));
            bits = le16(d.data() + body + 14);
            // 0xFFFE marks the extensible header, where the real format tag is the first two bytes
            // of the sub-format at offset 24; reading it needs 26 bytes of body.
            if (format == 0xFFFE && avail >= 26) format = le16(d.data() + body + 24);
        } else if (std::memcmp(d.data() + pos, "data", 4) == 0) {
            data = d.data() + body;
            dataBytes = avail; // a streamed recording may leave the size unset
            if (size == 0 || size == 0xFFFFFFFFu) dataBytes = d.size() - body;
        }
        // Chunks are padded to an even length: a size of 5 puts the next header 6 bytes after the
        // body.
        pos = body + size + (size & 1u);
        if (size == 0xFFFFFFFFu) break;
    }
    // Checked only after the walk, since other chunks may stand before or between fmt and data.
    if (!data || channels < 1 || channels > 64 || w.rate <= 0) { err = path + ": no usable fmt/data chunk"; return false; }
    const bool isFloat = format == 3 && (bits == 32 || bits == 64);
    const bool isPcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    if (!isFloat && !isPcm) { err = path + ": unsupported sample format"; return false; }
    const size_t bps = size_t(bits / 8);
    // The division drops an incomplete last frame: 4003 bytes of 16-bit stereo, at 4 bytes a
    // frame, give 1000 frames.
    const size_t frames = dataBytes / (bps * size_t(channels));
    w.ch.assign(size_t(channels), std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const unsigned char* p = data + (i * size_t(channels) + size_t(c)) * bps;
            // Integer samples are divided by their negative full scale, so 16-bit -32768 becomes
            // -1.0 and 16384 becomes 0.5. A 24-bit sample is put in the top three bytes and
            // shifted back down to carry its sign: FF FF FF turns into -1, not 16777215.
            float v = 0.f;
            if (isFloat && bits == 32) { uint32_t u = le32(p); std::memcpy(&v, &u, 4); }
            else if (isFloat) { uint64_t u = uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; double x; std::memcpy(&x, &u, 8); v = float(x); }
            else if (bits == 16) v = float(int16_t(le16(p))) / 32768.f;
            else if (bits == 24) v = float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.f;
            else v = float(double(int32_t(le32(p))) / 2147483648.0);
            w.ch[size_t(c)][i] = v;
        }
    return true;
}

void put32(std::vector<unsigned char>& o, uint32_t v) { for (int i = 0; i < 4; ++i) o.push_back((unsigned char)(v >> (8 * i))); }
void put16(std::vector<unsigned char>& o, uint16_t v) { o.push_back((unsigned char)v); o.push_back((unsigned char)(v >> 8)); }

bool writeWavFloat(const std::string& path, const Wav& w) {
    const uint32_t ch = uint32_t(w.ch.size()), frames = uint32_t(w.frames());
    std::vector<unsigned char> o;
    o.insert(o.end(), {'R', 'I', 'F', 'F'});
    // The 36 covers what follows this field ahead of the samples: 4 bytes for WAVE, 24 for the fmt
    // chunk and 8 for the data header. Ten stereo frames give 36 + 80 = 116.
    put32(o, 36 + frames * ch * 4);
    o.insert(o.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // Format 3 is IEEE float, so readWav gets back the exact sample bits written here.
    put32(o, 16); put16(o, 3); put16(o, uint16_t(ch)); put32(o, uint32_t(w.rate));
    put32(o, uint32_t(w.rate) * ch * 4); put16(o, uint16_t(ch * 4)); put16(o, 32);
    o.insert(o.end(), {'d', 'a', 't', 'a'});
    put32(o, frames * ch * 4);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < ch; ++c) { uint32_t u; std::memcpy(&u, &w.ch[c][i], 4); put32(o, u); }
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(o.data()), std::streamsize(o.size()));
    return bool(f);
}

// Silence, then two different logarithmic sweeps with a little noise (no period, so the
// correlation has one clear peak), then silence for the tail.
int gen(const std::string& out, int rate) {
    Wav w;
    w.rate = rate;
    // At 48000 Hz this is 12000 silent frames, 96000 of signal and 24000 of tail, 2.75 seconds in
    // all.
    const size_t lead = size_t(rate / 4), body = size_t(rate) * 2, tail = size_t(rate / 2);
    w.ch.assign(2, std::vector<float>(lead + body + tail, 0.f));
    // A fixed seed makes the noise repeat from run to run; the unsigned arithmetic below wraps by
    // definition.
    uint32_t seed = 12345u;
    const double T = double(body) / rate;
    for (size_t i = 0; i < body; ++i) {
        const double t = double(i) / rate;
        // The phase is the integral of an exponentially changing frequency, 60 Hz at t = 0 and
        // 8000 Hz at t = T. For the falling sweep both the logarithm and the bracket are negative,
        // so its phase still grows.
        const double phaseUp = 2.0 * M_PI * 60.0 * T / std::log(8000.0 / 60.0) * (std::pow(8000.0 / 60.0, t / T) - 1.0);
        const double phaseDown = 2.0 * M_PI * 5000.0 * T / std::log(80.0 / 5000.0) * (std::pow(80.0 / 5000.0, t / T) - 1.0);
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of seed map to -1 up to just under 1, then shrink to about 0.03 either
        // way.
        const double noise = (double(seed >> 8) / 8388608.0 - 1.0) * 0.03;
        // A linear ramp of 10 ms at both ends: t = 0.005 gives 0.5.
        const double env = std::min(1.0, std::min(t, T - t) / 0.01); // no clicks at the edges
        w.ch[0][lead + i] = float(env * (0.3 * std::sin(phaseUp) + noise));
        w.ch[1][lead + i] = float(env * (0.2 * std::sin(phaseDown) - noise));
    }
    if (!writeWavFloat(out, w)) { std::fprintf(stderr, "cannot write %s\n", out.c_str()); return 2; }
    return 0;
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    return to > from ? std::sqrt(s / double(to - from)) : 0.0;
}

// Returns 0 for a match, 1 when the files differ in format, coverage or content, and 2 when no
// comparison is possible because a file can't be read or the reference has too little signal.
int compare(const std::string& refPath, const std::string& testPath, double tol, double skipSec, int maxLag) {
    Wav ref, test;
    std::string err;
    if (!readWav(refPath, ref, err) || !readWav(testPath, test, err)) { std::fprintf(stderr, "%s\n", err.c_str()); return 2; }
    if (ref.rate != test.rate || ref.ch.size() != test.ch.size()) {
        std::fprintf(stderr, "format differs: %d Hz x%zu vs %d Hz x%zu\n", ref.rate, ref.ch.size(), test.rate, test.ch.size());
        return 1;
    }
    // Delay of test against ref: best normalised correlation over the summed channels, on a
    // window that starts at the first audible reference sample.
    const size_t n = ref.frames();
    std::vector<float> r(n, 0.f), t(test.frames(), 0.f);
    for (auto& c : ref.ch) for (size_t i = 0; i < n; ++i) r[i] += c[i];
    for (auto& c : test.ch) for (size_t i = 0; i < t.size(); ++i) t[i] += c[i];
    size_t onset = 0;
    while (onset < n && std::fabs(r[onset]) < 1e-3f) ++onset;
    // A fully silent reference leaves onset at n and the window at 0, which the next check turns
    // away along with any window under 1024 frames.
    const size_t win = std::min<size_t>(16384, n - std::min(n, onset));
    if (win < 1024) { std::fprintf(stderr, "reference is silent\n"); return 2; }
    double best = -2.0;
    int lag = 0;
    // A positive L means test runs late: reference frame i is matched with test frame i + L.
    // Negative lags stop at onset, so the window never reaches before the start of test; an onset
    // of 100 allows -100 at the lowest.
    for (int L = -std::min(maxLag, int(onset)); L <= maxLag; ++L) {
        double xy = 0, yy = 0, xx = 0;
        for (size_t i = onset; i < onset + win; ++i) {
            const long j = long(i) + L;
            // Past the end of test the signal counts as silence, which lowers the score of lags
            // that run off it.
            const double y = (j >= 0 && size_t(j) < t.size()) ? t[size_t(j)] : 0.0;
            xy += double(r[i]) * y; yy += y * y; xx += double(r[i]) * r[i];
        }
        // Dividing by both energies takes the level out: a test at half volume still scores 1.0
        // here and is left for the sample differences to catch. Zero energy scores 0 instead of
        // dividing by zero.
        const double c = (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0.0;
        if (c > best) { best = c; lag = L; }
    }
    const size_t skip = size_t(std::max(0.0, skipSec) * ref.rate);
    double worst = 0.0;
    size_t worstAt = 0, compared = 0;
    for (size_t c = 0; c < ref.ch.size(); ++c)
        for (size_t i = skip; i < n; ++i) {
            const long j = long(i) + lag;
            // A reference frame without a partner isn't a mismatch; it only lowers the coverage
            // worked out below.
            if (j < 0 || size_t(j) >= test.frames()) continue;
            const double d = std::fabs(double(ref.ch[c][i]) - test.ch[c][size_t(j)]);
            // Counted for the first channel alone, so compared is in frames whatever the channel
            // count.
            if (c == 0) ++compared;
            if (d > worst) { worst = d; worstAt = i; }
        }
    // With 132000 frames in both files, a skip of 4800 and a lag of 512, 126688 of 127200 frames
    // are compared, or 99.6%.
    const double refLevel = rms(ref.ch[0], onset, n), covered = double(compared) / double(n - std::min(n, skip));
    std::printf("lag %d samples, correlation %.6f, compared %zu frames (%.0f%%), max |diff| %.3g at frame %zu, ref rms %.4f\n",
                lag, best, compared, covered * 100.0, worst, worstAt, refLevel);
    if (covered < 0.9) { std::fprintf(stderr, "recording too short to cover the reference\n"); return 1; }
    // worst is the largest difference in any channel, so a single sample beyond the tolerance
    // fails the run.
    if (best < 0.99 || worst > tol) { std::fprintf(stderr, "mismatch (tolerance %g)\n", tol); return 1; }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "gen") {
        int rate = 48000;
        // Options are read in pairs: an unknown name is passed over with its value, and a last
        // name without a value is ignored. Text that isn't a number becomes 0, which the range
        // check rejects.
        for (int i = 3; i + 1 < argc; i += 2)
            if (std::string(argv[i]) == "--rate") rate = std::atoi(argv[i + 1]);
        if (rate < 8000 || rate > 384000) { std::fprintf(stderr, "bad rate\n"); return 2; }
        return gen(argv[2], rate);
    }
    if (argc >= 4 && std::string(argv[1]) == "compare") {
        double tol = 1e-4, skip = 0.1;
        // The search tries up to 2 * maxLag + 1 lags over the whole window, so its time grows with
        // this value. A --max-lag of 0 tests only the unshifted position.
        int maxLag = 8192;
        for (int i = 4; i + 1 < argc; i += 2) {
            const std::string k = argv[i];
            if (k == "--tolerance") tol = std::atof(argv[i + 1]);
            else if (k == "--skip") skip = std::atof(argv[i + 1]);
            else if (k == "--max-lag") maxLag = std::clamp(std::atoi(argv[i + 1]), 0, 1 << 20);
        }
        return compare(argv[2], argv[3], tol, skip, maxLag);
    }
    std::fprintf(stderr, "usage: %s gen OUT.wav [--rate R] | compare REF.wav TEST.wav [--tolerance T] [--skip S] [--max-lag N]\n", argv[0]);
    return 2;
}
