#include "pdunit.h"

namespace sim {

namespace {

constexpr std::u16string_view kProductName = u"Corvale VRX-PD";

bool isRealTime(uint8_t b) { return b >= 0xF8; }

// Bytes of a short message, from its status byte.
size_t shortLength(uint8_t status)
{
    if (status < 0x80)
        return 3; // running status: two data bytes
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 2;
    case 0xF0:
        if (status == 0xF1 || status == 0xF3)
            return 2;
        if (status == 0xF2)
            return 3;
        return 1;
    default:
        return 3;
    }
}

} // namespace

std::u16string PdUnit::portName(int port, int instance)
{
    std::u16string name;
    if (instance > 0) {
        for (char c : std::to_string(instance + 1))
            name.push_back(char16_t(c));
        name += u"- ";
    }
    name += kProductName;
    name += u'-';
    name += char16_t(u'1' + port);
    return name;
}

PdUnit::PdUnit(int instance)
    : m_instance(instance), m_sinks{Sink(this, 0), Sink(this, 1), Sink(this, 2)}, m_memory(pd::Memory::factory())
{
}

PdUnit::~PdUnit() = default;

std::vector<plat::mme::PortInfo> PdUnit::inputPorts()
{
    std::vector<plat::mme::PortInfo> ports;
    for (int p = 0; p < kPorts; ++p)
        ports.push_back({portName(p, m_instance), 0, 0});
    return ports;
}

std::vector<plat::mme::PortInfo> PdUnit::outputPorts() { return inputPorts(); }

bool PdUnit::openOutput(int port, plat::mme::OutputSink** sink)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (port < 0 || port >= kPorts || !sink || m_outputOpen[port])
        return false; // one client per port, as the unit's driver allows
    m_outputOpen[port] = true;
    m_partial[port].clear();
    *sink = &m_sinks[port];
    return true;
}

void PdUnit::closeOutput(int port)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (port >= 0 && port < kPorts)
        m_outputOpen[port] = false;
}

bool PdUnit::openInput(int port, plat::mme::InputSource* source)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (port < 0 || port >= kPorts || !source || m_sources[port])
        return false;
    m_sources[port] = source;
    return true;
}

void PdUnit::closeInput(int port)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (port >= 0 && port < kPorts)
        m_sources[port] = nullptr;
}

pd::Memory PdUnit::memory() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_memory;
}

void PdUnit::setMemory(const pd::Memory& memory)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_memory = memory;
}

void PdUnit::setSilent(bool silent)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_silent = silent;
}

bool PdUnit::silent() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_silent;
}

void PdUnit::ignoreConnectionRequests(int n)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_ignoreConnects = n > 0 ? n : 0;
}

void PdUnit::setReportEditorLink(bool on)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_reportLink = on;
}

bool PdUnit::emitLocked(int port, const pd::Bytes& bytes)
{
    plat::mme::InputSource* source = m_sources[port];
    if (source)
        source->emitLong(bytes.data(), bytes.size());
    m_sent.push_back({port, bytes, source != nullptr});
    return source != nullptr;
}

bool PdUnit::answerLocked(int port, const pd::Bytes& bytes) { return m_silent ? false : emitLocked(port, bytes); }

bool PdUnit::editNote(int bank, int pad, int note)
{
    if (bank < 0 || bank >= pd::kBanks || pad < 0 || pad >= pd::kPads || note < 0 || note > 127)
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    m_memory.normal[bank].notes[pad] = uint8_t(note);
    return emitLocked(kSysExPort, pd::normalNote(0, bank, pad, note));
}

bool PdUnit::editVelocity(int bank, int pad, int velocity)
{
    if (bank < 0 || bank >= pd::kBanks || pad < 0 || pad >= pd::kPads || velocity < 0 || velocity > 127)
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    m_memory.fourVelo[bank].velocities[pad] = uint8_t(velocity);
    return emitLocked(kSysExPort, pd::padVelocity(1, bank, pad, velocity));
}

bool PdUnit::editState(const pd::State& state)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_memory.state = state;
    return emitLocked(kSysExPort, pd::currentState(state));
}

bool PdUnit::sendCurrentState()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return emitLocked(kSysExPort, pd::currentState(m_memory.state));
}

bool PdUnit::sendPadHit(int pad, int velocity)
{
    std::lock_guard<std::mutex> g(m_mutex);
    return emitLocked(kHostPort, pd::padHitReport(pad, velocity));
}

bool PdUnit::sendLong(int port, const pd::Bytes& bytes)
{
    if (port < 0 || port >= kPorts || bytes.empty())
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    return emitLocked(port, bytes);
}

bool PdUnit::sendShort(int port, uint32_t packed)
{
    if (port < 0 || port >= kPorts)
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    plat::mme::InputSource* source = m_sources[port];
    if (source)
        source->emitShort(packed);
    pd::Bytes bytes;
    for (size_t i = 0; i < shortLength(uint8_t(packed)); ++i)
        bytes.push_back(uint8_t(packed >> (8 * i)));
    m_sent.push_back({port, std::move(bytes), source != nullptr});
    return source != nullptr;
}

void PdUnit::Sink::shortMessage(uint32_t packed) { m_unit->onShort(m_port, packed); }

void PdUnit::Sink::longMessage(const uint8_t* data, size_t length) { m_unit->onLong(m_port, data, length); }

