#pragma once
#include "midi/OVMessage.h"

#include <memory>
#include <string>

namespace ov::zema {
class IRuvoSigPath;
}

// What MIDI behaviours act on: the processor's live signal path, its tuner, the splitter knobs
// through the live-path model (which tells its listeners of automation-bound changes) and the
// preset menu. The processor provides it; tests provide doubles.
class IMidiHost {
public:
    virtual ~IMidiHost() = default;
    virtual ov::zema::IRuvoSigPath* sigPath() = 0; // null while none exists
    virtual bool isTunerOn() = 0;
    virtual void tunerOn() = 0;
    virtual void tunerOff() = 0;
    virtual void setSplitterParams(int knob, float value) = 0;
    // Whether any bank of the preset menu holds the preset with this id.
    virtual bool hasPreset(const std::string& presetId) = 0;
    virtual void loadPresetByUuid(const std::string& presetId) = 0;
};

// Where behaviours queue their page events: the long-lived editor.
class IMidiEditor {
public:
    virtual ~IMidiEditor() = default;
    virtual void insertMessage(std::shared_ptr<ov::midi::OVMessage> message) = 0;
    // Whether queued events reach a page now; before the page loaded they are dropped, so a
    // behaviour that leaves its work to the page acts natively instead.
    virtual bool acceptsEvents() const { return true; }
};
