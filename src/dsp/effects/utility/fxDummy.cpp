/*
 * Passes audio through untouched while offering 64 knobs that start at 0 and affect nothing in
 * process.
 */
#include "dsp/effects/utility/fxDummy.h"

#include <array>
#include <cstring>

#include "dsp/framework/FxRegistry.h"

namespace {
// kNames must list exactly this many strings: extra ones would not compile, and too few would
// leave null names at the end.
constexpr int kKnobs = 64;

const wchar_t* const kNames[kKnobs] = {
    L"0",  L"1",  L"2",  L"3",  L"4",  L"5",  L"6",  L"7",  L"8",  L"9",  L"10", L"11", L"12",
    L"13", L"14", L"15", L"16", L"17", L"18", L"19", L"20", L"21", L"22", L"23", L"24", L"25",
    L"26", L"27", L"28", L"29", L"30", L"31", L"32", L"33", L"34", L"35", L"36", L"37", L"38",
    L"39", L"40", L"41", L"42", L"43", L"44", L"45", L"46", L"47", L"48", L"49", L"50", L"51",
    L"52", L"53", L"54", L"55", L"56", L"57", L"58", L"59", L"60", L"61", L"62", L"63"};

constexpr std::array<DSPLib::ParamSpec, kKnobs> makeParams() {
    std::array<DSPLib::ParamSpec, kKnobs> a{};
    for (int i = 0; i < kKnobs; ++i) a[size_t(i)] = DSPLib::knob(kNames[i], 0.f);
    return a;
}
const std::array<DSPLib::ParamSpec, kKnobs> kParams = makeParams();
} // namespace

fxDummy::fxDummy() : ParamFx(kParams) { applyDefaults(); }

// No power fade: the block passes unchanged whether the effect is on or off.
void fxDummy::process(const ProcessParam& p) {
    if (p.iSamples <= 0) return;
    // In-place channels are skipped, both to save the copy and because memcpy must not be given
    // overlapping buffers. A channel count of 0 copies nothing.
    for (int c = p.iChannels - 1; c >= 0; --c)
        if (p.ppIn[c] != p.ppOut[c]) std::memcpy(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(p.iSamples));
}

OV_REGISTER_FX(fxDummy);
