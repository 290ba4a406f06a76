#pragma once
#include "engine/FxDescriptor.h"

#include <json/json.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

// Amp heads of the registry's expansion packs.
class FxAmpHeadDescriptor : public FxDescriptor {
public:
    using FxDescriptor::FxDescriptor;
    CFx* createFx() override;
};

// Cabinet and impulse-response effects of the registry.
class FxAmpCabDescriptor : public FxDescriptor {
public:
    using FxDescriptor::FxDescriptor;
    CFx* createFx() override;
    std::wstring productId() const override { return m_name; }
};

// Designed amps of the companion amp products; `part` is "AmpHead" or "AmpCab".
class ZemaAmpDescriptorBase : public FxDescriptor {
public:
    ZemaAmpDescriptorBase(std::wstring name, std::string part)
        : FxDescriptor(std::move(name)), m_part(std::move(part)), m_kind(m_part == "AmpCab" ? 1 : 0) {}
    const std::string& part() const { return m_part; }
    bool isCab() const { return m_part == "AmpCab"; }
    // 0 head, 1 cab.
    int kind() const { return m_kind; }
    // The amp id: the name before "@@".
    virtual std::string ampId() const;

protected:
    std::string m_part;
    int m_kind;
};

// What creating a first-generation amp needs of the amp effect under construction (the amp
// effect with its head and cab chains and its amp model, made by the amp models). Failures
// leave through throwModelError with the amp models' own exception value.
class IZemaAmpBuild {
public:
    virtual ~IZemaAmpBuild() = default;
    virtual std::string versionInPack(const std::string& folder) = 0;
    virtual std::string idInPack(const std::string& folder) = 0;
    virtual std::string nameInPack(const std::string& folder) = 0;
    virtual std::string iconWithPack(const std::string& folder) = 0;
    // The control panel's "iconImage", "ampId", "ampName", the panel change announcement and
    // "isCustomOrDownloaded".
    virtual void setIdentity(const std::string& icon, const std::string& id, const std::string& name) = 0;
    virtual void removeReverbNoiseGate(Json::Value& data) = 0;
    virtual void migrateAmpEQLevelValue(Json::Value& data, const std::string& version) = 0;
    // Builds the blocks of both chains.
    virtual void deserializeJson(const Json::Value& data) = 0;
    virtual void deserializeTemplate(const Json::Value& tmpl) = 0;
    // 0: the amp is newer than this program reads; 1: the amp file has an invalid format.
    [[noreturn]] virtual void throwModelError(int value) = 0;
    // Hands the finished effect to the caller.
    virtual CFx* release() = 0;
};

// The same for a second-generation amp.
class IZemaAmp2Build {
public:
    virtual ~IZemaAmp2Build() = default;
    // Replaces the process-wide category maps under the amp models' own lock and binds the
    // model's two lookups to them.
    virtual void replaceCategoryMaps(std::map<std::string, std::string> idToCategoryPath,
                                     std::map<std::string, std::string> categoryPathToCategory) = 0;
    virtual bool hasCategoryLookup() = 0;
    virtual std::string categoryPathOf(const std::string& ampId) = 0;
    virtual void setRemote(bool remote) = 0;
    virtual void loadWithPack(const std::string& folder) = 0;
    virtual CFx* release() = 0;
};

class ZemaAmpDescriptor : public ZemaAmpDescriptorBase {
public:
    using ZemaAmpDescriptorBase::ZemaAmpDescriptorBase;
    CFx* createFx() override;
    std::wstring productId() const override { return L"ZemaAmp"; }
    // Set by the amp effects; until then no designed amp can be created. A whole factory
    // replaces the loading below.
    static std::function<CFx*(ZemaAmpDescriptor&)> factory;
    static std::function<std::unique_ptr<IZemaAmpBuild>(ZemaAmpDescriptor&)> buildMaker;
    // Loads the amp into a build from its pack folder and returns the effect.
    CFx* createWith(IZemaAmpBuild& build);
};

class ZemaAmp2Descriptor : public ZemaAmpDescriptorBase {
public:
    using ZemaAmpDescriptorBase::ZemaAmpDescriptorBase;
    CFx* createFx() override;
    std::wstring productId() const override { return L"ZemaAmp2"; }
    // The amp id: the name before the first "##", or before the first "@@" without one.
    std::string ampId() const override;
    static std::function<CFx*(ZemaAmp2Descriptor&)> factory;
    static std::function<std::unique_ptr<IZemaAmp2Build>(ZemaAmp2Descriptor&)> buildMaker;
    CFx* createWith(IZemaAmp2Build& build);
};

// Numeric, component by component ("1.10" is newer than "1.9"); a missing component is 0.
int compareVersionText(const std::string& a, const std::string& b);

// Designed pedals named by the pedal id; kind 0 distortion, 1 delay, 2 modulation.
class ZemaPedalDescriptor : public FxDescriptor {
public:
    ZemaPedalDescriptor(std::wstring name, int kind) : FxDescriptor(std::move(name)), m_kind(kind) {}
    CFx* createFx() override;
    int kind() const { return m_kind; }
    // Set by the pedal effects; until then no designed pedal can be created.
    static std::function<CFx*(ZemaPedalDescriptor&)> factory;

private:
    int m_kind;
};

class ZemaDistDescriptor : public ZemaPedalDescriptor {
public:
    explicit ZemaDistDescriptor(std::wstring name) : ZemaPedalDescriptor(std::move(name), 0) {}
    std::wstring productId() const override { return L"ZemaDistortion"; }
};

class ZemaDelayDescriptor : public ZemaPedalDescriptor {
public:
    explicit ZemaDelayDescriptor(std::wstring name) : ZemaPedalDescriptor(std::move(name), 1) {}
    std::wstring productId() const override { return L"ZemaDelay"; }
};

class ZemaModulationDescriptor : public ZemaPedalDescriptor {
public:
    explicit ZemaModulationDescriptor(std::wstring name) : ZemaPedalDescriptor(std::move(name), 2) {}
    std::wstring productId() const override { return L"ZemaModulation"; }
};
