/*
 * Keeps a JSON map and, derived from it, two tables of 128 sets of behaviour objects, one set per
 * controller or program number. LoadSetting fills the tables through the registered creators, so
 * these must be registered before it runs. Adding and deleting handlers edits map and table
 * together, and ProcessMidi runs the set that a message's number selects. Only the map is saved;
 * the tables own their objects. The mutex is recursive because public methods call each other
 * while holding it.
 */
#include "midi/MidiProcessor.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <climits>
#include <cstdio>
#include <memory>

namespace {
bool isListLike(const Json::Value& v) { return v.isArray() || v.isObject(); }

// Keeps a map file that does not parse under a free sibling name, so the next save cannot
// overwrite what the user had.
void keepAside(const std::string& path) {
    std::string aside = path + ".unreadable";
    // A POSIX rename replaces an existing target, so midi.json.unreadable, then
    // midi.json.unreadable.1, .2 and so on are tried until one is free.
    for (int i = 1; ProductHelper::fileExistsAtPath(aside) && i < 1000; ++i)
        aside = path + ".unreadable." + std::to_string(i);
    if (std::rename(path.c_str(), aside.c_str()) == 0)
        OVLOG(OV_LOG_ERR, "MIDI map does not parse; kept as %s, starting from the defaults", aside.c_str());
    else
        OVLOG(OV_LOG_ERR, "MIDI map does not parse and cannot be kept aside: %s", path.c_str());
}
} // namespace

MidiProcessor::~MidiProcessor() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Only a map changed since it was read or saved is written: a processor that a host merely
    // scans leaves the user's folder alone.
    if (!m_settingPath.empty() && m_dirty) SaveSetting();
    // The sets hold plain pointers, so their objects have to be deleted by hand.
    clearTable(m_ccBehaviors);
    clearTable(m_pcBehaviors);
}

int64_t MidiProcessor::nowMs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000 + int64_t(tv.tv_usec) / 1000;
}

// Channels are stored as 1 to 16, the numbering ProcessMidi compares with. The empty objects count
// as present, so rebuild clears both tables for a default map.
Json::Value MidiProcessor::defaultSetting() {
    Json::Value v(Json::objectValue);
    v["enabled"] = true;
    Json::Value ch(Json::arrayValue);
    for (int i = 1; i <= 16; ++i) ch.append(i);
    v["listen_channels"] = ch;
    v["control_number"] = Json::Value(Json::objectValue);
    v["program_change"] = Json::Value(Json::objectValue);
    return v;
}

long MidiProcessor::readNumber(const std::string& text) {
    size_t i = 0;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Capping after each digit keeps the next step at 10000009 or less, so a long run of
        // digits cannot overflow even a 32-bit long.
        if (v > 1000000) v = 1000000; // far outside every range read here
    }
    return neg ? -v : v;
}

void MidiProcessor::clearSet(std::set<IBehavior*>& set) {
    for (IBehavior* b : set) delete b;
    set.clear();
}

void MidiProcessor::clearTable(Table& table) {
    for (auto& set : table) clearSet(set);
}

void MidiProcessor::addBehaviours(const Json::Value& list, std::set<IBehavior*>& set) const {
    if (!isListLike(list)) return;
    for (const Json::Value& entry : list)
        if (IBehavior* b = get_behavior_instance(entry)) set.insert(b);
}

// Registering an id again replaces its creator, but behaviours already in the tables stay as they
// were made.
void MidiProcessor::RegisterCreateFunction(const std::string& id, Creator creator) {
    if (!creator) return;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_createFunctions[id] = std::move(creator);
}

// An entry is the id itself or an object holding it under "behavior". The tables delete what they
// are given, so a creator must return a separate heap object each time.
IBehavior* MidiProcessor::get_behavior_instance(const Json::Value& entry) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::string id;
    if (entry.isString())
        id = entry.asString();
    else if (const Json::Value& b = ov::json::member(entry, "behavior"); b.isString())
        id = b.asString();
    std::string fxName;
    // Switch ids whose rest does not begin with amp, ch or scene share one creator: "switch.abc"
    // becomes "switch.fx" with fxName "abc", while "switch.amp" is looked up unchanged.
    if (id.size() >= 7 && id.compare(0, 6, "switch") == 0) {
        const std::string rest = id.substr(7);
        if (rest.rfind("amp", 0) != 0 && rest.rfind("ch", 0) != 0 && rest.rfind("scene", 0) != 0) {
            fxName = rest;
            id = "switch.fx";
        }
    }
    auto it = m_createFunctions.find(id);
    if (it == m_createFunctions.end()) {
        OVLOG(OV_LOG_LOG, "MIDI map entry with an unknown behaviour: %s", id.c_str());
        return nullptr;
    }
    // The creator gets the address of a local, valid only during the call, so it must copy what it
    // keeps.
    if (id == "switch.fx") return it->second(&fxName);
    if (id == "preset.goto") {
        PresetGotoParam p;
        const Json::Value& bank = ov::json::member(entry, "bank_id");
        const Json::Value& preset = ov::json::member(entry, "preset_id");
        p.bank_id = bank.isString() ? bank.asString() : std::string();
        p.preset_id = preset.isString() ? preset.asString() : std::string();
        return it->second(&p);
    }
    return it->second(nullptr);
}

