/*
 * Simple implementations of the engine, rig model and MIDI processor interfaces, holding just
 * enough state to answer their callers. The engine passes audio through one registry effect or
 * copies it, and keeps tempo, tuner and slot values in atomics. The rig model holds a live and a
 * saved document, so a temporary change never reaches the host's state. The MIDI processor guards
 * its callback, ids and path with one mutex and forwards controller messages to that callback.
 */
#include "plugin/StandIns.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ov::plugin {

using ov::audioprocessor::kMaxBlock;

StandInEngine::StandInEngine(float sampleRate, const std::string& effectId)
    : m_effectId(effectId), m_aux(size_t(2 * kMaxBlock), 0.f), m_monoCopy(size_t(kMaxBlock), 0.f) {
    m_param.sampleRate = int(sampleRate);
    try {
        if (DSPLib::IsFxAvailable(m_effectId)) {
            m_fx = std::make_unique<DSPLib::MultiChannelFx>(m_effectId);
            m_fx->setChannels(2);
            m_fx->setSampleRate(sampleRate);
        }
    } catch (const std::exception&) {
        // A failed setup leaves no effect, so Process falls back to copying.
        m_fx.reset();
    }
}

StandInEngine::~StandInEngine() = default;

ov::audioprocessor::SystemParam StandInEngine::systemParam() const {
    std::lock_guard<std::mutex> g(m_paramLock);
    return m_param;
}

void StandInEngine::setGlobalSystemParam(const ov::audioprocessor::SystemParam& p) {
    {
        std::lock_guard<std::mutex> g(m_paramLock);
        m_param = p;
    }
    m_paramCalls.fetch_add(1);
    // Going through setBpm bounds the tempo: 20 is stored as 40 and NaN as 120, while m_param
    // keeps the value as given.
    setBpm(p.bpm);
    if (m_fx) {
        m_fx->setSampleRate(float(p.sampleRate));
        m_fx->reset();
        m_fx->powerOn(true);
    }
}

bool StandInEngine::setBpm(double bpm) {
    m_bpm.store(std::isfinite(bpm) ? std::max(40.0, bpm) : 120.0);
    return true;
}

bool StandInEngine::setBpmFromDaw(double bpm) {
    // The exchange stores the new tempo and yields the old one in a single step. From the initial
    // 0, a first call with 120 returns true and a repeat returns false.
    return m_dawBpm.exchange(bpm) != bpm;
}

bool StandInEngine::Process(ov::audioprocessor::ProcessParam* p) {
    // On a refused call the output buffers are left untouched.
    if (!p || !p->in || !p->out || p->channels <= 0 || p->outputChannels <= 0) return false;
    // The auxiliary and mono buffers are sized for kMaxBlock, so the frame count is capped to it.
    const int n = std::min(p->in[0].count, kMaxBlock);
    const size_t bytes = sizeof(float) * size_t(n);
    float* in[2] = {p->in[0].data, p->channels > 1 ? p->in[1].data : p->in[0].data};
    if (p->channels == 1) {
        // Mono in: both sides of the stereo effect get the one channel.
        std::memcpy(m_monoCopy.data(), p->in[0].data, bytes);
        // A separate copy keeps the two input pointers distinct, so a write to one side cannot
        // alter the other.
        in[1] = m_monoCopy.data();
    }
    float* out[2] = {p->out[0].data, p->outputChannels > 1 ? p->out[1].data : nullptr};
    // The effect needs two outputs; with a mono output the first input channel is copied instead.
    if (m_fx && out[1]) {
        float* aux[2] = {m_aux.data(), m_aux.data() + kMaxBlock};
        std::memset(m_aux.data(), 0, sizeof(float) * m_aux.size());
        IFxCommon::ProcessParam fp;
        fp.iChannels = 2;
        fp.iSamples = n;
        fp.ppIn = in;
        fp.ppOut = out;
        fp.ppAux = aux;
        m_fx->process(fp);
    } else {
        // Host buffers may be shared between input and output: equal pointers need no copy, and
        // memmove tolerates partial overlap.
        for (int c = 0; c < std::min(2, p->outputChannels); ++c)
            if (out[c] != in[c]) std::memmove(out[c], in[c], bytes);
    }
    // Outputs beyond the stereo pair get silence, not leftover data.
    for (int c = 2; c < p->outputChannels; ++c) std::memset(p->out[c].data, 0, bytes);
    return true;
}

float StandInEngine::firstAutomationValue(int slot) {
    return (slot >= 0 && slot < int(m_slots.size())) ? m_slots[size_t(slot)].load() : 0.f;
}

void StandInEngine::processAutomation(int slot, float value) {
    if (slot >= 0 && slot < int(m_slots.size())) m_slots[size_t(slot)].store(value);
}

void StandInEngine::processMidi(int controller, int value) {
    if (controller < 0 || controller > 127 || value < 0 || value > 127) return;
    // With 40 slots, controller 45 sets slot 5, as controller 5 does; value 127 becomes 1.0.
    m_slots[size_t(controller) % m_slots.size()].store(float(value) / 127.f);
}

Json::Value StandInRigModel::serializeForHostState() { return m_temporary ? m_saved : m_live; }

bool StandInRigModel::deserializeJson(const Json::Value& appModel) {
    if (!appModel.isObject()) return false;
    // Both documents take the restored rig and the temporary flag drops before the listener runs,
    // so a listener that reads the model back sees the new rig.
    m_saved = m_live = appModel;
    m_temporary = false;
    ++m_restores;
    if (m_listeners.presetLoaded) m_listeners.presetLoaded();
    return true;
}

void StandInRigModel::setPresetBpm(double bpm) {
    m_presetBpm = bpm;
    if (m_listeners.bpmRefresh) m_listeners.bpmRefresh();
}

void StandInRigModel::applyTemporary(const Json::Value& live) {
    // Only the first temporary change saves the rig. With A live, applying B and then C still
    // leaves A as the saved document, which serializeForHostState returns.
    if (!m_temporary) m_saved = m_live;
    m_live = live;
    m_temporary = true;
}

void StandInMidiProcessor::setFxMidiCallback(std::function<void(int, int)> cb) {
    std::lock_guard<std::mutex> g(m_lock);
    m_fxMidi = std::move(cb);
}

void StandInMidiProcessor::registerBehaviour(const BehaviourId& id, IEditorLink*) {
    std::lock_guard<std::mutex> g(m_lock);
    // Compares text, not pointers, so each id is listed once however often it is registered.
    auto it = std::find(m_ids.begin(), m_ids.end(), id.id);
    if (it == m_ids.end()) m_ids.emplace_back(id.id);
}

void StandInMidiProcessor::loadSetting(const std::string& path) {
    std::lock_guard<std::mutex> g(m_lock);
    m_path = path;
}

void StandInMidiProcessor::processMidi(const juce::MidiBuffer& midi) {
    std::function<void(int, int)> cb;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The callback is copied and then called without the lock, so it may itself call back into
        // this object without deadlocking.
        cb = m_fxMidi;
    }
    if (!cb) return;
    for (const auto meta : midi) {
        const auto msg = meta.getMessage();
        if (msg.isController()) cb(msg.getControllerNumber(), msg.getControllerValue());
    }
}

std::vector<std::string> StandInMidiProcessor::registered() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_ids;
}

std::string StandInMidiProcessor::settingPath() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_path;
}

} // namespace ov::plugin
