/*
 * Checks that a PvSmoothAttack which pauses its resynthesis comes back without a trace in the
 * sound. Two objects get the same input and settings; one is deferred for chosen blocks, the other
 * never stops. Their envelopes must agree after each block, and their audio in the blocks that are
 * not paused. A second test covers what deferral does to the output, and that it must be allowed
 * before it can be switched on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PvTestSupport.h"
#include "dsp/blocks/pitch/PvSmoothAttack.h"
#include "dsp/sweep/AllocCounter.h"

namespace {

using namespace pvtest;

// A swell that skips its resynthesis while deferred must, once resumed, give the very samples of
// one that never stopped: after a short or long pause, from the start or mid-stream, at every rate
// and block pattern, with the attack changed at the moment it resumes.
struct Pause {
    // A half-open span: {0, 2} pauses blocks 0 and 1, and block 2 is the first to sound again.
    int from, to; // in blocks
};
struct Case {
    const char* name;
    // Spans must not overlap and must end before the signal does; the shortest run has 150 blocks,
    // the latest span ends at 73.
    std::vector<Pause> pauses;
};

TEST(PvSwellDeferral, ResumesOnTheSamplesOfAnUninterruptedSwell)
{
    const Case cases[] = {
        {"from the start, short", {{0, 2}}},
        {"from the start, long", {{0, 40}}},
        {"mid-stream, one block", {{10, 11}}},
        {"mid-stream, long, then again", {{8, 60}, {70, 73}}},
        {"toggling every block", {{5, 6}, {7, 8}, {9, 10}, {11, 12}}},
    };
    // The last pattern repeats 100, 37, 512 and 1, so pauses begin and end at positions unrelated
    // to a power of two.
    const std::vector<std::vector<int>> patterns = {{256}, {64}, {100, 37, 512, 1}};
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
        for (const auto& pattern : patterns)
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(rate)) + " blocks " +
                             std::to_string(pattern[0]));
                PvSmoothAttack ref, def;
                // Only def may be deferred, and the permission is given before the rate and the
                // reset.
                def.allowDeferral();
                for (PvSmoothAttack* s : {&ref, &def}) {
                    s->setSampleRate(rate);
                    s->reset();
                }
                auto x = chord(int(rate * 1.2f), rate);
                for (size_t i = x.size() / 3; i < x.size() / 3 + 700; ++i)
                    x[i] += (i % 9 < 4) ? 0.6f : -0.6f; // an onset for the envelope to follow
                std::vector<float> a(x.size()), b(x.size());
                size_t at = 0, allocations = 0;
                for (int block = 0; at < x.size(); ++block) {
                    // The final block is cut to what is left of the signal.
                    const int n = int(std::min<size_t>(size_t(pattern[size_t(block) % pattern.size()]), x.size() - at));
                    bool paused = false;
                    for (const Pause& p : c.pauses)
                        paused = paused || (block >= p.from && block < p.to);
                    // In the block where a pause ends, both swells get a new attack before def
                    // resumes, so the resumed audio must already use it. A pause ending at block
                    // 40 sets 0.02 x (40 % 7 + 1) = 0.12.
                    for (const Pause& p : c.pauses)
                        if (block == p.to)
                            for (PvSmoothAttack* s : {&ref, &def})
                                s->setAttack(0.02f * float(p.to % 7 + 1));
                    {
                        // The braces limit the counting to def, including the block in which it
                        // catches up: neither the switch nor process may allocate. The count is
                        // read while the scope is still open.
                        sweep::AllocScope scope;
                        def.setDeferred(paused);
                        def.process(x.data() + at, b.data() + at, n);
                        allocations += scope.count();
                    }
                    ref.process(x.data() + at, a.data() + at, n);
                    // Paused blocks are not compared, since def is silent there while ref plays
                    // on.
                    if (!paused) {
                        ASSERT_EQ(std::memcmp(a.data() + at, b.data() + at, sizeof(float) * size_t(n)), 0)
                            << "block " << block;
                    }
                    // This also runs during a pause: the deferred swell must keep following the
                    // input, or it could not resume on the right samples.
                    ASSERT_EQ(std::memcmp(ref.envelope(), def.envelope(), sizeof(float) * 512), 0) << "block " << block;
                    at += size_t(n);
                }
                EXPECT_EQ(allocations, 0u);
                double energy = 0;
                for (float v : a)
                    energy += double(v) * v;
                // Without this, two swells that stayed silent would pass the comparisons.
                EXPECT_GT(energy, 1.0); // the swell did sound
            }
}

TEST(PvSwellDeferral, RefusedWithoutAllowingAndSilentWhileDeferred)
{
    PvSmoothAttack plain, def;
    def.allowDeferral();
    // Nothing allowed deferral on plain, so this request has no effect and it goes on sounding.
    plain.setDeferred(true);
    def.setDeferred(true);
    auto x = chord(8192);
    std::vector<float> a(x.size()), b(x.size());
    plain.process(x.data(), a.data(), int(x.size()));
    def.process(x.data(), b.data(), int(x.size()));
    double ea = 0, eb = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        ea += double(a[i]) * a[i];
        eb += double(b[i]) * b[i];
    }
    EXPECT_GT(ea, 1.0);
    // Silence means exact zeros, not just a low level.
    EXPECT_EQ(eb, 0.0);
}

} // namespace
