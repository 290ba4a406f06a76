#pragma once
// Private to the vector layer: FFTW's planner is not thread-safe, so every plan is made under this.
#include <mutex>

std::mutex& vDSP_fftwPlannerMutex();