// Different names can read as the same number: "7" and "007" both add to table[7]. The caller must
// hold the lock.
void MidiProcessor::rebuild(const char* key, Table& table) {
    const Json::Value& members = ov::json::member(m_setting, key);
    if (!m_setting.isMember(key)) return; // a missing table keeps its previous objects
    clearTable(table);
    if (!members.isObject()) return;
    for (const std::string& name : members.getMemberNames()) {
        const long n = readNumber(name);
        if (n < 0 || n > 127) {
            OVLOG(OV_LOG_LOG, "MIDI map: number %s is outside 0..127, skipped", name.c_str());
            continue;
        }
        addBehaviours(members[name], table[size_t(n)]);
    }
}

// Replaces the map in memory without saving it, so unsaved edits are lost unless the caller checks
// or saves first. Later saves go to the new path.
void MidiProcessor::LoadSetting(const std::string& path) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_settingPath = path;
    m_setting = Json::Value();
    std::string text;
    const bool read = ProductHelper::readFileAsData(path, text);
    Json::Value parsed;
    // Valid JSON that is not an object, such as a bare array, is treated like a parse failure.
    const bool ok = read && !text.empty() && ov::json::parseQuiet(text, parsed) && parsed.isObject();
    if (ok) {
        m_setting = parsed;
    } else {
        // Only a file with content is the user's; a missing or empty one just gets the defaults.
        if (read && !text.empty()) keepAside(path);
        m_setting = defaultSetting();
    }
    rebuild("control_number", m_ccBehaviors);
    rebuild("program_change", m_pcBehaviors);
    m_dirty = false; // defaults for a missing or unreadable map reach the file at the next explicit save
}

// The dirty flag is cleared only after a successful write, so after a failure SaveSettingIfChanged
// and the destructor still try again.
bool MidiProcessor::SaveSetting() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_settingPath.empty()) return false;
    if (!ProductHelper::writeJsonToFile(m_setting, m_settingPath)) {
        OVLOG(OV_LOG_ERR, "MIDI map not saved: %s", m_settingPath.c_str());
        return false;
    }
    m_dirty = false;
    return true;
}

bool MidiProcessor::SaveSettingIfChanged() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return !m_dirty || SaveSetting();
}

bool MidiProcessor::isChanged() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_dirty;
}

// Returns milliseconds, 12 s and 345678901 ns giving 12345, or 0 without a path or a readable file
// status.
int64_t MidiProcessor::getCurrentMIDISettingFileTimeStamp() const {
    const std::string path = settingPath();
    if (path.empty()) return 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return int64_t(st.st_mtim.tv_sec) * 1000 + int64_t(st.st_mtim.tv_nsec) / 1000000;
}

// With single set, a number that already has an entry refuses another; otherwise only an equal
// entry is refused. True means the map changed, even if the behaviour is unknown and nothing joins
// the table.
bool MidiProcessor::add(const char* key, Table& table, int number, const Json::Value& entry, bool single) {
    if (number < 0 || number > 127) return false;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_setting.isObject()) m_setting = defaultSetting();
    if (!m_setting[key].isObject()) m_setting[key] = Json::Value(Json::objectValue);
    Json::Value& list = m_setting[key][std::to_string(number)];
    if (!list.isArray()) list = Json::Value(Json::arrayValue);
    if (single) {
        if (!list.empty()) return false;
    } else {
        for (const Json::Value& e : list)
            if (e == entry) return false;
    }
    list.append(entry);
    m_dirty = true;
    if (IBehavior* b = get_behavior_instance(entry)) table[size_t(number)].insert(b);
    return true;
}

bool MidiProcessor::AddCcHandler(int number, const Json::Value& entry) {
    return add("control_number", m_ccBehaviors, number, entry, false);
}

bool MidiProcessor::AddPcHandler(int number, const Json::Value& entry) {
    return add("program_change", m_pcBehaviors, number, entry, true);
}

