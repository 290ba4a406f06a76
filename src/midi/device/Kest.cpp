#include "midi/device/Kest.h"

#include "app/Log.h"

#include <algorithm>
#include <cctype>

KestCommandHandler::Impl::Impl(OVSysexHandler::Clock clock)
    : m_sysex(std::make_unique<OVSysexHandler>(std::move(clock))) {
    m_sysex->addListener(this);
}

KestCommandHandler::Impl::~Impl() {
    m_sysex->removeListener(this);
    m_sysex.reset();
}

void KestCommandHandler::Impl::setListener(KestCommandListener* l) {
    std::lock_guard<std::mutex> g(m_listenerLock);
    m_listener = l;
}

bool KestCommandHandler::Impl::RequestDeviceValue(ovsysex::CommandCategory category) {
    if (!ovsysex::canGet(category)) return false;
    m_sysex->SendMessage(ovsysex::makeRequest(category, ovsysex::nextSequence()), {});
    return true;
}

bool KestCommandHandler::Impl::SetDeviceValue(ovsysex::CommandCategory category, int value) {
    if (!ovsysex::canSet(category)) return false;
    if (value < 0 || value > 127) {
        OVLOG(OV_LOG_ERR, "device value %d for category %d is outside 0..127; not sent", value, int(category));
        return false;
    }
    m_sysex->SendMessage(ovsysex::makeSet(category, uint8_t(value), ovsysex::nextSequence()), {});
    return true;
}

void KestCommandHandler::Impl::HandleCommandMessage(const ovsysex::MessagePacket& p) {
    if ((p.type() & 0x70) != ovsysex::kTypeReport) return;
    std::lock_guard<std::mutex> g(m_listenerLock);
    if (!m_listener) return;
    const int c = p.category();
    if (c <= 6) {
        m_listener->onReceiveKestCommand(ovsysex::numberCategoryName(c), int(p.value()));
    } else if (c == ovsysex::kSerialNumber || c == ovsysex::kFirmwareVersion) {
        // The count is the device's word only up to the room the packet has.
        const int n = std::min<int>(p.count(), ovsysex::kTextRoom);
        std::string text(reinterpret_cast<const char*>(p.bytes.data() + 7), size_t(n));
        m_listener->onReceiveKestCommand(ovsysex::textCategoryName(c), text);
    }
}

const char* const KestConnectionHandler::k_kestDeviceName = "Orvane Kest";
const char* const KestConnectionHandler::k_kestDeviceName2 = "Orvane USB Audio Device";

KestConnectionHandler::KestConnectionHandler(IDevicePorts& ports, OVSysexHandler::Clock clock)
    : m_ports(ports), m_command(std::move(clock)) {}

KestConnectionHandler::~KestConnectionHandler() { stop(); }

void KestConnectionHandler::start(int tickMs, int discoveryEveryTicks) {
    {
        const std::lock_guard<std::recursive_mutex> hold(m_tickLock);
        m_discoveryEvery = std::max(1, discoveryEveryTicks);
        m_ticks = 0;
        m_stopped = false;
    }
    startTimer(std::max(10, tickMs));
}

void KestConnectionHandler::stop() {
    stopTimer();
    // Waits for a tick already running.
    const std::lock_guard<std::recursive_mutex> hold(m_tickLock);
    m_stopped = true;
}

void KestConnectionHandler::timerCallback() {
    const std::lock_guard<std::recursive_mutex> hold(m_tickLock);
    if (m_stopped) return;
    if (m_ticks++ % m_discoveryEvery == 0) discoveryStep();
    m_command.impl().sysex().poll();
}

void KestConnectionHandler::setListener(KestConnectionEventListener* l) {
    std::lock_guard<std::mutex> g(m_listenerLock);
    m_listener = l;
}

namespace {
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool containsWord(const std::string& hay, const std::string& needle) {
    const std::string h = lower(hay), n = lower(needle);
    for (size_t at = h.find(n); at != std::string::npos; at = h.find(n, at + 1)) {
        const bool left = at == 0 || !wordChar(h[at - 1]);
        const size_t end = at + n.size();
        const bool right = end == h.size() || !wordChar(h[end]);
        if (left && right) return true;
    }
    return false;
}
int findPort(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i)
        if (lower(names[i]) == lower(KestConnectionHandler::k_kestDeviceName)) return int(i);
    return -1;
}
} // namespace

bool KestConnectionHandler::isDeviceAudioName(const std::string& name) {
    return containsWord(name, k_kestDeviceName) || containsWord(name, k_kestDeviceName2);
}

void KestConnectionHandler::setConnected(bool c) {
    std::lock_guard<std::mutex> g(m_listenerLock);
    if (!m_listener || m_connected.load() == c) return;
    m_connected.store(c);
    m_listener->onKestConnectStateChanged(c);
}

void KestConnectionHandler::discoveryStep() {
    auto firstAudio = [](const std::vector<std::string>& names) {
        for (const auto& n : names)
            if (isDeviceAudioName(n)) return true;
        return false;
    };
    if (!firstAudio(m_ports.audioInputNames()) || !firstAudio(m_ports.audioOutputNames())) {
        setConnected(false);
        m_midiIn = m_midiOut = -1; // the next appearance opens the ports again
        return;
    }
    const int in = findPort(m_ports.midiInputNames());
    const int out = findPort(m_ports.midiOutputNames());
    if (in < 0 || out < 0) return;
    if (in != m_midiIn || out != m_midiOut) {
        OVSysexHandler& sysex = m_command.impl().sysex();
        sysex.stopInput();
        sysex.failAllPending();
        auto input = m_ports.openInput(in, &sysex);
        auto output = m_ports.openOutput(out);
        const bool both = input && output;
        sysex.setPorts(both ? std::move(input) : nullptr, both ? std::move(output) : nullptr);
        if (both) {
            m_midiIn = in;
            m_midiOut = out;
        } else {
            m_midiIn = m_midiOut = -1;
            OVLOG(OV_LOG_ERR, "Failed to open KEST Midi port.");
        }
    }
    // Connected only with both ports open; a failed open is tried again next step.
    setConnected(m_midiIn >= 0 && m_midiOut >= 0);
}

KestManager::KestManager(std::unique_ptr<IDevicePorts> ports, OVSysexHandler::Clock clock)
    : m_ports(std::move(ports)), m_connection(std::make_unique<KestConnectionHandler>(*m_ports, std::move(clock))) {}
