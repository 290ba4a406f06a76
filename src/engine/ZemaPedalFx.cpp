/*
 * Presents the distortion, delay and modulation pedals as effects, each built from a model and a
 * live block chain. Audio and system settings go straight to the chain, while parameter calls go
 * through the model, which finds the block behind a panel index. Creation builds the pedal, swaps
 * in the model for its kind where needed and only then loads the preset. Delay and modulation add
 * selectors whose automation and MIDI values are converted to small stored numbers. The chain
 * points at DSP blocks owned by the model, so it is emptied before a model is deleted.
 */
#include "engine/ZemaPedalFx.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/PedalHelper.h"
#include "app/TextUtils.h"
#include "engine/EffectCatalogue.h"
#include "engine/EngineLog.h"
#include "model/BlockModel.h"
#include "model/DistortionModel.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using ov::audioprocessor::ProcessParam;
using ov::audioprocessor::SystemParam;

const std::wstring ZEMADistortion::PRODUCT_ID = L"ZemaDistortion";
const std::wstring ZEMADelay::PRODUCT_ID = L"ZemaDelay";
const std::wstring ZEMAModulation::PRODUCT_ID = L"ZemaModulation";

namespace {
constexpr int kStageIndex = 6;
// Automation positions of the four selector entries, n / 4 for entry n. quarterOf reads this
// table; typeFromAutomation goes the other way.
constexpr float kQuarters[4] = {0.0f, 0.25f, 0.5f, 0.75f};
} // namespace

ZEMADistortion::ZEMADistortion(const IFxDescriptor* descriptor) : CFx(descriptor, nullptr) {
    adoptModel(new DistortionModel());
}

ZEMADistortion::~ZEMADistortion() {
    // The model's blocks own the DSP blocks in the chain: take them out of it first.
    while (blockChain.blockCount() > 0) blockChain.removeBlock(0);
    delete pedalModel;
    pedalModel = nullptr;
}
ZEMADelay::~ZEMADelay() = default;
ZEMAModulation::~ZEMAModulation() = default;

void ZEMADistortion::adoptModel(DistortionModel* m) {
    if (pedalModel) {
        while (blockChain.blockCount() > 0) blockChain.removeBlock(0);
        delete pedalModel;
    }
    // The pedal owns m from here on. The chain is linked before createZemaPedal calls loadWithId,
    // and a model without a signal path stays unlinked.
    pedalModel = m;
    pedalModel->init();
    if (SigPathModel* chain = pedalModel->sigPath()) chain->core = &blockChain;
}

bool ZEMADistortion::Process(ProcessParam* p) {
    if (!IsActive()) return false;
    return blockChain.Process(p);
}

void ZEMADistortion::Deactivate() {
    {
        // The chain lock covers the whole loop so that no edit shifts the indexes, and is released
        // before the base class call. BlockImpl::reset also takes its block's mutex, so the lock
        // order is chain first, then block.
        std::lock_guard<CppLock> g(blockChain.lock);
        for (int i = 0; i < int(blockChain.size()); ++i) {
            auto* block = dynamic_cast<ov::zema::IBlock*>(blockChain.at(i));
            if (!block) {
                OVLOG(2, "pBlock is null !!!");
                continue;
            }
            block->reset();
        }
    }
    CFx::Deactivate();
}

void ZEMADistortion::onSystemParamChanged(const SystemParam& p) {
    systemParam = p;
    blockChain.onSystemParamChanged(p);
}

void ZEMADistortion::setSystemParam(const SystemParam& p) {
    // Builds the flags anew against the chain's record; of the caller's flags only the tempo one
    // counts, and it forces an update. Going from 44100 to 48000 Hz with the rest equal sends just
    // kSampleRateChanged, and a record with no difference is dropped.
    const SystemParam& stored = blockChain.systemParam;
    int flags = 0;
    if (p.sampleRate != stored.sampleRate) flags |= ov::audioprocessor::kSampleRateChanged;
    if (p.inputChannels != stored.inputChannels) flags |= ov::audioprocessor::kInputChannelsChanged;
    if (p.outputChannels != stored.outputChannels) flags |= ov::audioprocessor::kOutputChannelsChanged;
    if (ov::audioprocessor::effectiveBpm(p.bpm) != ov::audioprocessor::effectiveBpm(stored.bpm) ||
        (p.changeFlags & ov::audioprocessor::kTempoChanged))
        flags |= ov::audioprocessor::kTempoChanged;
    if (!flags) return;
    SystemParam q = p;
    q.changeFlags = flags;
    blockChain.onSystemParamChanged(q);
}

