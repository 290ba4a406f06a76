/*
 * Declares the middle effects that handle both paths of a split frame in one call. A wrapper
 * presents a decorated effect and its clone as a single effect: changes go to both, queries are
 * answered by the decorated one. The mixer and splitter share a base that pairs a routing effect
 * with a mutex, and the splitter is also a group holding one child chain per path. The factory
 * completes the wrapper by adding the clone after construction.
 */
#pragma once
#include "engine/DualPath.h"

#include <atomic>
#include <memory>

namespace ov {
class MiddleFxFactory;
namespace detail {

// One effect over both paths: a stereo effect fed with path 1 left and path 2 right.
class ConcreteMiddleFx : public MiddleFx {
public:
    // Takes over deco; see MiddleFxFactory::Create.
    explicit ConcreteMiddleFx(CFxMidiDeco* deco);
    ~ConcreteMiddleFx() override;

    // Reads s.outputs and writes s.inputs. It is const yet uses the mutable mono buffers, so one
    // object must not process two frames at once.
    bool ProcessSplitFrame(SplitProcessingFrame& s) const override;
    CFx* CastToCFx() const override { return m_decorateeFx.get(); }
    // Shares ownership, so the effect may outlive this wrapper; CastToCFx only lends the pointer.
    std::shared_ptr<CFx> DecayToCFx() override { return m_decorateeFx; }
    // Takes effect when the last owner releases the decorated effect, so it can be changed until
    // then. The clone is not covered by it.
    void SetkeepInstanceWhenRemoved(bool keep) override { m_keep->store(keep); }
    bool IsMixInput() const override { return false; }
    bool IsSplitOutput() const override { return false; }

    bool IsActive() const override { return m_decorateeFx->IsActive(); }
    void Activate() override { both([](CFx* f) { f->Activate(); }); }
    void Activate(bool b) override { both([b](CFx* f) { f->Activate(b); }); }
    void process_midi(int controller, int value) override;
    bool process_automation(int slot, float value) override;
    int getConfigurableParamsCount() override { return m_decorateeFx->getNumParameters(); }
    const IFxDescriptor* descriptor() const override { return m_decorateeFx->descriptor(); }
    std::string name() const override { return m_decorateeFx->name(); }
    void Reset() override { both([](CFx* f) { f->Reset(); }); }
    void Deactivate() override { both([](CFx* f) { f->Deactivate(); }); }
    void setSampleRate(double r) override { both([r](CFx* f) { f->setSampleRate(r); }); }
    // The decorated effect's own count, which the factory sets to 2 even if the signal turns out
    // to be mono.
    int channels() override { return m_decorateeFx->channels(); }
    // Zero and negative counts are ignored.
    void setChannels(int n) override { if (n > 0) both([n](CFx* f) { f->setChannels(n); }); }
    std::wstring getName() const override { return m_decorateeFx->getName(); }
    int getNumParameters() override { return m_decorateeFx->getNumParameters(); }
    std::wstring getParameterName(int i) override { return m_decorateeFx->getParameterName(i); }
    // Reading one instance is enough as long as changes go through setParameter, which writes
    // both. Setting a value directly on the effect from CastToCFx leaves the clone behind.
    float getParameter(int i) override { return m_decorateeFx->getParameter(i); }
    std::wstring getParameterText(int i) override { return m_decorateeFx->getParameterText(i); }
    int realtimeDataSize(int id) override { return m_decorateeFx->realtimeDataSize(id); }
    // In stereo this reflects path 1 alone, because the clone processes path 2; in mono the
    // decorated effect carries both.
    int getRealtimeData(int id, void* b, int s) override { return m_decorateeFx->getRealtimeData(id, b, s); }
    void setParameter(int i, float v) override { both([i, v](CFx* f) { f->setParameter(i, v); }); }
    // Both plain process calls run the decorated effect alone. The clone gets audio only from
    // ProcessSplitFrame with a stereo frame.
    void process(const IFxCommon::ProcessParam& p) override { m_decorateeFx->process(p); }
    bool Process(audioprocessor::ProcessParam* p) override { return m_decorateeFx->Process(p); }
    void onSystemParamChanged(const audioprocessor::SystemParam& p) override;

    // Lent pointer; null until the factory has stored the clone.
    CFx* interLink() const { return m_interLinkFx.get(); }

private:
    // Calls f on the decorated effect first, then on the clone if there is one. f may run twice,
    // so it must not give away what it captured.
    template <class F> void both(F&& f) {
        f(m_decorateeFx.get());
        if (m_interLinkFx) f(m_interLinkFx.get());
    }
    // The factory fills in m_interLinkFx, which the constructor leaves null.
    friend class ov::MiddleFxFactory;

