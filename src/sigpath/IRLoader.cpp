// User impulse responses: a WAV file into an amp's cab block or a stand-alone loader effect.
#include <juce_audio_formats/juce_audio_formats.h>

#include "app/WavGuard.h"
#include "engine/CFxMidiDeco.h"
#include "engine/EngineLog.h"
#include "engine/ZemaAmpFx.h"
#include "engine/ZemaBlock.h"
#include "model/BlockModel.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoSigPathImpl.h"
#include "sigpath/manager/fxdata/FxData.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace ov::zema {

namespace {

constexpr int kIRSamples = 2048;
// Comes to 2048 * 4 = 8192 bytes. Both setBinaryData calls pass this size with the samples array,
// so the sample count and the array length have to change together.
constexpr int kIRBytes = kIRSamples * int(sizeof(float));
constexpr const char* kIRLoaderId = "zema.IRLoader";

// Filled by readWavIR. The rate and bit depth are stored before the samples are read, so after a
// false return the object can be half filled and must be dropped.
struct WavIR {
    std::array<float, kIRSamples> samples{};
    float sampleRate = 0.0f;
    int bitDepth = 0;
    std::string fileName;
};

// Reads the first channel's first 2048 samples (zero-filled); false for anything that is not a
// readable WAV with samples. Nothing outside `out` is touched.
bool readWavIR(const std::string& path, WavIR& out) {
    if (path.empty()) return false;
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    if (!file.existsAsFile()) return false;
    OV_ENGINE_LOG(4, "Load Wav File For IR: filePath= %s", path.c_str());
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk()) return false;
    // Has to run before createReaderFor, which parses the same header; placed after it, the check
    // would come too late to refuse the file.
    if (!ov::wavFormatSafeToOpen(*stream)) {
        OV_ENGINE_LOG(2, "Load Wav File For IR: a format chunk no audio file has, refused: %s", path.c_str());
        return false;
    }
    juce::WavAudioFormat wav;
    // release() gives up the stream: the reader owns it from here, and the true flag makes JUCE
    // delete it when no reader can be made. Nothing leaks on either path, and `stream` is null
    // afterwards.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    if (!reader) return false;
    if (reader->lengthInSamples <= 0 || reader->numChannels <= 0) return false;
    const double rate = reader->sampleRate;
    // Written as !(rate > 0.0) so that NaN is refused too; a plain rate <= 0.0 would let it
    // through.
    if (!(rate > 0.0) || rate > 1.0e6) return false;
    out.sampleRate = float(rate);
    out.bitDepth = int(reader->bitsPerSample);
    OV_ENGINE_LOG(4, "Success to create the AudioFormatReader, format name: %s, sampleRate= %f, bitDepth= %d",
                  reader->getFormatName().toRawUTF8(), double(out.sampleRate), out.bitDepth);
    // The reader hands integer formats over left-aligned in 32 bits; floats as they are.
    std::array<int, kIRSamples> raw{};
    int* dest[2] = {raw.data(), nullptr};
    // With one destination channel only the first channel of a stereo file is kept, not a mix of
    // both. A 500-sample file leaves entries 500 to 2047 at zero.
    if (!reader->read(dest, 1, 0, kIRSamples, false)) return false;
    const bool isFloat = reader->usesFloatingPointData;
    for (int i = 0; i < kIRSamples; ++i) {
        if (isFloat) {
            float f;
            // The int buffer holds float bit patterns here. Copying the bytes keeps them, while a
            // cast would convert the integer's value.
            std::memcpy(&f, &raw[size_t(i)], sizeof f);
            out.samples[size_t(i)] = f;
        } else {
            // Divides by 2^31, which maps full scale to -1.0 up to just under 1.0. A 16-bit sample
            // of 16384 arrives as 1073741824 and becomes 0.5.
            out.samples[size_t(i)] = float(double(raw[size_t(i)]) / 2147483648.0);
        }
    }
    out.fileName = file.getFileName().toStdString();
    OV_ENGINE_LOG(4, "Success to load the wav file: %s, channels= %d, sample_cnt= %d", out.fileName.c_str(), 1,
                  kIRSamples);
    return true;
}

// Gives null at each miss: a null fx, an effect that is not a CFxMidiDeco, or a wrapped effect
// that is no amp. Callers therefore test only the result.
ZemaAmpBase* ampBaseOf(CFx* fx) {
    auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
    return deco ? dynamic_cast<ZemaAmpBase*>(deco->wrapped().get()) : nullptr;
}

bool isDesignerAmp(const std::wstring& kind) { return kind == L"ZemaAmp" || kind == L"ZemaAmp2"; }

std::string blockId(BlockModel* b) { return b ? b->getStr("id") : std::string(); }

} // namespace

bool RuvoSigPathImpl::HasIRLoaderAmpOnSigPath() {
    ReadGuard r(*this);
    ov::sigpath::AmpTypeObj found;
    ov::sigpath::findAmpOnSigpath(m_ruvoSoundFlowModel, found);
    // The search fills up to four entries and can leave gaps, so an empty one is skipped rather
    // than ending the loop.
    for (int i = 0; i < 4; ++i) {
        if (!found.fx[i] || !isDesignerAmp(found.productId[i])) continue;
        ZemaAmpBase* base = ampBaseOf(found.fx[i]);
        AmpBaseModel* amp = base ? base->getAmp() : nullptr;
        if (amp && amp->hadBlockOriginally(kIRLoaderId)) return true;
    }
    return false;
}