void ZEMADistortion::setSampleRate(double rate) {
    // Checked before the conversion, because turning NaN or a double beyond the int range into an
    // int is undefined. Fractions are cut off: 44100.9 becomes 44100.
    if (!std::isfinite(rate) || rate <= 0.0 || rate > 1.0e7) return;
    SystemParam q = blockChain.systemParam;
    q.changeFlags = 0; // the stored flags describe the last change, not this one
    q.sampleRate = int(rate);
    setSystemParam(q);
}

int ZEMADistortion::channels() { return blockChain.systemParam.inputChannels; }

void ZEMADistortion::setChannels(int n) {
    if (n <= 0) return;
    SystemParam q = blockChain.systemParam;
    // A tempo flag left in the copied record would make setSystemParam announce a tempo change as
    // well.
    q.changeFlags = 0;
    q.inputChannels = n;
    setSystemParam(q);
}

// ---- parameters --------------------------------------------------------------------------------

namespace {
OVModel* controlAt(DistortionModel* m, int index) {
    DistPanelModel* p = m ? m->panel() : nullptr;
    OVCollection* els = p ? p->elements() : nullptr;
    return els ? els->modelAt(index) : nullptr;
}
int paramIdOf(OVModel* control) { return control ? std::atoi(control->getStr("paramID").c_str()) : 0; }
} // namespace

int ZEMADistortion::getNumParameters() {
    DistPanelModel* p = pedalModel->panel();
    OVCollection* els = p ? p->elements() : nullptr;
    return els ? els->size() : 0;
}

float ZEMADistortion::getParameter(int index) {
    // A panel index is resolved twice: the model finds the block behind it, and the control's
    // paramID gives the number inside that block.
    BlockModel* block = pedalModel->getEffectBlock(index);
    if (!block) return 0.0f;
    return block->paramValueForIndex(paramIdOf(controlAt(pedalModel, index)));
}

std::wstring ZEMADistortion::getParameterText(int index) {
    BlockModel* block = pedalModel->getEffectBlock(index);
    // The text is made by the live DSP block, so a model block without a core has none.
    if (!block || !block->core) return {};
    return utf8toWStr(block->core->paramValueString(paramIdOf(controlAt(pedalModel, index))));
}

void ZEMADistortion::setParameter(int index, float value) {
    // std::clamp lets NaN through, so it has to be stopped first.
    if (std::isnan(value)) return;
    pedalModel->setParameterAtIndex(index, std::clamp(value, 0.0f, 1.0f));
    // An observer that adds or removes one while being told would invalidate a loop over
    // m_observers itself. The copy keeps the loop valid, but not the observers it points to.
    auto copy = m_observers;
    for (auto* o : copy) o->FxParameterChanged(this, index);
}

void ZEMADistortion::setParamByMIDI(int index, int midiValue) { setParameter(index, float(midiValue / 127.0)); }

// Stored selector values are n / 1000 for n = 0..3; anything beyond reads as the last entry.
float ZEMADistortion::quarterOf(float stored) {
    // Non-finite input is caught first, since NaN cannot be turned into an index. Rounding absorbs
    // float error: 0.002 gives n = 2 and reads as 0.5, while 0.5 gives 500 and is limited to entry
    // 3, 0.75.
    if (!std::isfinite(stored)) return 0.0f;
    const double n = std::round(double(stored) * 1000.0);
    return kQuarters[size_t(std::clamp(n, 0.0, 3.0))];
}

