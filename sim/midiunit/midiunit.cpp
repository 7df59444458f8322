/*
 * Carries MIDI between a client and a simulated unit's three cables. What the client sends enters
 * through a cable's Sink and is recorded in m_received; long messages are then cut into System
 * Exclusive frames for the model's onFrame. The model answers through answerLocked or
 * echoSystemMessage, which end in emitLocked, where an open input port gets the bytes and m_sent
 * keeps a record. One mutex guards the changing state: the Locked methods and onFrame run with it
 * held, so a method that locks, such as sendLong, must not be called from onFrame.
 */
#include "midiunit.h"

namespace sim {

namespace {

bool isRealTime(uint8_t b) { return b >= 0xF8; }

} // namespace

// Port 2 of product "VRX" gives "VRX-3" for instance 0 and "2- VRX-3" for instance 1. The port
// digit is one character counted up from '1', so port must lie in 0 to 8.
std::u16string MidiUnit::portName(std::u16string_view productName, int port, int instance)
{
    std::u16string name;
    if (instance > 0) {
        for (char c : std::to_string(instance + 1))
            name.push_back(char16_t(c));
        name += u"- ";
    }
    name += productName;
    name += u'-';
    name += char16_t(u'1' + port);
    return name;
}

// Each sink keeps a raw pointer to this object, which holds because the mutex member makes the
// unit neither copyable nor movable.
MidiUnit::MidiUnit(std::u16string_view productName, int instance)
    : m_productName(productName), m_instance(instance), m_sinks{Sink(this, 0), Sink(this, 1), Sink(this, 2)}
{
}

MidiUnit::~MidiUnit() = default;

std::vector<plat::mme::PortInfo> MidiUnit::inputPorts()
{
    std::vector<plat::mme::PortInfo> ports;
    for (int p = 0; p < kPorts; ++p)
        ports.push_back({portName(m_productName, p, m_instance), 0, 0});
    return ports;
}

std::vector<plat::mme::PortInfo> MidiUnit::outputPorts() { return inputPorts(); }

bool MidiUnit::openOutput(int port, plat::mme::OutputSink** sink)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (port < 0 || port >= kPorts || !sink || m_outputOpen[port])
        return false; // one client per port, as the unit's driver allows
    m_outputOpen[port] = true;
    // Bytes left by the previous client must not run into this one's first frame.
    m_partial[port].clear();
    *sink = &m_sinks[port];
    return true;
}

void MidiUnit::closeOutput(int port)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (port >= 0 && port < kPorts)
        m_outputOpen[port] = false;
}

// The source is borrowed and has to outlive the open port. A port that is already open refuses and
// keeps the source it has.
bool MidiUnit::openInput(int port, plat::mme::InputSource* source)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (port < 0 || port >= kPorts || !source || m_sources[port])
        return false;
    m_sources[port] = source;
    return true;
}

// Sends run under the same lock, so once this returns no call into the source is in progress.
void MidiUnit::closeInput(int port)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (port >= 0 && port < kPorts)
        m_sources[port] = nullptr;
}

void MidiUnit::setSilent(bool silent)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_silent = silent;
}

bool MidiUnit::silent() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_silent;
}

// Replaces the count rather than adding to it; zero or less cancels what was left.
void MidiUnit::ignoreConnectionRequests(int n)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_ignoreConnects = n > 0 ? n : 0;
}

void MidiUnit::setReportEditorLink(bool on)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_reportLink = on;
}

// The source is called with the lock held, so its handler must not call a locking method of the
// unit on the same thread. With the port closed the bytes are lost but still recorded, with
// delivered false.
bool MidiUnit::emitLocked(int port, const Bytes& bytes)
{
    plat::mme::InputSource* source = m_sources[port];
    if (source)
        source->emitLong(bytes.data(), bytes.size());
    m_sent.push_back({port, bytes, source != nullptr});
    return source != nullptr;
}

// An answer suppressed by silence leaves no record in m_sent, unlike one sent to a closed port.
bool MidiUnit::replyLocked(int port, const Bytes& bytes) { return m_silent ? false : emitLocked(port, bytes); }

// The policy is asked before silence is looked at, so a silent unit still queues held answers;
// whether they go out is settled at their release.
bool MidiUnit::answerLocked(int port, const Bytes& bytes)
{
    const AnswerFate fate = m_answerPolicy ? m_answerPolicy(bytes) : AnswerFate::Send;
    if (fate == AnswerFate::Drop)
        return false;
    if (fate == AnswerFate::Hold) {
        m_held.emplace_back(port, bytes);
        return false;
    }
    return replyLocked(port, bytes);
}

void MidiUnit::setAnswerPolicy(AnswerPolicy policy)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_answerPolicy = std::move(policy);
}

// Goes through replyLocked, not answerLocked, since a policy that still says Hold would queue the
// answers again. The result counts those that silence or a closed port kept from arriving too.
size_t MidiUnit::releaseHeldAnswers()
{
    std::lock_guard<std::mutex> g(m_mutex);
    const auto held = std::move(m_held);
    m_held.clear();
    for (const auto& [port, bytes] : held)
        replyLocked(port, bytes);
    return held.size();
}

