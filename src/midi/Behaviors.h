/*
 * Declares the concrete actions that a MIDI controller or program number can trigger, along with
 * the table and the registration call that make them available. Each action derives from one of
 * three bases, whose Do() is the entry point and whose Do1() holds the part that differs per
 * action. Creation runs through static CreateInstance functions with one shared signature, so that
 * plain function pointers can sit in the table. An action's name() doubles as its map identity in
 * the notify and toggle families, so these strings must stay in step with stored map entries.
 */
#pragma once
#include "midi/IBehavior.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// A forward declaration is enough here, since the processor is only passed by reference.
class MidiProcessor;

// Notify-only kinds: the page does the work.
#define OV_NOTIFY_BEHAVIOR(Class, Id)                                                      \
    class Class : public IMidiNotifyBehavior {                                             \
    public:                                                                                \
        using IMidiNotifyBehavior::IMidiNotifyBehavior;                                    \
        std::string name() const override { return Id; }                                  \
        bool Do1(void*) override { return true; }                                          \
        static IBehavior* CreateInstance(IMidiHost* p, IMidiEditor* e, void*) { return new Class(p, e); } \
    };

// Do1() does nothing and returns true for these kinds, so an instance differs from its neighbours
// only in the name it reports. The second argument is that name and must stay unique among the
// kinds.
OV_NOTIFY_BEHAVIOR(PresetNextBehavior, "preset.preset+")
OV_NOTIFY_BEHAVIOR(PresetPrevBehavior, "preset.preset-")
OV_NOTIFY_BEHAVIOR(BankNextBehavior, "preset.bank+")
OV_NOTIFY_BEHAVIOR(BankPrevBehavior, "preset.bank-")
OV_NOTIFY_BEHAVIOR(TapBpmBehavior, "utility.tap_bpm")
OV_NOTIFY_BEHAVIOR(ToggleLooperPlayBehavior, "toggle.looper_play")
OV_NOTIFY_BEHAVIOR(ToggleLooperReplayBehavior, "toggle.looper_replay")
OV_NOTIFY_BEHAVIOR(ToggleLooperClearBehavior, "toggle.looper_clear")
OV_NOTIFY_BEHAVIOR(ToggleLooperRecDubBehavior, "toggle.looper_rec_dub")
OV_NOTIFY_BEHAVIOR(ToggleLooperUndoRedoBehavior, "toggle.looper_undo_redo")
#undef OV_NOTIFY_BEHAVIOR

class ToggleAmp1Behavior : public IToggleFxBehavior {
public:
    using IToggleFxBehavior::IToggleFxBehavior;
    std::string name() const override { return "switch.amp1"; }
    Json::Value Do1(void*) override;
    // The object comes from a bare new, so whoever calls the creator takes over its lifetime. The
    // third argument is ignored, and exists only to match BehaviorCreator.
    static IBehavior* CreateInstance(IMidiHost* p, IMidiEditor* e, void*) { return new ToggleAmp1Behavior(p, e); }
};

class ToggleAmp2Behavior : public IToggleFxBehavior {
public:
    using IToggleFxBehavior::IToggleFxBehavior;
    std::string name() const override { return "switch.amp2"; }
    Json::Value Do1(void*) override;
    static IBehavior* CreateInstance(IMidiHost* p, IMidiEditor* e, void*) { return new ToggleAmp2Behavior(p, e); }
};

// One class serves any number of effects: the effect is chosen by a string held in the object, not
// by the type.
class ToggleFxByNameBehavior : public IToggleFxBehavior {
public:
    ToggleFxByNameBehavior(IMidiHost* p, IMidiEditor* e, std::string fxName)
        : IToggleFxBehavior(p, e), m_fxName(std::move(fxName)) {}
    // The name is built from the field on each call, so an m_fxName of "abc" gives "switch.abc".
    std::string name() const override { return "switch." + m_fxName; }
    Json::Value Do1(void*) override;
    // Unlike the creators that ignore their third argument, this one names it, because the effect
    // name has to come from outside.
    static IBehavior* CreateInstance(IMidiHost* p, IMidiEditor* e, void* param);

private:
    std::string m_fxName;
};

