// A simulated unit as a provider module, tuned by two environment
// variables that the module names:
//   <log variable>     a file that gets one line per message the unit takes
//                      ("rx") or sends ("tx"): direction, cable 1-3, the
//                      bytes in hex; a long message whole, however it came
//   <silent variable>  "1": the unit answers nothing (a unit whose port is
//                      there but that never speaks)
// Header only: a module builds it with its unit and links nothing of the
// stand-in.
#pragma once

#include "midiunit/midiunit.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class MessageLog {
public:
    explicit MessageLog(const char* path) : m_file(path && *path ? std::fopen(path, "w") : nullptr) {}
    ~MessageLog()
    {
        if (m_file)
            std::fclose(m_file);
    }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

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
class LoggingSink final : public plat::mme::OutputSink {
public:
    void shortMessage(uint32_t packed) override
    {
        const uint8_t bytes[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
        log->write("rx", port, bytes, shortMessageLength(bytes[0]));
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

    plat::mme::OutputSink* inner = nullptr;
    MessageLog* log = nullptr;
    int port = 0;
    std::vector<uint8_t> partial;
};

// Logs what the unit sends, then hands it to the editor's port.
class LoggingSource final : public plat::mme::InputSource {
public:
    void emitShort(uint32_t packed) override
    {
        const uint8_t bytes[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
        log->write("tx", port, bytes, shortMessageLength(bytes[0]));
        inner->emitShort(packed);
    }
    void emitLong(const uint8_t* data, size_t length) override
    {
        log->write("tx", port, data, length);
        inner->emitLong(data, length);
    }

    plat::mme::InputSource* inner = nullptr;
    MessageLog* log = nullptr;
    int port = 0;
};

template <class Unit>
class LoggedUnit final : public plat::mme::Provider {
public:
    LoggedUnit(const char* logVariable, const char* silentVariable) : m_log(std::getenv(logVariable))
    {
        const char* silent = std::getenv(silentVariable);
        if (silent && std::string(silent) == "1")
            m_unit.setSilent(true);
        for (int p = 0; p < Unit::kPorts; ++p) {
            m_sinks[size_t(p)].log = &m_log;
            m_sinks[size_t(p)].port = p;
            m_sources[size_t(p)].log = &m_log;
            m_sources[size_t(p)].port = p;
        }
    }

    // The unit itself, for what a module sets up before it is plugged.
    Unit& unit() { return m_unit; }

    std::vector<plat::mme::PortInfo> inputPorts() override { return m_unit.inputPorts(); }
    std::vector<plat::mme::PortInfo> outputPorts() override { return m_unit.outputPorts(); }
    bool openOutput(int port, plat::mme::OutputSink** sink) override
    {
        if (port < 0 || port >= Unit::kPorts || !sink)
            return false;
        LoggingSink& mine = m_sinks[size_t(port)];
        if (!m_unit.openOutput(port, &mine.inner))
            return false;
        mine.partial.clear();
        *sink = &mine;
        return true;
    }
    void closeOutput(int port) override { m_unit.closeOutput(port); }
    bool openInput(int port, plat::mme::InputSource* source) override
    {
        if (port < 0 || port >= Unit::kPorts || !source)
            return false;
        LoggingSource& mine = m_sources[size_t(port)];
        mine.inner = source;
        return m_unit.openInput(port, &mine);
    }
    void closeInput(int port) override { m_unit.closeInput(port); }

private:
    MessageLog m_log;
    Unit m_unit;
    std::array<LoggingSink, Unit::kPorts> m_sinks;
    std::array<LoggingSource, Unit::kPorts> m_sources;
};

} // namespace sim