size_t MidiUnit::heldAnswerCount() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_held.size();
}

void MidiUnit::echoSystemMessage(int port, int type, const Bytes& message)
{
    // Silence does not use up the count. With 2 set, the first two type 0 messages get neither
    // echo nor host report, and the third is echoed again.
    if (type == 0 && !m_silent && m_ignoreConnects > 0) {
        --m_ignoreConnects;
        return;
    }
    replyLocked(port, message);
    // A message that came in on the host cable has had its echo there already.
    if (m_reportLink && port != kHostPort)
        replyLocked(kHostPort, message);
}

// Bypasses both silence and the answer policy, so even a silent unit can be made to send.
bool MidiUnit::sendLong(int port, const Bytes& bytes)
{
    if (port < 0 || port >= kPorts || bytes.empty())
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    return emitLocked(port, bytes);
}

bool MidiUnit::sendShort(int port, uint32_t packed)
{
    if (port < 0 || port >= kPorts)
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    plat::mme::InputSource* source = m_sources[port];
    if (source)
        source->emitShort(packed);
    // The status sits in the low byte: 0x403C90 is recorded as 90 3C 40.
    Bytes bytes;
    for (size_t i = 0; i < shortMessageLength(uint8_t(packed)); ++i)
        bytes.push_back(uint8_t(packed >> (8 * i)));
    m_sent.push_back({port, std::move(bytes), source != nullptr});
    return source != nullptr;
}

void MidiUnit::Sink::shortMessage(uint32_t packed) { m_unit->onShort(m_port, packed); }

void MidiUnit::Sink::longMessage(const uint8_t* data, size_t length) { m_unit->onLong(m_port, data, length); }

void MidiUnit::onShort(int port, uint32_t packed)
{
    std::lock_guard<std::mutex> g(m_mutex);
    UnitReceived r;
    r.port = port;
    for (size_t i = 0; i < shortMessageLength(uint8_t(packed)); ++i)
        r.bytes.push_back(uint8_t(packed >> (8 * i)));
    // Any status but real time ends an unfinished System Exclusive.
    if ((packed & 0x80) && !isRealTime(uint8_t(packed)))
        m_partial[port].clear();
    m_received.push_back(std::move(r));
    m_changed.notify_all();
}

void MidiUnit::onLong(int port, const uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> g(m_mutex);
    UnitReceived r;
    r.port = port;
    r.isLong = true;
    r.bytes.assign(data, data + length);
    // The type is judged on this call's bytes alone. A frame split over two calls leaves two
    // records, though onFrame gets it once, whole.
    r.type = messageType(data, length);
    m_received.push_back(std::move(r));

    // The unit reads a byte stream: a frame may span long messages, and one
    // long message may hold several frames.
    Bytes& partial = m_partial[port];
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (b == 0xF0) {
            // A new F0 drops an unfinished frame and starts over.
            partial.assign(1, b);
        } else if (isRealTime(b)) {
            // Real-time bytes may fall inside a frame without being part of it: F0 43 F8 10 F7
            // reaches onFrame as F0 43 10 F7.
            continue;
        } else if (partial.empty()) {
            continue; // not inside a frame
        } else if (b == 0xF7) {
            partial.push_back(b);
            const Bytes frame = std::move(partial);
            // An empty partial means "outside a frame", so data bytes after the F7 are skipped
            // until the next F0.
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

std::vector<UnitReceived> MidiUnit::received() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_received;
}

size_t MidiUnit::receivedCount() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_received.size();
}

size_t MidiUnit::countOfType(int type) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    size_t n = 0;
    for (const auto& r : m_received)
        n += r.isLong && r.type == type;
    return n;
}

// Leaves m_partial alone, so a frame still coming in can be completed afterwards.
void MidiUnit::clearReceived()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_received.clear();
}

// The predicate runs under the lock and must not call the unit. It is tested before any waiting,
// so messages already recorded count; clear them first to wait for new ones.
bool MidiUnit::waitFor(const std::function<bool(const std::vector<UnitReceived>&)>& pred,
                       std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lk(m_mutex);
    return m_changed.wait_for(lk, timeout, [&] { return pred(m_received); });
}

bool MidiUnit::waitForCount(size_t n, std::chrono::milliseconds timeout) const
{
    return waitFor([n](const std::vector<UnitReceived>& r) { return r.size() >= n; }, timeout);
}

bool MidiUnit::waitForType(int type, size_t n, std::chrono::milliseconds timeout) const
{
    return waitFor(
        [&](const std::vector<UnitReceived>& all) {
            size_t k = 0;
            for (const auto& r : all)
                k += r.isLong && r.type == type;
            return k >= n;
        },
        timeout);
}

std::vector<UnitSent> MidiUnit::sent() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sent;
}

void MidiUnit::clearSent()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_sent.clear();
}

bool MidiUnit::isInputOpen(int port) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return port >= 0 && port < kPorts && m_sources[port];
}

bool MidiUnit::isOutputOpen(int port) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return port >= 0 && port < kPorts && m_outputOpen[port];
}

} // namespace sim