// Returns whatever block the cab holds in this place, which need not be a loader, so callers have
// to compare its id with kIRLoaderId. setIRLoaderInfo calls this with its own ReadGuard held, so
// the guard is taken twice on one thread.
BlockModel* RuvoSigPathImpl::getIRLoaderBlock(const FxIndex& index) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (!fx || !isDesignerAmp(kind)) return nullptr;
    ZemaAmpBase* base = ampBaseOf(fx);
    AmpBaseModel* amp = base ? base->getAmp() : nullptr;
    AmpCabModel* cab = amp ? amp->AmpCab() : nullptr;
    return cab ? cab->cabIrCelestionBlock() : nullptr;
}

bool RuvoSigPathImpl::setIRLoaderInfo(const FxIndex& index, const std::string& wavPath) {
    // The file is read before anything is looked at, so a bad file changes nothing.
    auto ir = std::make_unique<WavIR>();
    if (!readWavIR(wavPath, *ir)) return false;

    // Taken only after the file is read, so slow disk access never holds up a preset load waiting
    // for the chain.
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (fx && isDesignerAmp(kind)) {
        BlockModel* block = getIRLoaderBlock(index);
        // Only a loader block takes an impulse response: the other cab modules have no such
        // properties and read parameter 8 as something else.
        if (!block || blockId(block) != kIRLoaderId || !block->core) {
            OV_ENGINE_LOG(2, "Expect an ir loader");
            return false;
        }
        // Kept for the way back: if the old rate is 44100, the file has 48000 and the samples are
        // refused, 44100 is restored and the old response keeps its own rate.
        const float oldRate = block->core->paramValue(8);
        block->core->setParam(8, ir->sampleRate);
        if (block->core->setBinaryData(0, ir->samples.data(), kIRBytes, 0) == 0) {
            block->core->setParam(8, oldRate);
            return false;
        }
        // The properties change only once the samples are accepted, so what DisplayInfoOfWavFile
        // shows does not name a refused file.
        block->set("name", __OVValue__(std::string("Untitled")));
        block->set("wavFileName", __OVValue__(ir->fileName));
        block->set("wavSampleRate", __OVValue__(ir->sampleRate));
        // A negative depth is made 0 before the cast; -1 would otherwise turn into 4294967295.
        block->set("wavBitDepth", __OVValue__(uint32_t(ir->bitDepth < 0 ? 0 : ir->bitDepth)));
        OV_ENGINE_LOG(4, "success to set impulse value to DSP, binaryDataSzie= %d", kIRBytes);
        return true;
    }

    // Reached when the index holds no designer amp. The cast gives null for an empty position as
    // well as for a splitter or mixer that is no CFxMidiDeco.
    auto* deco = dynamic_cast<CFxMidiDeco*>(GetFxFromSigPath(index));
    if (!deco) return false;
    const IFxDescriptor* d = deco->wrapped()->descriptor();
    if (!d || narrow(d->name()) != kIRLoaderId) {
        OV_ENGINE_LOG(2, "Expect an ir loader");
        return false;
    }
    const float oldRate = deco->wrapped()->getParameter(8);
    deco->wrapped()->setParameter(8, ir->sampleRate);
    if (deco->wrapped()->setBinaryData(0, ir->samples.data(), kIRBytes, 0) == 0) {
        deco->wrapped()->setParameter(8, oldRate);
        return false;
    }
    OV_ENGINE_LOG(4, "success to set impulse value to DSP, binaryDataSzie= %d", kIRBytes);
    // There is no BlockModel to carry the file's details on this path, so they are stored under
    // the key irKeyOf gives for the effect.
    StandaloneIRInfo info;
    info.name = "Untitled";
    info.wavFileName = ir->fileName;
    info.wavSampleRate = ir->sampleRate;
    info.wavBitDepth = ir->bitDepth;
    setIRInfo(irKeyOf(deco), info);
    return true;
}

Json::Value RuvoSigPathImpl::DisplayInfoOfWavFile(const FxIndex& index) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    std::string key;
    if (fx && isDesignerAmp(kind)) {
        ZemaAmpBase* base = ampBaseOf(fx);
        AmpBaseModel* amp = base ? base->getAmp() : nullptr;
        // Finds the loader by its id in the amp, so no further id check is needed. An amp without
        // one falls through with an empty key and answers null.
        if (BlockModel* b = amp ? amp->block(kIRLoaderId) : nullptr) {
            Json::Value v(Json::objectValue);
            // An absent property reads as "", 0.0 or 0.
            v["wavFileName"] = b->getStr("wavFileName");
            v["wavSampleRate"] = double(b->getFloat("wavSampleRate"));
            v["wavBitDepth"] = Json::UInt(b->getUInt32("wavBitDepth"));
            return v;
        }
    } else if (fx && kind == L"PackAmpCab") {
        key = irKeyOf(fx);
    }
    StandaloneIRInfo info;
    if (key.empty() || !irInfo(key, info)) return Json::Value();
    Json::Value v(Json::objectValue);
    v["wavFileName"] = info.wavFileName;
    v["wavSampleRate"] = double(info.wavSampleRate);
    v["wavBitDepth"] = Json::UInt(info.wavBitDepth < 0 ? 0 : info.wavBitDepth);
    return v;
}

} // namespace ov::zema
