/*
 * Splits the work between a driver, component builders and one context per build.
 * SigpathPresetZA2Builder asks its component builders in order which one accepts an entry; that
 * one makes the processors and passes them to SigpathBuildingParam, which gathers the chain, the
 * amp flag and the selected effect. Appliers write an entry's values into what was made, and
 * predicators tell product kinds apart by id. The delegate is passed along as a plain pointer and
 * is owned by none of them.
 */
#pragma once
// Turns a preset document into a new processor graph: a chain of effects with an optional
// splitter, mixer, paths and middle sections.
#include "engine/CFxs.h"
#include "engine/DualPath.h"
#include "engine/MiddleFx.h"
#include "engine/PresetDocument.h"
#include "engine/SigpathFXDelegate.h"

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

namespace ov {

namespace detail { class SigpathBuildingParam; class SigpathComponentBuilder; }

class SigpathPresetBuilder {
public:
    struct BuildResult {
        // Empty when the build failed. Its children are deleted with it unless they are taken out
        // first (see TakeChildren).
        std::shared_ptr<CFxs> sigPath;
        // Refers to an effect of the built graph without owning it, and is null when no entry was
        // marked selected. Use it only while that effect lives.
        CFx* selected = nullptr;
    };
    virtual ~SigpathPresetBuilder() = default;
    virtual BuildResult Create(const PresetDocumentZA2& document) const = 0;
};

// Moves every child out of a built chain, in order; the chain no longer deletes them.
std::vector<audioprocessor::AudioProcessor*> TakeChildren(CFxs& built);
// Deletes a chain that is no one's child together with the effects still in it.
void DisposeChain(CFxs* chain);

class SigpathPresetZA2Builder : public SigpathPresetBuilder {
public:
    explicit SigpathPresetZA2Builder(const SigpathFXDelegate* delegate);
    ~SigpathPresetZA2Builder() override;
    BuildResult Create(const PresetDocumentZA2& document) const override;
    // Registration order is lookup order, so builders for particular ids go in before a catch-all.
    // A null builder is ignored.
    void AppendComponentBuilder(std::unique_ptr<detail::SigpathComponentBuilder> builder);
    bool BuildCompoent(detail::SigpathBuildingParam& param, const Json::Value& entry, const Json::Value& embedded) const;

private:
    std::vector<std::unique_ptr<detail::SigpathComponentBuilder>> m_builders;
    // Not owned; it must stay alive as long as the builder is used, because each Create passes it
    // on to a new context.
    const SigpathFXDelegate* m_delegate;
};

namespace detail {

class SigpathComponentBuilder {
public:
    virtual ~SigpathComponentBuilder() = default;
    virtual bool IsAccept(const std::string& dspId) const = 0;
    // False makes the preset build give up and return an empty result, so an implementation has to
    // free whatever it has not yet handed to param.
    virtual bool Create(SigpathBuildingParam& param, const Json::Value& entry, const Json::Value& embedded) const = 0;
};

// The context of one build.
class SigpathBuildingParam {
public:
    explicit SigpathBuildingParam(const SigpathFXDelegate* delegate);
    virtual ~SigpathBuildingParam();
    SigpathBuildingParam(const SigpathBuildingParam&) = delete;
    SigpathBuildingParam& operator=(const SigpathBuildingParam&) = delete;

