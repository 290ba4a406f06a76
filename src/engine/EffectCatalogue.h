#pragma once
#include "engine/FxDescriptor.h"

#include <functional>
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
    ZemaAmpDescriptorBase(std::wstring name, std::string part) : FxDescriptor(std::move(name)), m_part(std::move(part)) {}
    const std::string& part() const { return m_part; }
    bool isCab() const { return m_part == "AmpCab"; }
    // The amp id: the name before "@@".
    std::string ampId() const;

protected:
    std::string m_part;
};

class ZemaAmpDescriptor : public ZemaAmpDescriptorBase {
public:
    using ZemaAmpDescriptorBase::ZemaAmpDescriptorBase;
    CFx* createFx() override;
    std::wstring productId() const override { return L"ZemaAmp"; }
    // Set by the amp effects; until then no designed amp can be created.
    static std::function<CFx*(ZemaAmpDescriptor&)> factory;
};

class ZemaAmp2Descriptor : public ZemaAmpDescriptorBase {
public:
    using ZemaAmpDescriptorBase::ZemaAmpDescriptorBase;
    CFx* createFx() override;
    std::wstring productId() const override { return L"ZemaAmp2"; }
    static std::function<CFx*(ZemaAmp2Descriptor&)> factory;
};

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
