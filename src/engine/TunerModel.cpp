/*
 * Runs a tuner on the incoming audio and hands its readings to other threads through atomics.
 * Process feeds the first input channel to the tuner, publishes the cents in one atomic and the
 * note text under a sequence count; noteText retries until it has read one whole text.
 */
#include "engine/TunerModel.h"

#include <cstring>

using namespace ov::audioprocessor;

TunerModel::TunerModel(ITuner* tuner) : m_tuner(tuner) {}

TunerModel::~TunerModel() { delete m_tuner; }

void TunerModel::onSystemParamChanged(const SystemParam& p) {
    systemParam = p;
    if (m_tuner) m_tuner->setSampleRate(float(p.sampleRate));
}

bool TunerModel::Process(ProcessParam* p) {
    if (!IsActive()) return false;
    const int n = p->in[0].count;
    if (m_tuner && n > 0) {
        float* ch[1] = {p->in[0].data};
        m_tuner->process(ch, ch, n);
        m_cent.store(m_tuner->getParameter(1), std::memory_order_relaxed);
        // Fetched before the count turns odd, so that readers wait only for the character stores.
        const std::wstring note = m_tuner->getParameterText(0);
        m_seq.fetch_add(1, std::memory_order_acq_rel);
        // The last slot stays a terminator, so a text of 20 characters is cut to 15.
        for (int i = 0; i < kNoteChars; ++i)
            m_note[i].store(i < int(note.size()) && i < kNoteChars - 1 ? note[size_t(i)] : L'\0', std::memory_order_release);
        m_seq.fetch_add(1, std::memory_order_release);
    }
    for (int c = 0; c < p->channels; ++c) copyBuffer(p->out[c], p->in[c]);
    if (mute.load() && p->out[0].count > 0) std::memset(p->out[0].data, 0, sizeof(float) * size_t(p->out[0].count));
    return true;
}

std::wstring TunerModel::noteText() const {
    wchar_t buf[kNoteChars];
    for (;;) {
        const unsigned s0 = m_seq.load(std::memory_order_acquire);
        // An odd count means a write is under way.
        if (s0 & 1u) continue;
        // Acquire loads: seeing any character of a newer write makes the count below differ.
        for (int i = 0; i < kNoteChars; ++i) buf[i] = m_note[i].load(std::memory_order_acquire);
        if (m_seq.load(std::memory_order_relaxed) == s0) break;
    }
    buf[kNoteChars - 1] = L'\0';
    return std::wstring(buf);
}