    // This and SetMixer take the unique_ptr by reference and leave it empty. The chain owns the
    // processor afterwards, and the getters below return a plain pointer to it.
    virtual void SetSplitter(std::unique_ptr<Splitter>& splitter);
    virtual void SetMixer(std::unique_ptr<Mixer>& mixer);
    virtual Splitter* GetSplitter() const { return m_splitter; }
    virtual Mixer* GetMixer() const { return m_mixer; }
    virtual void SetAmpFound() { m_ampFound = true; }
    virtual bool IsAmpFound() const { return m_ampFound; }
    virtual void SetSelectedFx(CFx* fx) { m_selected = fx; }
    virtual CFx* GetSelectedFx() const { return m_selected; }
    virtual void Append(CFx* fx);
    // Controller or automation comes first and parameter second here, while the splitter's
    // counterparts below take them the other way round. All are plain ints, so a mix-up still
    // compiles.
    virtual void SetMixerMidiForParam(int controller, int parameter);
    virtual void SetMixerAutomationForParam(int automation, int parameter);
    virtual const SigpathFXDelegate* GetFXDelegate() const { return m_delegate; }
    virtual void SetMixerLink(bool linked);
    virtual void SetSplitterDspParameter(int index, float value);
    virtual void SetSplitterMidiParameter(int parameter, int controller);
    virtual void SetSplitterAutomationParameter(int parameter, int automation);
    // For pan, gain and delay, path is 0 or 1 and value lies in 0..1; a call outside that changes
    // nothing, whereas finite splitter parameters are clamped.
    virtual void SetMixerPan(int path, float value);
    virtual void SetMixerGain(int path, float value);
    virtual void SetMixerDelay(int path, float value);
    virtual void SetSplitterEnabled(int path, bool enabled);
    // Takes over sigPath whatever the outcome: it is either inserted or disposed of, so the caller
    // must not delete it afterwards.
    virtual void SetSplitterSigpathWithChannel(int path, CFxs* sigPath);
    virtual void SetMixerSigpath(CFxs* sigPath);
    virtual std::shared_ptr<CFxs> GetSigpath() const { return m_sigPath; }
    // False when no splitter has been set or fx is null; a refused fx is destroyed with the
    // argument.
    virtual bool AppendSplitterMiddleFx(std::unique_ptr<MiddleFx> fx);

private:
    const SigpathFXDelegate* m_delegate;
    // Made with a deleter that disposes of the effects as well, so dropping the last reference
    // also frees a half-built chain.
    std::shared_ptr<CFxs> m_sigPath;
    // This and m_mixer refer to processors the chain owns, and stay null until the matching setter
    // has run.
    Splitter* m_splitter = nullptr;
    Mixer* m_mixer = nullptr;
    CFx* m_selected = nullptr;
    bool m_ampFound = false;
};

class SigpathBuilderParameterApplier {
public:
    virtual ~SigpathBuilderParameterApplier() = default;
};

// Sets up one created effect from its entry.
class CFXParameterApplier : public SigpathBuilderParameterApplier {
public:
    explicit CFXParameterApplier(SigpathBuildingParam& param) : m_param(param) {}
    bool operator()(CFx& fx, const Json::Value& entry, const Json::Value& embedded) const;

private:
    // Held by reference, so the applier must not outlive the context of its build.
    SigpathBuildingParam& m_param;
};

class ProductFxPredicator {
public:
    virtual ~ProductFxPredicator() = default;
    virtual bool IsKindOf(const Json::Value& entry) const = 0;
    virtual std::string GetUuid(const Json::Value& entry) const { return {}; }
};

class ProductZemaAmpPredicator : public ProductFxPredicator {
public:
    explicit ProductZemaAmpPredicator(const SigpathFXDelegate* delegate) : m_delegate(delegate) {}
    bool IsKindOf(const Json::Value& entry) const override;

private:
    const SigpathFXDelegate* m_delegate;
};

// Unlike the amp kind, whose two ids are fixed in the code, the pedal ids are asked of the
// delegate, so without a delegate nothing matches.
class ProductZemaPedalPredicator : public ProductFxPredicator {
public:
    explicit ProductZemaPedalPredicator(const SigpathFXDelegate* delegate) : m_delegate(delegate) {}
    bool IsKindOf(const Json::Value& entry) const override;
    std::string GetUuid(const Json::Value& entry) const override;

private:
    const SigpathFXDelegate* m_delegate;
};

// Every id; must be registered last.
class SigpathCFXBuilder : public SigpathComponentBuilder {
public:
    bool IsAccept(const std::string&) const override { return true; }
    bool Create(SigpathBuildingParam& param, const Json::Value& entry, const Json::Value& embedded) const override;
};

class SigpathSplitterBuilder : public SigpathComponentBuilder {
public:
    bool IsAccept(const std::string& dspId) const override { return dspId == "ZA2.Splitter" || dspId == "Splitter"; }
    bool Create(SigpathBuildingParam& param, const Json::Value& entry, const Json::Value& embedded) const override;
};

class SigpathMixerBuilder : public SigpathComponentBuilder {
public:
    bool IsAccept(const std::string& dspId) const override { return dspId == "ZA2.Mixer" || dspId == "Mixer"; }
    bool Create(SigpathBuildingParam& param, const Json::Value& entry, const Json::Value& embedded) const override;
};

class SplitterParameterApplier : public SigpathBuilderParameterApplier {
public:
    explicit SplitterParameterApplier(SigpathBuildingParam& param) : m_param(param) {}
    bool operator()(const Json::Value& entry, const Json::Value& embedded) const;
    // Null when an effect of the path cannot be made or set up, or (requireAmp) it has no amp.
    std::unique_ptr<CFxs> CreateAndApplySigpath(const SigpathFXDelegate& delegate, const Json::Value& path,
                                                const Json::Value& embedded, bool requireAmp) const;
    // Takes the path by value, so the caller gives it up even when false is returned.
    bool ApplySigpathIntoSplitter(std::unique_ptr<CFxs> sigPath, const Json::Value& path) const;

private:
    bool CreateGroups(const SigpathFXDelegate& delegate, const Json::Value& groups, const Json::Value& embedded) const;
    SigpathBuildingParam& m_param;
};

} // namespace detail
} // namespace ov
