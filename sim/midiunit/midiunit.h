// What the simulated units at the MIDI level have in common: a multimedia
// provider with the unit's three cables as input and output ports, a byte
// stream per cable cut into System Exclusive frames, a record of everything
// received and sent, the echo of the editors' system messages, and a silent
// mode. A unit model says what its frames mean (onFrame).
#pragma once

#include <mmprovider.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

// One message the unit received on one of its ports.
struct UnitReceived {
    int port = 0;         // 0, 1, 2 for the cables "-1", "-2", "-3"
    bool isLong = false;  // System Exclusive (long message) or a short message
    Bytes bytes;          // the long message as it came, or the short message's 1-3 bytes
    int type = -1;        // the model's type of a long message; -1 for short ones and unknown ones
};

// One message the unit sent.
struct UnitSent {
    int port = 0;
    Bytes bytes;
    bool delivered = false; // the input port was open to take it
};

using plat::mme::shortMessageLength;

class MidiUnit : public plat::mme::Provider {
public:
    static constexpr int kPorts = 3;
    static constexpr int kSysExPort = 2;  // "<product>-3": where the editors talk
    static constexpr int kHostPort = 1;   // "<product>-2": the host extension's cable

    // instance 0 is the first unit; a further unit's names carry "n- " in
    // front (n = instance + 1), as the drivers name them.
    MidiUnit(std::u16string_view productName, int instance);
    ~MidiUnit() override;
    static std::u16string portName(std::u16string_view productName, int port, int instance);

    // plat::mme::Provider
    std::vector<plat::mme::PortInfo> inputPorts() override;
    std::vector<plat::mme::PortInfo> outputPorts() override;
    bool openOutput(int port, plat::mme::OutputSink** sink) override;
    void closeOutput(int port) override;
    bool openInput(int port, plat::mme::InputSource* source) override;
    void closeInput(int port) override;

    // A silent unit takes and stores messages but answers nothing, until it
    // is made to speak again.
    void setSilent(bool silent);
    bool silent() const;
    // The next n connection requests go unanswered.
    void ignoreConnectionRequests(int n);
    // Whether the editor's connection request, keep-alive and closing message
    // are also reported on the "-2" cable for the host extension (on by default).
    void setReportEditorLink(bool on);

    // What becomes of each answer to a data request (the system messages'
    // echoes are not asked): sent, lost on the way, or held back until
    // releaseHeldAnswers. The policy runs under the unit's lock and must not
    // call the unit; an empty one sends every answer (the default).
    enum class AnswerFate { Send, Drop, Hold };
    using AnswerPolicy = std::function<AnswerFate(const Bytes& answer)>;
    void setAnswerPolicy(AnswerPolicy policy);
    // Sends the answers held so far, in order (a silent unit drops them);
    // answers how many there were.
    size_t releaseHeldAnswers();
    size_t heldAnswerCount() const;

    // Anything, on any cable; whether the input port was open to take it.
    bool sendLong(int port, const Bytes& bytes);
    bool sendShort(int port, uint32_t packed);

    // What the unit received, in order, from every port (thread-safe).
    std::vector<UnitReceived> received() const;
    size_t receivedCount() const;
    size_t countOfType(int type) const;
    void clearReceived();
    // Wait with a real time-out (not the stand-in clock) for messages to come in.
    bool waitForCount(size_t n, std::chrono::milliseconds timeout) const;
    bool waitForType(int type, size_t n, std::chrono::milliseconds timeout) const;
    bool waitFor(const std::function<bool(const std::vector<UnitReceived>&)>& pred,
                 std::chrono::milliseconds timeout) const;

    // What the unit sent, in order.
    std::vector<UnitSent> sent() const;
    void clearSent();

    // Whether the application holds the port open.
    bool isInputOpen(int port) const;
    bool isOutputOpen(int port) const;

protected:
    // The model's type of a whole long message (-1: none of its types).
    virtual int messageType(const uint8_t* data, size_t length) const = 0;
    // One complete frame from the editor; the lock is held.
    virtual void onFrame(int port, const Bytes& frame) = 0;

    // Sends on a cable; the lock is held. answerLocked (an answer to a data
    // request) goes by the answer policy and stays quiet while silent.
    bool emitLocked(int port, const Bytes& bytes);
    bool answerLocked(int port, const Bytes& bytes);
    // The unit answers a connection request (type 0), keep-alive (1) or
    // closing message (2) with the same message, and reports it to the host
    // cable; the lock is held.
    void echoSystemMessage(int port, int type, const Bytes& message);

    mutable std::mutex m_mutex;

private:
    class Sink : public plat::mme::OutputSink {
    public:
        Sink(MidiUnit* unit, int port) : m_unit(unit), m_port(port) {}
        void shortMessage(uint32_t packed) override;
        void longMessage(const uint8_t* data, size_t length) override;

    private:
        MidiUnit* m_unit;
        int m_port;
    };

    void onShort(int port, uint32_t packed);
    void onLong(int port, const uint8_t* data, size_t length);
    bool replyLocked(int port, const Bytes& bytes);

    const std::u16string m_productName;
    const int m_instance;
    std::array<Sink, kPorts> m_sinks;
    std::array<bool, kPorts> m_outputOpen{};
    std::array<plat::mme::InputSource*, kPorts> m_sources{};
    std::array<Bytes, kPorts> m_partial{}; // System Exclusive still coming in, per port

    mutable std::condition_variable m_changed;
    bool m_silent = false;
    bool m_reportLink = true;
    int m_ignoreConnects = 0;
    AnswerPolicy m_answerPolicy;
    std::vector<std::pair<int, Bytes>> m_held;
    std::vector<UnitReceived> m_received;
    std::vector<UnitSent> m_sent;
};

} // namespace sim