float ZEMADistortion::typeFromAutomation(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    // The top quarter is handled apart because 0.9 * 4 rounds to 4, one past the last entry. Below
    // it, 0.5 gives 2 and so 0.002. Callers filter out NaN, which would pass the clamp.
    if (v >= 0.75f) return 0.003f;
    return float(std::round(double(v) * 4.0) * 0.001);
}

// ---- delay -------------------------------------------------------------------------------------

float ZEMADelay::getParamByAutomation(int index) {
    if (index != kStageIndex) return getParameter(index);
    BlockModel* stage = pedalModel->sigPath()->delayStageBlock();
    if (!stage) {
        OVLOG(2, "no Delay Stage block, %d", kStageIndex);
        return 0.0f;
    }
    const std::string id = stage->getStr("id");
    if (id.empty()) {
        OVLOG(2, "block id is empty, %d", kStageIndex);
        return 0.0f;
    }
    // The selector sits in DSP parameter 1 of the stage block, hence the lookup by block id
    // instead of a panel index.
    return quarterOf(pedalModel->getDspParameterAtIndex(id, 1));
}

void ZEMADelay::setParamByAutomation(int index, float value) {
    if (index != kStageIndex) return setParameter(index, value);
    if (std::isnan(value)) return;
    BlockModel* stage = pedalModel->sigPath()->delayStageBlock();
    if (!stage) {
        OVLOG(2, "no Delay Stage block, %d", kStageIndex);
        return;
    }
    const std::string id = stage->getStr("id");
    if (id.empty()) {
        OVLOG(2, "block id is empty, %d", kStageIndex);
        return;
    }
    pedalModel->setDspParameterAtIndex(id, 1, typeFromAutomation(value));
}

void ZEMADelay::setParamByMIDI(int index, int midiValue) {
    if (index != kStageIndex) return setParameter(index, float(midiValue / 127.0));
    BlockModel* stage = pedalModel->sigPath()->delayStageBlock();
    if (!stage) return;
    const std::string id = stage->getStr("id");
    if (id.empty()) {
        OVLOG(2, "error. block id is empty");
        return;
    }
    // MIDI sends the entry number itself, not a position on the 0..127 scale: 3 stores 0.003, and
    // 4 is ignored.
    if (midiValue >= 0 && midiValue <= 3) pedalModel->setDspParameterAtIndex(id, 1, float(midiValue * 0.001));
}

// ---- modulation --------------------------------------------------------------------------------

float ZEMAModulation::getParamByAutomation(int index) {
    // Index 3 is a four-way selector reached through the panel, while kStageIndex is a switch in
    // the stage block and is returned as stored.
    if (index == 3) return quarterOf(getParameter(3));
    if (index != kStageIndex) return getParameter(index);
    BlockModel* stage = pedalModel->sigPath()->modStageBlock();
    if (!stage) {
        OVLOG(2, "no MOD Stage block, %d", kStageIndex);
        return 0.0f;
    }
    const std::string id = stage->getStr("id");
    if (id.empty()) {
        OVLOG(2, "block id is empty, %d", kStageIndex);
        return 0.0f;
    }
    return pedalModel->getDspParameterAtIndex(id, 0);
}

void ZEMAModulation::setParamByAutomation(int index, float value) {
    if (std::isnan(value)) return;
    if (index == 3) return setParameter(3, typeFromAutomation(value));
    if (index != kStageIndex) return setParameter(index, value);
    BlockModel* stage = pedalModel->sigPath()->modStageBlock();
    if (!stage) {
        OVLOG(2, "no MOD Stage block, %d", kStageIndex);
        return;
    }
    const std::string id = stage->getStr("id");
    if (id.empty()) {
        OVLOG(2, "block id is empty, %d", kStageIndex);
        return;
    }
    // Two states only: 0.5 switches on, 0.49 switches off.
    pedalModel->setDspParameterAtIndex(id, 0, value >= 0.5f ? 1.0f : 0.0f);
}

