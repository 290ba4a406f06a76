/*
 * Sets a 256-sample hop with all 512 bins propagated, for downward shifts.
 */
#include "dsp/blocks/pitch/PvPitchShiftDn.h"

PvPitchShiftDn::PvPitchShiftDn()
    : m_engine(pv::Engine::Config{256, pv::kFrame / 2, pv::Engine::Order::VocoderThenResample,
                                  pv::Engine::Continuity::Ramp32, -24.0f, 0.0f})
{
}