// Dual-path routing: split mode 0 (plain signal), output 0 / 0.002 / 0.001.
class SwitchChBehavior : public IMidiNotifyBehavior {
public:
    // The id is kept as a bare pointer and not copied, so it must outlive the object. The creators
    // below pass string literals, which last for the whole program.
    SwitchChBehavior(IMidiHost* p, IMidiEditor* e, const char* id, float output)
        : IMidiNotifyBehavior(p, e), m_id(id), m_output(output) {}
    std::string name() const override { return m_id; }
    bool Do1(void*) override;

private:
    const char* m_id;
    float m_output;
};
// Not a behaviour itself, only a holder for a creator. A plain function pointer cannot carry an id
// and an output value, so each pairing gets its own type with the values fixed inside.
struct SwitchCh1Behavior {
    static IBehavior* CreateInstance(IMidiHost* p, IMidiEditor* e, void*) { return new SwitchChBehavior(p, e, "switch.ch1", 0.f); }
};
struct SwitchCh2Behavior {
    static IBehavior* CreateInstance(IMidiHost* p, IMidiEditor* e, void*) { return new SwitchChBehavior(p, e, "switch.ch2", 0.002f); }
};
struct SwitchCh12Behavior {
    static IBehavior* CreateInstance(IMidiHost* p, IMidiEditor* e, void*) { return new SwitchChBehavior(p, e, "switch.ch12", 0.001f); }
};

class ToggleTunerBehavior : public IMidiNotifyBehavior {
public:
    using IMidiNotifyBehavior::IMidiNotifyBehavior;
    std::string name() const override { return "utility.tuner"; }
    bool Do1(void*) override;
    static IBehavior* CreateInstance(IMidiHost* p, IMidiEditor* e, void*) { return new ToggleTunerBehavior(p, e); }
};

class SwitchSceneBehavior : public IMidiNotifyBehavior {
public:
    // The slot counts from zero while the name counts from one: slot 0 reports "switch.scene1" and
    // slot 3 reports "switch.scene4".
    SwitchSceneBehavior(IMidiHost* p, IMidiEditor* e, int slot) : IMidiNotifyBehavior(p, e), m_slot(slot) {}
    std::string name() const override { return "switch.scene" + std::to_string(m_slot + 1); }
    bool Do1(void*) override;

private:
    int m_slot;
};
// The slot is a template argument because a creator has no room for it in its signature; each
// instantiation yields a separate function address for the table.
template <int Slot>
struct SwitchSceneNBehavior {
    static IBehavior* CreateInstance(IMidiHost* p, IMidiEditor* e, void*) { return new SwitchSceneBehavior(p, e, Slot); }
};
using SwitchScene1Behavior = SwitchSceneNBehavior<0>;
using SwitchScene2Behavior = SwitchSceneNBehavior<1>;
using SwitchScene3Behavior = SwitchSceneNBehavior<2>;
using SwitchScene4Behavior = SwitchSceneNBehavior<3>;

class PresetGotoBehavior : public IPresetBehavior {
public:
    PresetGotoBehavior(IMidiHost* p, IMidiEditor* e, std::string bankId, std::string presetId)
        : IPresetBehavior(p, e), m_bankId(std::move(bankId)), m_presetId(std::move(presetId)) {}
    std::string name() const override { return "preset.goto"; }
    // Has its own identity because name() is "preset.goto" for every target, so the name alone
    // cannot tell two of these entries apart.
    Json::Value getJsonIdentity() const override;
    bool Do1(void*) override;
    static IBehavior* CreateInstance(IMidiHost* p, IMidiEditor* e, void* param);

private:
    std::string m_bankId, m_presetId;
};

namespace ov::midi {
using BehaviorCreator = IBehavior* (*)(IMidiHost*, IMidiEditor*, void*);
// The 22 kinds in their registration order.
const std::vector<std::pair<const char*, BehaviorCreator>>& behaviorKinds();
// Registers every kind with the processor, bound to the host and the editor (null before one exists).
void registerBehaviors(MidiProcessor& processor, IMidiHost* host, IMidiEditor* editor);
} // namespace ov::midi
