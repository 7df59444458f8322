// A VRX-PD as the host sees it at the MIDI level: three cables; on cable 2
// the keys Shift, CurveSetup, 4Velo and Browse send notes and the encoder
// relative control changes; pad hits, the unit's state and an editor's
// connection messages come as the pad protocol's System Exclusive. The
// unit answers the host's state request with its state report unless it is
// silent.
#pragma once

#include "unitbase.h"

#include <atomic>

namespace sim::hostunits {

class PadUnit final : public UnitBase {
public:
    ~PadUnit() override { detach(); }
    enum Key { kShift = 70, kCurveSetup = 114, kFourVelo = 115, kBrowse = 58 };
    struct State {
        int mode = 0; // 0 normal, 1 four-velocity
        int pad = 0, bank = 0, veloBank = 0, curve = 0;
    };

    explicit PadUnit(host::SimHost& host, int unit = 1);

    void turnEncoder(int steps) { turn(60, steps); } // negative: down
    void hit(int pad, int velocity);
    // 0 connection request, 1 keep-alive, 2 closing message.
    void editorMessage(int type);
    // Sends the state report of the current state.
    void report();
    void setState(const State& s);
    State state() const;
    // A silent unit leaves state requests unanswered.
    std::atomic<bool> silent{false};

    int stateRequests() const;
    int browseLed() const { return led(kBrowse); }

protected:
    void onSysEx(const Bytes& bytes) override;

private:
    mutable std::mutex m_stateMutex;
    State m_state;
};

} // namespace sim::hostunits
