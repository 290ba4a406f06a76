#include "SigPathTestSupport.h"

#include "engine/CFxMidiDeco.h"
#include "engine/EngineLog.h"

#include <json/json.h>

#include <cmath>
#include <sstream>

namespace sigpathtest {

bool TestConverter::LoadPreset(const std::string& text, float& bpm) {
    Json::Value doc;
    Json::CharReaderBuilder b;
    std::string errs;
    std::istringstream in(text);
    if (text.empty() || !Json::parseFromStream(b, in, &doc, &errs) || !doc.isObject() || !doc["sigPath"].isArray()) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::LoadPreset error, LoadPresetByTryingToConvertAsZa2Format failed");
        return false;
    }
    std::vector<CFxMidiDeco*> made;
    for (const Json::Value& e : doc["sigPath"]) {
        IFxDescriptor* d = e.isObject() && e["dspId"].isString() ? model.descriptorManager()->getFxProvider(e["dspId"].asString()) : nullptr;
        std::shared_ptr<CFx> fx;
        try {
            if (d) fx = FxPool::sharedInstance().CreateFx(d, true);
        } catch (...) {
        }
        if (!fx) {
            for (auto* m : made) delete m;
            OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::LoadPreset error, sigpathBuilder create sipath failed");
            return false;
        }
        auto* deco = new CFxMidiDeco(fx, "");
        deco->uuid = e["id"].isString() ? e["id"].asString() : std::string();
        int i = 0;
        for (const Json::Value& v : e["param"]) deco->setParameter(i++, float(v.asDouble()));
        if (e["active"].asBool()) deco->Activate();
        else deco->Deactivate();
        made.push_back(deco);
    }
    model.grapher->SetProcessorGroup(nullptr);
    model.clearFxs(false);
    for (auto* m : made) model.chain->PushBack(m);
    model.grapher->SetProcessorGroup(model.chain);
    bpm = doc["bpm"].isNumeric() ? float(doc["bpm"].asDouble()) : 120.0f;
    path.SetAllSceneSlotStatus(doc["scenes"]);
    return true;
}

std::string TestConverter::SerializeToString(const std::string& name, const std::string& version, float bpm) const {
    Json::Value doc(Json::objectValue);
    doc["name"] = name;
    doc["version"] = version;
    doc["bpm"] = double(bpm);
    Json::Value list(Json::arrayValue);
    for (size_t i = 0; i < model.chain->size(); ++i) {
        auto* deco = dynamic_cast<CFxMidiDeco*>(model.chain->at(int(i)));
        if (!deco) continue;
        Json::Value e(Json::objectValue);
        e["dspId"] = deco->name();
        e["id"] = deco->uuid;
        e["active"] = deco->IsActive();
        Json::Value params(Json::arrayValue);
        for (int p = 0; p < deco->getNumParameters(); ++p) params.append(double(deco->getParameter(p)));
        e["param"] = params;
        list.append(e);
    }
    doc["sigPath"] = list;
    doc["scenes"] = path.scenesForPreset();
    return doc.toStyledString();
}

namespace {
LogCapture* g_capture = nullptr;
}

LogCapture::LogCapture() {
    g_capture = this;
    ov::engine::setLogSink([](unsigned level, const char*, int, const std::string& text) {
        if (!g_capture) return;
        std::lock_guard<std::mutex> g(g_capture->m_mutex);
        g_capture->m_lines.push_back((level == 2 ? "[ERR] " : "[LOG] ") + text);
    });
}

LogCapture::~LogCapture() {
    ov::engine::setLogSink(nullptr);
    g_capture = nullptr;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_lines;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_lines.clear();
}

bool LogCapture::inOrder(const std::vector<std::string>& wanted) const {
    const auto l = lines();
    size_t k = 0;
    for (const auto& line : l)
        if (k < wanted.size() && line == wanted[k]) ++k;
    return k == wanted.size();
}

bool LogCapture::contains(const std::string& s) const {
    for (const auto& line : lines())
        if (line.find(s) != std::string::npos) return true;
    return false;
}

Rig::Rig() {
    model = std::make_unique<RuvoSoundFlowModel>();
    path = std::make_unique<RuvoSigPathImpl>(*model);
    path->setPresetConverter(std::make_unique<TestConverter>(*path, *model));
    setRate(48000);
}

Rig::~Rig() {
    path.reset();
    model.reset();
}

void Rig::setRate(int rate, int inputChannels) {
    ov::audioprocessor::SystemParam p;
    p.sampleRate = rate;
    p.inputChannels = inputChannels;
    p.outputChannels = 2;
    p.changeFlags = 1 | 2 | 4 | 8;
    p.bpm = 120.0;
    path->onSystemParamChanged(p);
}

std::vector<std::string> Rig::add(const std::vector<std::string>& ids) {
    std::vector<std::string> uuids;
    for (const auto& id : ids) {
        const int n = int(model->chain->size());
        const std::string uuid = "uuid-" + std::to_string(n) + "-" + id;
        path->NewFx(ov::FxIndex{0, 0, n}, id, "", "", false, uuid);
        uuids.push_back(uuid);
    }
    return uuids;
}

std::vector<float> Rig::run(int blocks, int n, float hz, int rate, int channels) {
    std::vector<float> last;
    for (int b = 0; b < blocks; ++b) {
        enginetest::Block block(n, channels);
        block.fillSine(hz, float(rate), 0.25f, sampleOffset);
        sampleOffset += n;
        auto p = block.param();
        path->Process(&p);
        last.assign(block.out[0].data, block.out[0].data + n);
    }
    return last;
}

std::string presetOf(const std::vector<std::string>& ids, double bpm) {
    Json::Value doc(Json::objectValue);
    if (bpm >= 0) doc["bpm"] = bpm;
    Json::Value list(Json::arrayValue);
    int k = 0;
    for (const auto& id : ids) {
        Json::Value e(Json::objectValue);
        e["dspId"] = id;
        e["id"] = "preset-" + std::to_string(k++);
        e["active"] = true;
        e["param"] = Json::Value(Json::arrayValue);
        list.append(e);
    }
    doc["sigPath"] = list;
    return doc.toStyledString();
}

} // namespace sigpathtest
