#include "engine/ZemaBlock.h"

#include "dsp/framework/MultiChannelFx.h"
#include "engine/EngineLog.h"

#include <algorithm>
#include <cmath>

namespace ov::zema {

using audioprocessor::ProcessParam;
using audioprocessor::SystemParam;

BlockImpl::BlockImpl(const std::string& id, const SystemParam* param) : m_id(id) {
    OV_ENGINE_LOG(1, "create block of id = %s", id.c_str());
    if (param) systemParam = *param;
    m_fx = std::make_unique<DSPLib::MultiChannelFx>(id); // lets std::invalid_argument through
    m_fx->setChannels(2);
    if (systemParam.sampleRate == 0) OV_ENGINE_LOG(2, "sample rate = 0");
    else m_fx->setSampleRate(float(systemParam.sampleRate));
    m_fx->setBpm(float(audioprocessor::effectiveBpm(systemParam.bpm)));
}

BlockImpl::~BlockImpl() = default;

int BlockImpl::paramCount() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fx->getNumParameters();
}

void BlockImpl::setParam(int index, float value) {
    std::lock_guard<std::mutex> g(m_mutex);
    const int n = m_fx->getNumParameters();
    if (index < 0 || index >= n) {
        OV_ENGINE_LOG(2, "try set parameter index %d out of bound (%d)", index, n);
        return;
    }
    if (std::isnan(value)) return; // never let NaN into a design
    m_fx->setParameter(index, value);
}

float BlockImpl::paramValue(int index) {
    std::lock_guard<std::mutex> g(m_mutex);
    const int n = m_fx->getNumParameters();
    if (index < 0 || index >= n) {
        OV_ENGINE_LOG(2, "try get parameter value of index %d out of bound (%d)", index, n);
        return 0.0f;
    }
    return m_fx->getParameter(index);
}

std::string BlockImpl::paramValueString(int index) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (index < 0 || index >= m_fx->getNumParameters()) return {};
    return ov::engine::toUtf8(m_fx->getParameterText(index));
}

void BlockImpl::activate() {
    std::lock_guard<std::mutex> g(m_mutex);
    AudioProcessor::Activate();
    m_fx->powerOn(true);
}

void BlockImpl::deactivate() {
    std::lock_guard<std::mutex> g(m_mutex);
    AudioProcessor::Deactivate();
    m_fx->powerOn(false);
}

void BlockImpl::reset() {
    std::lock_guard<std::mutex> g(m_mutex);
    if (!m_fx) {
        OV_ENGINE_LOG(2, "m_fx == nullptr");
        return;
    }
    m_fx->reset();
}

int BlockImpl::getRealtimeData(int id, void* data, int size) {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fx->getRealtimeData(id, data, size) ? size : 0;
}
int BlockImpl::realtimeDataSize(int id) {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fx->realtimeDataSize(id);
}
int BlockImpl::getBinaryData(int id, void* data, int size) {
    std::lock_guard<std::mutex> g(m_mutex);
    return (data && size > 0 && m_fx->getBinaryData(id, data, size)) ? size : 0;
}
int BlockImpl::getBinaryData(int id, void* data, int size, int channel) {
    std::lock_guard<std::mutex> g(m_mutex);
    return (data && size > 0 && m_fx->getBinaryData(id, data, size, channel)) ? size : 0;
}
int BlockImpl::getBinaryDataSize(int id) {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fx->getBinaryDataSize(id);
}
int BlockImpl::getBinaryDataSize(int id, int channel) {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fx->getBinaryDataSize(id, channel);
}
int BlockImpl::setBinaryData(int id, void* data, int size) {
    std::lock_guard<std::mutex> g(m_mutex);
    return (data && size > 0 && m_fx->setBinaryData(id, data, size)) ? 1 : 0;
}
int BlockImpl::setBinaryData(int id, void* data, int size, int channel) {
    std::lock_guard<std::mutex> g(m_mutex);
    return (data && size > 0 && m_fx->setBinaryData(id, data, size, channel)) ? 1 : 0;
}

bool BlockImpl::Process(ProcessParam* p) {
    // The effect runs in stereo; design chains are always built with two channels.
    if (!p || !p->in || !p->out || p->channels != 2) return false;
    const int n = p->in[0].count;
    for (int c = 0; c < 2; ++c)
        if (p->in[c].count < n || p->out[c].count < n) return false;
    float* in[2] = {p->in[0].data, p->in[1].data};
    float* out[2] = {p->out[0].data, p->out[1].data};
    IFxCommon::ProcessParam d;
    d.iChannels = 2;
    d.iSamples = n;
    d.ppIn = in;
    d.ppOut = out;
    std::lock_guard<std::mutex> g(m_mutex);
    m_fx->process(d);
    return true;
}

void BlockImpl::onSystemParamChanged(const SystemParam& p) {
    std::lock_guard<std::mutex> g(m_mutex);
    systemParam = p;
    if (p.sampleRate > 0) m_fx->setSampleRate(float(p.sampleRate));
    m_fx->setBpm(float(audioprocessor::effectiveBpm(p.bpm)));
}

} // namespace ov::zema

namespace ov::zema {

SigPathImpl::SigPathImpl() {
    ownsItems = false;
    Activate();
}

SigPathImpl::~SigPathImpl() {
    ownsItems = false;
    while (size() > 0) Remove(0);
}

IBlock* SigPathImpl::getBlock(int index) { return dynamic_cast<IBlock*>(at(index)); }

void SigPathImpl::addBlock(IBlock* block, int index) {
    auto* p = dynamic_cast<audioprocessor::AudioProcessor*>(block);
    if (!p) {
        OV_ENGINE_LOG(2, "SigPathImpl::addBlock error, block is not a processor");
        return;
    }
    Insert(index, p); // brings the block up to the chain's parameters; refuses a bad index
}

void SigPathImpl::removeBlock(int index) { Remove(index); }

std::string SigPathImpl::getBlockName(int index) {
    audioprocessor::AudioProcessor* p = at(index);
    return p ? p->name() : std::string();
}

} // namespace ov::zema