void ZEMAModulation::setParamByMIDI(int index, int midiValue) {
    if (index == 3) {
        if (midiValue >= 0 && midiValue <= 3) pedalModel->setParameterAtIndex(3, float(midiValue * 0.001));
        return;
    }
    if (index != kStageIndex) return setParameter(index, float(midiValue / 127.0));
    BlockModel* stage = pedalModel->sigPath()->modStageBlock();
    if (!stage) return;
    const std::string id = stage->getStr("id");
    if (id.empty()) {
        OVLOG(2, "error block id is empty.");
        return;
    }
    if (midiValue == 0 || midiValue == 1) pedalModel->setDspParameterAtIndex(id, 0, float(midiValue));
}

// ---- meta data ---------------------------------------------------------------------------------

Json::Value ZEMADistortion::readMeta(bool fallback) const {
    // Only a successful parse is cached, so a failed read is tried again on the next call.
    if (!metaDataCache.isNull()) return metaDataCache;
    // The folder comes from the helper, which finds only pedals of its own folders.
    const std::string folder = ZemaDistortionHelper::folderOfPreset(pedalModel->getStr("ampId"), getEffectType());
    if (folder.empty()) {
        OVLOG(2, "file not exists");
        return {};
    }
    std::string path = ProductHelper::pathConcatV2(folder, {"meta.json"});
    // Only the distortion pedal asks for the fallback, which moves a failed search to a fixed
    // subfolder; delay and modulation look in one place.
    if (fallback && !ProductHelper::fileExistsAtPath(path)) {
        OVLOG(2, "file not exists");
        path = ProductHelper::pathConcatV2(folder, {"00000000-0000-0000-0000-000000000000", "meta.json"});
    }
    std::string text;
    ProductHelper::readFileAsData(path, text);
    Json::Value meta;
    if (!ov::json::parseQuiet(text, meta) || meta.isNull()) {
        if (fallback) OVLOG(2, "parse data faile.");
        else OVLOG(2, "parse data fail. path = %s, data = %s", path.c_str(), text.c_str());
        return {};
    }
    metaDataCache = meta;
    return metaDataCache;
}

Json::Value ZEMADistortion::getMetaData() const { return readMeta(true); }
Json::Value ZEMADelay::getMetaData() const { return readMeta(false); }
Json::Value ZEMAModulation::getMetaData() const { return readMeta(false); }

// ---- creation ----------------------------------------------------------------------------------

std::vector<std::wstring> ZEMADistortion::availableDescriptorNames() {
    return {ZEMADistortion::PRODUCT_ID, ZEMADelay::PRODUCT_ID};
}

CFx* ZEMADistortion::createZemaPedal(const IFxDescriptor* descriptor, int type) {
    ZEMADistortion* fx = nullptr;
    switch (type) {
    case 0: fx = new ZEMADistortion(descriptor); break;
    case 1:
        // The base constructor has already installed a DistortionModel; adoptModel deletes it and
        // puts the right one in its place before anything is loaded.
        fx = new ZEMADelay(descriptor);
        fx->adoptModel(new ZemaDelayModel());
        break;
    case 2:
        fx = new ZEMAModulation(descriptor);
        fx->adoptModel(new ZemaModulationModel());
        break;
    default: OVLOG(2, "un defined effect type"); return nullptr;
    }
    std::string id;
    if (descriptor) wstrToUtf8(id, descriptor->name());
    try {
        fx->pedalModel->loadWithId(id);
    } catch (DistortionModelExceptionType) {
        // Nobody else holds the pedal yet, so it is freed here before the exception goes on. A
        // null result therefore means an unknown type, not a failed load.
        delete fx;
        throw;
    }
    return fx;
}

void ZEMADistortion::installFactory() {
    // The descriptor's kind picks the pedal: 0 distortion, 1 delay, 2 modulation. A load failure
    // becomes a logged null, so users of the factory must test the result; exceptions of other
    // types pass through.
    ZemaPedalDescriptor::factory = [](ZemaPedalDescriptor& d) -> CFx* {
        try {
            return createZemaPedal(&d, d.kind());
        } catch (DistortionModelExceptionType e) {
            std::string id;
            wstrToUtf8(id, d.name());
            OVLOG(2, "ZemaPedalDescriptor::createFx error, pedal %s cannot be loaded (%d)", id.c_str(), int(e));
            return nullptr;
        }
    };
}