    // Shared with the deleter of m_decorateeFx, which may run after this object is gone.
    std::shared_ptr<std::atomic<bool>> m_keep;
    std::shared_ptr<CFx> m_decorateeFx;
    std::shared_ptr<CFx> m_interLinkFx;
    // The mono pair: path 1 and path 2 side by side, sized once for the largest block.
    mutable audioprocessor::BlockBuffers m_monoIn{audioprocessor::kBufferSlots, 2};
    // Points into the current frame during a mono call and is emptied afterwards.
    mutable AutoBuffer m_monoOut[audioprocessor::kBufferSlots];
};

// Common part of the middle mixer and middle splitter: a routing effect and a mutex.
class MiddleFxRouting : public MiddleFx, public audioprocessor::AudioProcessorGroup {
public:
    explicit MiddleFxRouting(const char* routingId);
    ~MiddleFxRouting() override;
    // There is no single effect behind a mixer or splitter, so callers must expect null here and
    // from DecayToCFx.
    CFx* CastToCFx() const override { return nullptr; }
    std::shared_ptr<CFx> DecayToCFx() override { return nullptr; }
    void process_midi(int, int) override {}
    bool process_automation(int, float) override { return false; }
    int getConfigurableParamsCount() override { return 0; }
    bool GroupProcess(audioprocessor::ProcessParam*) override { return false; }
    // Both bases bring in a Process, so the choice is spelled out.
    bool Process(audioprocessor::ProcessParam* p) override { return CFx::Process(p); }
    bool IsActive() const override { return CFx::active.load(); }
    void Activate() override { CFx::Activate(false); }
    void Deactivate() override { CFx::Deactivate(); }
    bool isSplitter() const override { return false; }
    bool isMixer() const override { return false; }
    // The object contains two AudioProcessor bases, one through CFx and one through the group, at
    // different addresses. A pointer to either must count as this object.
    bool operator==(const audioprocessor::AudioProcessor& o) const override {
        return static_cast<const audioprocessor::AudioProcessor*>(static_cast<const CFx*>(this)) == &o ||
               static_cast<const audioprocessor::AudioProcessor*>(static_cast<const AudioProcessorGroup*>(this)) == &o;
    }

    // Owned: made in the constructor and deleted in the destructor.
    DSPLib::MultiChannelFx* routingFx = nullptr;
    // Mutable because the const ProcessSplitFrame locks it. It is not recursive, so the Locked
    // helpers rely on the caller's lock instead of taking it.
    mutable std::mutex mutex;

protected:
    // Routes the frame's output side into its input side; the caller holds the mutex.
    bool routeLocked(SplitProcessingFrame& s) const;
    // Needs the mutex held, like routeLocked, as it changes the routing effect that the audio path
    // uses.
    void routingParamsLocked(const audioprocessor::SystemParam& p);
};

class MiddleFxMixer : public MiddleFxRouting {
public:
    MiddleFxMixer() : MiddleFxRouting("ZA2.MiddleFxInputRouting") {}
    bool ProcessSplitFrame(SplitProcessingFrame& s) const override;
    std::string name() const override { return "MiddleFxInputRouting"; }
    bool IsMixInput() const override { return true; }
    bool IsSplitOutput() const override { return false; }
    void onSystemParamChanged(const audioprocessor::SystemParam& p) override;
};

class MiddleFxSplitter : public MiddleFxRouting {
public:
    MiddleFxSplitter();
    ~MiddleFxSplitter() override;
    // Holds the mutex while the child chains run, so a chain must not call back into
    // onSystemParamChanged of this splitter.
    bool ProcessSplitFrame(SplitProcessingFrame& s) const override;
    std::string name() const override { return "MiddleFxOutputRouting"; }
    bool IsMixInput() const override { return false; }
    bool IsSplitOutput() const override { return true; }
    void onSystemParamChanged(const audioprocessor::SystemParam& p) override;

    audioprocessor::AudioProcessorGroup* group() { return this; }
    // Index 0 is path 1 and 1 is path 2; a bad index or an item that is not a CFxs gives null. The
    // pointer is lent, and no lock is taken, so the call must not overlap an edit of items.
    CFxs* subPath(int k) const { return (k >= 0 && k < int(items.size())) ? dynamic_cast<CFxs*>(items[size_t(k)]) : nullptr; }
};

} // namespace detail

class MiddleFxFactory {
public:
    // A middle effect around a MIDI-decorated effect (which it takes over), or none.
    std::unique_ptr<MiddleFx> Create(audioprocessor::AudioProcessor* p) const;
};

// A new, active, empty effect chain.
std::unique_ptr<CFxs> CreateSigpath();

} // namespace ov
