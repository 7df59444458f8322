// The simulated VRX-PD as a provider module. The environment tunes it:
//   VRX_PDUNIT_LOG     a file that gets one line per message the unit takes
//                      ("rx") or sends ("tx"): direction, cable 1-3, the
//                      bytes in hex; a long message whole, however it came
//   VRX_PDUNIT_SILENT  "1": the unit answers nothing (a unit whose port is
//                      there but that never speaks)
#include "pdunit/pdunit.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace {

using plat::mme::InputSource;
using plat::mme::OutputSink;
using plat::mme::PortInfo;

size_t shortLength(uint8_t status)
{
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 2;
    case 0xF0:
        return status == 0xF1 || status == 0xF3 ? 2 : status == 0xF2 ? 3 : 1;
    default:
        return 3;
    }
}

class MessageLog {
public:
    explicit MessageLog(const char* path) : m_file(path && *path ? std::fopen(path, "w") : nullptr) {}
    ~MessageLog()
    {
        if (m_file)
            std::fclose(m_file);
    }
    void write(const char* direction, int port, const uint8_t* data, size_t length)
    {
        if (!m_file)
            return;
        std::string line = std::string(direction) + ' ' + std::to_string(port + 1);
        char hex[4];
        for (size_t i = 0; i < length; ++i) {
            std::snprintf(hex, sizeof hex, " %02X", data[i]);
            line += hex;
        }
        line += '\n';
        std::lock_guard lock(m_mutex);
        std::fputs(line.c_str(), m_file);
        // Another process reads the file while the unit runs.
        std::fflush(m_file);
    }

private:
    std::FILE* m_file;
    std::mutex m_mutex;
};

// Logs what the editor sends, then hands it to the unit.
class LoggingSink final : public OutputSink {
public:
    void shortMessage(uint32_t packed) override
    {
        const uint8_t bytes[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
        log->write("rx", port, bytes, shortLength(bytes[0]));
        inner->shortMessage(packed);
    }
    void longMessage(const uint8_t* data, size_t length) override
    {
        // One line per long message as the editor sent it (several frames
        // may travel in one), also when it came in chunks: a chunk that
        // ends with F7 ends the message.
        partial.insert(partial.end(), data, data + length);
        if (length > 0 && data[length - 1] == 0xF7) {
            log->write("rx", port, partial.data(), partial.size());
            partial.clear();
        }
        inner->longMessage(data, length);
    }

    OutputSink* inner = nullptr;
    MessageLog* log = nullptr;
    int port = 0;
    std::vector<uint8_t> partial;
};

// Logs what the unit sends, then hands it to the editor's port.
class LoggingSource final : public InputSource {
public:
    void emitShort(uint32_t packed) override
    {
        const uint8_t bytes[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
        log->write("tx", port, bytes, shortLength(bytes[0]));
        inner->emitShort(packed);
    }
    void emitLong(const uint8_t* data, size_t length) override
    {
        log->write("tx", port, data, length);
        inner->emitLong(data, length);
    }

    InputSource* inner = nullptr;
    MessageLog* log = nullptr;
    int port = 0;
};

class LoggedUnit final : public plat::mme::Provider {
public:
    LoggedUnit() : m_log(std::getenv("VRX_PDUNIT_LOG"))
    {
        const char* silent = std::getenv("VRX_PDUNIT_SILENT");
        if (silent && std::string(silent) == "1")
            m_unit.setSilent(true);
        for (int p = 0; p < sim::PdUnit::kPorts; ++p) {
            m_sinks[size_t(p)].log = &m_log;
            m_sinks[size_t(p)].port = p;
            m_sources[size_t(p)].log = &m_log;
            m_sources[size_t(p)].port = p;
        }
    }

    std::vector<PortInfo> inputPorts() override { return m_unit.inputPorts(); }
    std::vector<PortInfo> outputPorts() override { return m_unit.outputPorts(); }
    bool openOutput(int port, OutputSink** sink) override
    {
        if (port < 0 || port >= sim::PdUnit::kPorts || !sink)
            return false;
        LoggingSink& mine = m_sinks[size_t(port)];
        if (!m_unit.openOutput(port, &mine.inner))
            return false;
        mine.partial.clear();
        *sink = &mine;
        return true;
    }
    void closeOutput(int port) override { m_unit.closeOutput(port); }
    bool openInput(int port, InputSource* source) override
    {
        if (port < 0 || port >= sim::PdUnit::kPorts || !source)
            return false;
        LoggingSource& mine = m_sources[size_t(port)];
        mine.inner = source;
        return m_unit.openInput(port, &mine);
    }
    void closeInput(int port) override { m_unit.closeInput(port); }

private:
    MessageLog m_log;
    sim::PdUnit m_unit;
    std::array<LoggingSink, sim::PdUnit::kPorts> m_sinks;
    std::array<LoggingSource, sim::PdUnit::kPorts> m_sources;
};

} // namespace

extern "C" __attribute__((visibility("default"))) plat::mme::Provider* vrxCreateMidiProvider()
{
    return new LoggedUnit;
}