void MidiProcessor::remove(const char* key, Table& table, int number, const Json::Value& entry) {
    if (number < 0 || number > 127) return;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto& set = table[size_t(number)];
    // Without this map section there is nothing to rebuild from, so behaviours whose identity
    // equals the entry are deleted directly. erase returns the next valid iterator.
    if (!m_setting.isObject() || !m_setting[key].isObject()) {
        for (auto it = set.begin(); it != set.end();) {
            if ((*it)->getJsonIdentity() == entry) {
                delete *it;
                it = set.erase(it);
            } else {
                ++it;
            }
        }
        return;
    }
    Json::Value& members = m_setting[key];
    const std::string name = std::to_string(number);
    if (members.isMember(name)) {
        // Deleting "a" from ["a","b"] leaves ["b"]; deleting "b" as well removes the member
        // instead of leaving an empty list.
        Json::Value kept(Json::arrayValue);
        for (const Json::Value& e : members[name])
            if (e != entry) kept.append(e);
        m_dirty = true;
        if (kept.empty())
            members.removeMember(name);
        else
            members[name] = kept;
    }
    // The number's behaviours are made again from what the map keeps, as a reload makes them:
    // an identity need not equal the entry it was made from ("preset.goto", an object entry).
    clearSet(set);
    // Other spellings of the number count too: once "7" is gone, entries under "007" still belong
    // in table[7].
    for (const std::string& other : members.getMemberNames())
        if (readNumber(other) == number) addBehaviours(members[other], set);
}

void MidiProcessor::DeleteCcHandler(int number, const Json::Value& entry) {
    remove("control_number", m_ccBehaviors, number, entry);
}

void MidiProcessor::DeletePcHandler(int number, const Json::Value& entry) {
    remove("program_change", m_pcBehaviors, number, entry);
}

Json::Value MidiProcessor::setting() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_setting;
}

// The tables are not rebuilt here. The enable switch and channels are read from the map on each
// pass, but edited number lists act only once their behaviours are made again.
void MidiProcessor::updateSetting(const std::function<void(Json::Value&)>& change) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_setting.isObject()) m_setting = defaultSetting();
    change(m_setting);
    m_dirty = true;
}

std::string MidiProcessor::settingPath() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_settingPath;
}

void MidiProcessor::setMidiLearnHandler(std::function<void(const juce::MidiMessage&)> h) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_midiLearnHandler = std::move(h);
}

void MidiProcessor::setMidiNotifyHandler(std::function<void(int, int)> h) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_midiNotifyHandler = std::move(h);
}

size_t MidiProcessor::ccBehaviorCount(int number) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return number >= 0 && number < 128 ? m_ccBehaviors[size_t(number)].size() : 0;
}

size_t MidiProcessor::pcBehaviorCount(int number) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return number >= 0 && number < 128 ? m_pcBehaviors[size_t(number)].size() : 0;
}

void MidiProcessor::ProcessMidi(const juce::MidiBuffer& buffer) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // One time serves the whole buffer, but the learn start is read per message, so a handler that
    // sets it to 0 ends learning for the messages that follow.
    const int64_t now = nowMs();
    if (!m_setting.isObject()) m_setting = defaultSetting();
    if (!m_setting.isMember("enabled")) m_setting["enabled"] = true;
    const Json::Value& en = m_setting["enabled"];
    const bool enabled = en.isBool() ? en.asBool() : en.isNumeric() ? en.asDouble() != 0.0 : false;
    for (const auto meta : buffer) {
        const juce::uint8* d = meta.data;
        if (!d || meta.numBytes < 1) continue;
        const int status = d[0];
        const bool isCc = (status & 0xF0) == 0xB0;
        // Learning is tested before the enable switch and channels, so it works with the map off
        // and on any channel, and no behaviour runs meanwhile. Started at 10000, it still holds at
        // 15000 and ends at 15001; a start of 0 means off.
        if (now - m_midiLearnStartMs.load() <= kLearnWindowMs) {
            // A controller cut short or cut into by another status byte is not learnt: its
            // number is no controller the map can hold.
            const bool whole = isCc && meta.numBytes >= 3 && d[1] < 0x80 && d[2] < 0x80;
            if (whole && m_midiLearnHandler) m_midiLearnHandler(meta.getMessage());
            continue;
        }
        if (!enabled || status >= 0xF0 || status < 0x80) continue;
        // Status 0xB2 is a controller on channel 3: the high four bits give the kind, the low four
        // the channel from 0.
        const int channel = (status & 0x0F) + 1;
        const Json::Value& listen = ov::json::member(m_setting, "listen_channels");
        bool heard = false;
        if (listen.isArray() || listen.isObject())
            for (const Json::Value& c : listen)
                if (c.isNumeric() && ov::json::integer(c) == channel) heard = true;
        if (!heard) continue;
        if (isCc && meta.numBytes >= 3) {
            const int c = d[1] & 0x7F, v = d[2] & 0x7F;
            // Behaviours get a pointer to this copy, so the notify handler receives the value as
            // it arrived, whatever they write.
            int value = v;
            for (IBehavior* b : m_ccBehaviors[size_t(c)]) b->Do(&value);
            if (m_midiNotifyHandler) m_midiNotifyHandler(c, v);
        } else if ((status & 0xF0) == 0xC0 && meta.numBytes >= 2) {
            const int p = d[1] & 0x7F;
            for (IBehavior* b : m_pcBehaviors[size_t(p)]) b->Do(nullptr);
        }
    }
}
