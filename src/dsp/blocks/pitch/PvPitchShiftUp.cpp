/*
 * Sets a 64-sample hop with all 512 bins propagated, for upward shifts.
 */
#include "dsp/blocks/pitch/PvPitchShiftUp.h"

PvPitchShiftUp::PvPitchShiftUp()
    : m_engine(pv::Engine::Config{64, pv::kFrame / 2, pv::Engine::Order::ResampleThenVocoder,
                                  pv::Engine::Continuity::Ramp64Smooth, 0.0f, 24.0f})
{
}