void PdUnit::onShort(int port, uint32_t packed)
{
    std::lock_guard<std::mutex> g(m_mutex);
    PdReceived r;
    r.port = port;
    for (size_t i = 0; i < shortLength(uint8_t(packed)); ++i)
        r.bytes.push_back(uint8_t(packed >> (8 * i)));
    // Any status but real time ends an unfinished System Exclusive.
    if ((packed & 0x80) && !isRealTime(uint8_t(packed)))
        m_partial[port].clear();
    m_received.push_back(std::move(r));
    m_changed.notify_all();
}

void PdUnit::onLong(int port, const uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> g(m_mutex);
    PdReceived r;
    r.port = port;
    r.isLong = true;
    r.bytes.assign(data, data + length);
    r.type = pd::messageType(data, length);
    m_received.push_back(std::move(r));

    // The unit reads a byte stream: a frame may span long messages, and one
    // long message may hold several frames.
    pd::Bytes& partial = m_partial[port];
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (b == 0xF0) {
            partial.assign(1, b);
        } else if (isRealTime(b)) {
            continue;
        } else if (partial.empty()) {
            continue; // not inside a frame
        } else if (b == 0xF7) {
            partial.push_back(b);
            const pd::Bytes frame = std::move(partial);
            partial.clear();
            onFrame(port, frame);
        } else if (b & 0x80) {
            partial.clear(); // another status cuts the frame off
        } else {
            partial.push_back(b);
        }
    }
    m_changed.notify_all();
}

// Handles one complete frame; the lock is held.
void PdUnit::onFrame(int port, const pd::Bytes& f)
{
    pd::Memory& m = m_memory;
    auto bankOk = [](int b) { return b >= 0 && b < pd::kBanks; };
    const int type = pd::frameType(f);
    switch (type) {
    case pd::StartRequest:
        if (!m_silent && m_ignoreConnects > 0) {
            --m_ignoreConnects;
            return;
        }
        [[fallthrough]];
    case pd::KeepAlive:
    case pd::Closing:
        // The unit answers each with the same message.
        answerLocked(port, pd::systemMessage(type));
        if (m_reportLink && port != kHostPort)
            answerLocked(kHostPort, pd::systemMessage(type));
        return;
    case pd::NormalBank:
        if (bankOk(f[9]))
            std::copy(f.begin() + 10, f.begin() + 26, m.normal[f[9]].notes.begin());
        return;
    case pd::FourVeloBank:
        if (bankOk(f[9])) {
            pd::FourVeloBankData& fv = m.fourVelo[f[9]];
            fv.editType = f[10];
            for (int k = 0; k < pd::kLines; ++k) {
                fv.lineNotes[k] = f[11 + 5 * k];
                for (int row = 0; row < 4; ++row)
                    fv.velocities[k + 4 * row] = f[12 + 5 * k + row];
            }
        }
        return;
    case pd::NormalNote:
        if (bankOk(f[9]) && f[10] < pd::kPads)
            m.normal[f[9]].notes[f[10]] = f[11];
        return;
    case pd::LineNote:
        if (bankOk(f[10]) && f[11] < pd::kLines)
            m.fourVelo[f[10]].lineNotes[f[11]] = f[12];
        return;
    case pd::PadVelocity:
        if (bankOk(f[10]) && f[11] < pd::kPads)
            m.fourVelo[f[10]].velocities[f[11]] = f[12];
        return;
    case pd::EditType:
        if (bankOk(f[10]))
            m.fourVelo[f[10]].editType = f[11];
        return;
    case pd::CurrentState:
        if (f[8] <= 1 && f[9] < 16 && f[10] < 16 && f[11] < pd::kBanks && f[12] < 16)
            m.state = pd::State{f[8], f[9], f[10], f[11], f[12]};
        return;
    case pd::BankRequest:
        if (!bankOk(f[9]))
            return;
        if (f[8] == 0)
            answerLocked(port, pd::normalBank(f[9], m.normal[f[9]]));
        else if (f[8] == 1)
            answerLocked(port, pd::fourVeloBank(f[9], m.fourVelo[f[9]]));
        return;
    case pd::CurrentStateRequest:
        answerLocked(port, pd::currentState(m.state));
        return;
    default:
        return;
    }
}

std::vector<PdReceived> PdUnit::received() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_received;
}

size_t PdUnit::receivedCount() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_received.size();
}

size_t PdUnit::countOfType(int type) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    size_t n = 0;
    for (const auto& r : m_received)
        n += r.isLong && r.type == type;
    return n;
}

void PdUnit::clearReceived()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_received.clear();
}

bool PdUnit::waitFor(const std::function<bool(const std::vector<PdReceived>&)>& pred,
                     std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lk(m_mutex);
    return m_changed.wait_for(lk, timeout, [&] { return pred(m_received); });
}

bool PdUnit::waitForCount(size_t n, std::chrono::milliseconds timeout) const
{
    return waitFor([n](const std::vector<PdReceived>& r) { return r.size() >= n; }, timeout);
}

bool PdUnit::waitForType(int type, size_t n, std::chrono::milliseconds timeout) const
{
    return waitFor(
        [&](const std::vector<PdReceived>& all) {
            size_t k = 0;
            for (const auto& r : all)
                k += r.isLong && r.type == type;
            return k >= n;
        },
        timeout);
}

std::vector<PdSent> PdUnit::sent() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sent;
}

void PdUnit::clearSent()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_sent.clear();
}

bool PdUnit::isInputOpen(int port) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return port >= 0 && port < kPorts && m_sources[port];
}

bool PdUnit::isOutputOpen(int port) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return port >= 0 && port < kPorts && m_outputOpen[port];
}

} // namespace sim
