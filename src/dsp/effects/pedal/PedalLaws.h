#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/framework/TextFormat.h"

#include <string>

// Knob laws and small chunks the pedal-designer modules share.
namespace PedalFx {

// The general quartic taper (feedback, damping, tone and rate laws): 0 at 0, 0.99881 at 1.
inline float taper(float x) { return Taper::curve(0, x); }
// The steeper time curve of the free delay time.
inline float timeTaper(float x) { return Taper::curve(1, x); }

// Dry/wet law with both gains at unity at 0.6: below it the wet rises to 1, above it the dry
// falls to 0.
struct MixGains {
    float wet = 1.f;
    float dry = 1.f;
};
inline MixGains mixLaw(float x) {
    MixGains g;
    if (x < 0.6f) {
        g.wet = x / 0.6f;
        g.dry = 1.f;
    } else {
        g.wet = 1.f;
        g.dry = float((0.4 - (double(x) - 0.6)) / 0.4);
    }
    return g;
}

// dB text in four forms by size: one decimal from ten up (either sign), two below. With
// `strictLower` exactly -10 takes the two-decimal form.
inline std::wstring dbText(float d, bool strictLower) {
    if (strictLower ? d < -10.f : d <= -10.f) return wstringWithFormat(L"%1.1fdB", double(d));
    if (d < 0.f) return wstringWithFormat(L"%1.2fdB", double(d));
    if (d < 10.f) return wstringWithFormat(L"+%1.2fdB", double(d));
    return wstringWithFormat(L"+%1.1fdB", double(d));
}

// Treble and bass shelves on a wet signal, applied treble first.
struct ShelfPair {
    FiltBiquad treble, bass;
    float trebleDb = 0.f, bassDb = 0.f;
    float trebleHz = 2500.f, bassHz = 200.f, slope = 2.f;

    void design() {
        treble.setHS(trebleDb, trebleHz, slope);
        bass.setLS(bassDb, bassHz, slope);
    }
    void setTreble(float db) {
        trebleDb = db;
        treble.setHS(trebleDb, trebleHz, slope);
    }
    void setBass(float db) {
        bassDb = db;
        bass.setLS(bassDb, bassHz, slope);
    }
    void clear() {
        treble.clearState();
        bass.clearState();
    }
    void process(float* x, int n) {
        treble.process(x, x, n);
        bass.process(x, x, n);
    }
};

} // namespace PedalFx
