// One MIDI output device. Sends are refused while the port is disabled.
#pragma once

#include <QtGlobal>

#include <atomic>

class CMIDIOutput {
public:
    CMIDIOutput();
    virtual ~CMIDIOutput();
    virtual void initialize();
    virtual bool open(int deviceIndex) = 0;
    virtual void close() = 0;
    virtual bool send(const uchar* data, int length) = 0;

    bool isEnabled() const { return m_enabled.load(); }
    void setEnabled(bool enabled) { m_enabled.store(enabled); }

    CMIDIOutput(const CMIDIOutput&) = delete;
    CMIDIOutput& operator=(const CMIDIOutput&) = delete;

private:
    std::atomic<bool> m_enabled{false};
};
