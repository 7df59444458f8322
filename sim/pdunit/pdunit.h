// A simulated VRX-PD at the MIDI level: a multimedia provider with the
// unit's three cables as input and output ports. It answers the editor's
// system messages and requests from its own parameter memory, stores what
// the editor sends, and can send changes of its own as if its controls were
// used. Tests talk to it through the multimedia API; the controls below
// stand in for a person at the unit.
#pragma once

#include "pdcodec.h"

#include <mmprovider.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// One message the unit received on one of its ports.
struct PdReceived {
    int port = 0;         // 0, 1, 2 for the cables "-1", "-2", "-3"
    bool isLong = false;  // System Exclusive (long message) or a short message
    pd::Bytes bytes;      // the long message as it came, or the short message's 1-3 bytes
    int type = pd::Unknown; // pd::messageType of a long message; Unknown for short ones
};

// One message the unit sent.
struct PdSent {
    int port = 0;
    pd::Bytes bytes;
    bool delivered = false; // the input port was open to take it
};

class PdUnit : public plat::mme::Provider {
public:
    static constexpr int kPorts = 3;
    static constexpr int kSysExPort = 2;  // "Corvale VRX-PD-3": where the editors talk
    static constexpr int kHostPort = 1;   // "Corvale VRX-PD-2": the host extension's cable

    // instance 0 is the first unit; a further unit's names carry "n- " in
    // front (n = instance + 1), as the drivers name them.
    explicit PdUnit(int instance = 0);
    ~PdUnit() override;
    static std::u16string portName(int port, int instance = 0);

    // plat::mme::Provider
    std::vector<plat::mme::PortInfo> inputPorts() override;
    std::vector<plat::mme::PortInfo> outputPorts() override;
    bool openOutput(int port, plat::mme::OutputSink** sink) override;
    void closeOutput(int port) override;
    bool openInput(int port, plat::mme::InputSource* source) override;
    void closeInput(int port) override;

    // Parameter memory (factory data at construction).
    pd::Memory memory() const;
    void setMemory(const pd::Memory& memory);

    // Behaviour. A silent unit takes and stores messages but answers nothing
    // and reports nothing, until it is made to speak again.
    void setSilent(bool silent);
    bool silent() const;
    // The next n connection requests go unanswered.
    void ignoreConnectionRequests(int n);
    // Whether the editor's connection request, keep-alive and closing message
    // are also reported on the "-2" cable for the host extension (on by default).
    void setReportEditorLink(bool on);

    // The unit's own controls: each changes the memory and sends the change
    // on "-3". They return whether the "-3" input port was open to take it.
    bool editNote(int bank, int pad, int note);          // type 7
    bool editVelocity(int bank, int pad, int velocity);  // type 9
    bool editState(const pd::State& state);              // type 12
    bool sendCurrentState();                             // type 12 from memory
    // A pad hit as reported on "-2".
    bool sendPadHit(int pad, int velocity);
    // Anything else, on any cable.
    bool sendLong(int port, const pd::Bytes& bytes);
    bool sendShort(int port, uint32_t packed);

    // What the unit received, in order, from every port (thread-safe).
    std::vector<PdReceived> received() const;
    size_t receivedCount() const;
    size_t countOfType(int type) const;
    void clearReceived();
    // Wait with a real time-out (not the stand-in clock) for messages to come in.
    bool waitForCount(size_t n, std::chrono::milliseconds timeout) const;
    bool waitForType(int type, size_t n, std::chrono::milliseconds timeout) const;
    bool waitFor(const std::function<bool(const std::vector<PdReceived>&)>& pred,
                 std::chrono::milliseconds timeout) const;

    // What the unit sent, in order.
    std::vector<PdSent> sent() const;
    void clearSent();

    // Whether the application holds the port open.
    bool isInputOpen(int port) const;
    bool isOutputOpen(int port) const;

private:
    class Sink : public plat::mme::OutputSink {
    public:
        Sink(PdUnit* unit, int port) : m_unit(unit), m_port(port) {}
        void shortMessage(uint32_t packed) override;
        void longMessage(const uint8_t* data, size_t length) override;

    private:
        PdUnit* m_unit;
        int m_port;
    };

    void onShort(int port, uint32_t packed);
    void onLong(int port, const uint8_t* data, size_t length);
    void onFrame(int port, const pd::Bytes& frame);
    bool emitLocked(int port, const pd::Bytes& bytes);
    bool answerLocked(int port, const pd::Bytes& bytes);

    const int m_instance;
    std::array<Sink, kPorts> m_sinks;
    std::array<bool, kPorts> m_outputOpen{};
    std::array<plat::mme::InputSource*, kPorts> m_sources{};
    std::array<pd::Bytes, kPorts> m_partial{}; // System Exclusive still coming in, per port

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    pd::Memory m_memory;
    bool m_silent = false;
    bool m_reportLink = true;
    int m_ignoreConnects = 0;
    std::vector<PdReceived> m_received;
    std::vector<PdSent> m_sent;
};

} // namespace sim
