// A VRX-FD as the host sees it at the MIDI level: one cable with an input
// and an output port, four motor faders (pitch bend on channels 1-4) with
// touch notes, solo and mute keys, Shift and four bank keys. It answers the
// installer's unit-ID request with its 96-bit ID (24 digits) - or late,
// twice, short or never - and records what the host sends: fader
// positions, meter levels and slider types.
#pragma once

#include "unitbase.h"

#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace sim::hostunits {

class FaderUnit final : public UnitBase {
public:
    enum Key { kSolo1 = 8, kMute1 = 16, kShift = 70, kBankLeft = 48, kBankRight = 49, kChanLeft = 46,
               kChanRight = 47, kTouch1 = 104 };
    enum class Answer {
        Now,   // the reply right away
        Late,  // held until sendHeldReplies()
        Twice, // the reply, and the same again
        Short, // the reply without its last digit
        Never,
    };
    typedef std::array<uint8_t, 24> Id;

    // Adds the unit's ports to the host (input, then output). The ID is 24
    // hexadecimal characters.
    FaderUnit(host::SimHost& host, const std::string& id, int unit = 1);
    ~FaderUnit() override;

    static Id idFromText(const std::string& hex);
    const Id& id() const { return m_id; }
    Answer answer = Answer::Now;
    void sendHeldReplies();
    int idRequests() const;

    // What the unit's controls send.
    void moveFader(int fader, int position); // fader 0..3, 14 bits
    void touch(int fader, bool on);
    void reportSliderType(int type) { send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, uint8_t(type), 0xF7}); }

    // What the host sent to the unit.
    struct FaderPosition {
        int fader;
        int position;
        bool operator==(const FaderPosition&) const = default;
    };
    // Mode-1 position messages, and pitch-bend writes (mode 0), in order.
    std::vector<FaderPosition> positionMessages() const;
    std::vector<FaderPosition> pitchBends() const;
    struct Meter {
        int fader;
        int level;
        bool operator==(const Meter&) const = default;
    };
    std::vector<Meter> meters() const;
    std::vector<int> sliderTypeMessages() const;

    host::MidiPort* input() const { return UnitBase::input(1); }
    host::MidiPort* output() const { return UnitBase::output(1); }

protected:
    // Answers the installer's unit-ID request.
    void onSysEx(const Bytes& bytes) override;

private:
    Bytes reply() const;

    Id m_id;
    mutable std::mutex m_mutex; // the held replies and the request count
    std::vector<Bytes> m_held;
    int m_requests = 0;
};

} // namespace sim::hostunits
