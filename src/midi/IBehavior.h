#pragma once
#include "midi/MidiHost.h"

#include <json/json.h>

#include <string>

// One action that a controller or program number triggers through the global MIDI map.
class IBehavior {
public:
    virtual ~IBehavior() = default;
    virtual void Do(void* arg) = 0;
    virtual std::string name() const = 0;
    // The map entry this object stands for.
    virtual Json::Value getJsonIdentity() const = 0;
};

struct PresetGotoParam {
    std::string bank_id;
    std::string preset_id;
};

class IOVAudioEditorBehavior : public IBehavior {
public:
    IOVAudioEditorBehavior(IMidiHost* host, IMidiEditor* editor) : m_processor(host), m_editor(editor) {}

protected:
    IMidiHost* m_processor;  // not owned
    IMidiEditor* m_editor;   // not owned; null for objects made before any editor existed
};

// Acts (or not), then tells the page under its own name.
class IMidiNotifyBehavior : public IOVAudioEditorBehavior {
public:
    using IOVAudioEditorBehavior::IOVAudioEditorBehavior;
    void Do(void* arg) override;
    Json::Value getJsonIdentity() const override { return Json::Value(name()); }
    virtual bool Do1(void* arg) = 0;
};

// Switches blocks through the live path and tells the page what was switched ("toggle_fx").
class IToggleFxBehavior : public IOVAudioEditorBehavior {
public:
    using IOVAudioEditorBehavior::IOVAudioEditorBehavior;
    void Do(void* arg) override;
    Json::Value getJsonIdentity() const override { return Json::Value(name()); }
    virtual Json::Value Do1(void* arg) = 0;
};

class IPresetBehavior : public IOVAudioEditorBehavior {
public:
    using IOVAudioEditorBehavior::IOVAudioEditorBehavior;
    void Do(void* arg) override { Do1(arg); }
    virtual bool Do1(void* arg) = 0;
};
