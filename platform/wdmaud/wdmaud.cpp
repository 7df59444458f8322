/*
 * Offers the streaming pins of audio filters as MIDI ports. Listing asks the device tree for the
 * interfaces, opens each filter to read its pins and name, and remembers the result, because the
 * port number in an open call is an index into the last list for that direction. Output goes from
 * the sink straight to the pin; input is read on one thread per open port, which cuts the bytes
 * into messages for the InputSource. The mutex guards the lists and the tables of open ports,
 * while scanning and opening filters happen outside it.
 */
#include "wdmaud.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <devtree/devtree.h>
#include <kernel/ksclient.h>
#include <registry/store.h>

namespace plat::wdmaud {

namespace ks = plat::kernel::ks;

namespace {

const char16_t kAudioCategory[] = u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}";
// Ends in a backslash so that the GUID text can be appended directly.
const char16_t kMediaCategories[] = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\MediaCategories\\";
// What the system calls a port whose driver registered no name.
const char16_t kFallbackName[] = u"USB Audio Device";

// The braced form has 38 characters, which with the terminating null fits the buffer of 40.
std::u16string guidText(const GUID& g)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return plat::registry::u16(text);
}

// One streaming pin of one filter, as the port list shows it.
struct PinPort {
    // The link and pin number are what an open call needs to reach the same pin again; the filter
    // is not kept open between listing and opening.
    std::u16string link;  // user form of the interface's symbolic link
    ULONG pinId = 0;
    plat::mme::PortInfo info;
};

// Cuts a capture pin's byte stream into messages: running status, System
// Exclusive across reads, real-time bytes wherever they fall.
class StreamParser {
public:
    // The state lives across feed calls, so a message may be split between reads at any byte. One
    // parser serves one open port and is used on its reader thread alone.
    explicit StreamParser(plat::mme::InputSource* source) : m_source(source) {}
    void feed(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes) {
            // Real-time bytes go out at once and touch no state, so one arriving inside a System
            // Exclusive or between a status and its data leaves that message intact.
            if (b >= 0xF8) {
                m_source->emitShort(b);
                continue;
            }
            if (m_inSysex) {
                if (b < 0x80 || b == 0xF7) {
                    m_sysex.push_back(b);
                    if (b == 0xF7) {
                        m_source->emitLong(m_sysex.data(), m_sysex.size());
                        m_sysex.clear();
                        m_inSysex = false;
                    }
                    continue;
                }
                // A status byte cuts a System Exclusive short: what came is
                // handed on as it is, as the system does.
                m_source->emitLong(m_sysex.data(), m_sysex.size());
                // There is no continue here: the status byte that ended the System Exclusive is
                // still to be handled below, and may itself start a new one.
                m_sysex.clear();
                m_inSysex = false;
            }
            if (b == 0xF0) {
                m_inSysex = true;
                m_sysex.assign(1, b);
                m_running = 0;
                continue;
            }
            if (b >= 0x80) {
                // Channel statuses (0x80 to 0xEF) become the running status; system common ones
                // cancel it. Assigning m_message drops an unfinished message before it.
                m_running = b < 0xF0 ? b : 0;
                m_message.assign(1, b);
            } else if (m_message.empty()) {
                if (!m_running)
                    continue;  // a data byte without a status
                // Running status: after 90 3C 40, the bytes 3E 40 arrive without a status, so 90
                // is put in front and a second full message results.
                m_message.assign(1, m_running);
                m_message.push_back(b);
            } else {
                m_message.push_back(b);
            }
            // Tested after each byte, the status included, so a one-byte message such as F6 goes
            // out at once.
            if (m_message.size() == plat::mme::shortMessageLength(m_message[0])) {
                uint32_t packed = 0;
                // The first byte lands lowest: 90 3C 40 is packed as 0x403C90.
                for (size_t i = 0; i < m_message.size(); ++i)
                    packed |= uint32_t(m_message[i]) << (8 * i);
                m_source->emitShort(packed);
                m_message.clear();
            }
        }
    }

private:
    plat::mme::InputSource* m_source;
    bool m_inSysex = false;
    std::vector<uint8_t> m_sysex;
    std::vector<uint8_t> m_message;
    uint8_t m_running = 0;
};

struct OpenOutput final : plat::mme::OutputSink {
    std::unique_ptr<ks::Filter> filter;
    std::unique_ptr<ks::Pin> pin;
    void shortMessage(uint32_t packed) override
    {
        const uint8_t status = uint8_t(packed);
        std::vector<uint8_t> bytes;
        // Undoes the packing, lowest byte first, and leaves out unused upper bytes: 0x05C0 is
        // written as C0 05.
        for (size_t i = 0; i < plat::mme::shortMessageLength(status); ++i)
            bytes.push_back(uint8_t(packed >> (8 * i)));
        pin->write(bytes);
    }
    void longMessage(const uint8_t* data, size_t length) override
    {
        pin->write(std::vector<uint8_t>(data, data + length));
    }
    ~OpenOutput() override
    {
        // The pin is closed before the filter it was opened from.
        pin.reset();
        filter.reset();
    }
};

struct OpenInput {
    std::unique_ptr<ks::Filter> filter;
    std::unique_ptr<ks::Pin> pin;
    std::atomic<bool> stop{false};
    std::thread reader;
    ~OpenInput()
    {
        // The reader uses pin, so it must be joined before the pin goes. It checks stop between
        // reads, so the join lasts until the current read returns. When opening failed before the
        // thread started, there is nothing to join.
        stop = true;
        if (reader.joinable())
            reader.join();
        pin.reset();
        filter.reset();
    }
};

class MidiPinProvider final : public plat::mme::Provider {
public:
    std::vector<plat::mme::PortInfo> inputPorts() override { return list(true); }
    std::vector<plat::mme::PortInfo> outputPorts() override { return list(false); }

    bool openOutput(int port, plat::mme::OutputSink** sink) override
    {
        PinPort p;
        // Refused as well when outputs have not been listed yet, since the remembered list is then
        // empty.
        if (!sink || !lookup(false, port, &p))
            return false;
        auto out = std::make_unique<OpenOutput>();
        out->filter = ks::openFilter(p.link);
        if (!out->filter)
            return false;
        out->pin = out->filter->openPin(p.pinId, false);
        if (!out->pin)
            return false;
        out->pin->setState(KSSTATE_RUN);
        *sink = out.get();
        std::lock_guard<std::mutex> g(m_mutex);
        // The table owns the object behind the returned sink, which stays valid until closeOutput
        // removes it.
        m_outputs[port] = std::move(out);
        return true;
    }

    void closeOutput(int port) override
    {
        // Declared before the guard, so it is destroyed after the guard: the pin and filter close
        // with the mutex already released.
        std::unique_ptr<OpenOutput> gone;
        std::lock_guard<std::mutex> g(m_mutex);
        auto it = m_outputs.find(port);
        if (it == m_outputs.end())
            return;
        gone = std::move(it->second);
        m_outputs.erase(it);
    }

    bool openInput(int port, plat::mme::InputSource* source) override
    {
        PinPort p;
        if (!source || !lookup(true, port, &p))
            return false;
        auto in = std::make_unique<OpenInput>();
        in->filter = ks::openFilter(p.link);
        if (!in->filter)
            return false;
        in->pin = in->filter->openPin(p.pinId, true);
        if (!in->pin)
            return false;
        in->pin->setState(KSSTATE_RUN);
        // The thread keeps a plain pointer, which stays good when the unique_ptr moves into the
        // table. Input may reach source before openInput has returned.
        OpenInput* raw = in.get();
        raw->reader = std::thread([raw, source] {
            StreamParser parser(source);
            while (!raw->stop)
                parser.feed(raw->pin->read(20));
        });
        std::lock_guard<std::mutex> g(m_mutex);
        m_inputs[port] = std::move(in);
        return true;
    }

    void closeInput(int port) override
    {
        // Taken out under the lock but destroyed outside it, because the destructor waits for the
        // reader, which may be in the middle of a call into the InputSource.
        std::unique_ptr<OpenInput> gone;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            auto it = m_inputs.find(port);
            if (it == m_inputs.end())
                return;
            gone = std::move(it->second);
            m_inputs.erase(it);
        }
        gone.reset();  // the reader has stopped before this returns
    }

private:
    // The streaming pins of every enabled filter, in the order the device
    // tree lists the devices and, per device, by reference string.
    std::vector<PinPort> scan(bool input)
    {
        auto interfaces = plat::devtree::machine().interfaces(kAudioCategory, true);
        std::map<std::u16string, size_t> deviceOrder;
        // emplace ignores a device already present, so each keeps the rank of its first
        // appearance: interfaces of devices B, A, B give B rank 0 and A rank 1, and the sort then
        // puts both of B's before A's.
        for (const auto& i : interfaces)
            deviceOrder.emplace(i.deviceId, deviceOrder.size());
        std::stable_sort(interfaces.begin(), interfaces.end(), [&](const auto& a, const auto& b) {
            const size_t da = deviceOrder[a.deviceId], db = deviceOrder[b.deviceId];
            return da != db ? da < db : a.referenceString < b.referenceString;
        });
        std::vector<PinPort> ports;
        for (const auto& i : interfaces) {
            const std::u16string link = plat::devtree::Tree::userPath(i.symbolicLink);
            auto filter = ks::openFilter(link);
            // A filter that does not open is passed over and takes up no port numbers.
            if (!filter)
                continue;
            KSCOMPONENTID id{};
            ULONG returned = 0;
            std::u16string name;
            if (NT_SUCCESS(filter->property(KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_GET,
                                            &id, sizeof id, &returned)) &&
                returned == sizeof id)
                name = registeredName(guidText(id.Name));
            // Reached when the filter gives no complete component id, or when no usable name is
            // registered for it.
            if (name.empty())
                name = kFallbackName;
            for (ULONG pin = 0; pin < filter->pinCount(); ++pin) {
                // Bridge pins are skipped, and of the others only those of the wanted direction
                // become ports; ports of one filter share its name.
                if (filter->pinIsBridge(pin) || filter->pinIsCapture(pin) != input)
                    continue;
                PinPort p;
                p.link = link;
                p.pinId = pin;
                p.info.name = name.substr(0, 31);
                ports.push_back(std::move(p));
            }
        }
        return ports;
    }

    std::vector<plat::mme::PortInfo> list(bool input)
    {
        auto ports = scan(input);
        std::vector<plat::mme::PortInfo> infos;
        // The infos are copied before the ports are moved away, and both keep the same order, so
        // an index into the returned list is the one lookup expects.
        for (const auto& p : ports)
            infos.push_back(p.info);
        std::lock_guard<std::mutex> g(m_mutex);
        (input ? m_inputList : m_outputList) = std::move(ports);
        return infos;
    }

    // A port by the index the last list gave it.
    bool lookup(bool input, int port, PinPort* out)
    {
        // Hands out a copy, so the caller can open the filter without the lock while another list
        // call replaces the ports.
        std::lock_guard<std::mutex> g(m_mutex);
        const auto& ports = input ? m_inputList : m_outputList;
        if (port < 0 || size_t(port) >= ports.size())
            return false;
        *out = ports[size_t(port)];
        return true;
    }

    std::mutex m_mutex;
    std::vector<PinPort> m_inputList, m_outputList;
    std::map<int, std::unique_ptr<OpenOutput>> m_outputs;
    std::map<int, std::unique_ptr<OpenInput>> m_inputs;
};

} // namespace

// Gives an empty string when the value is missing or is not REG_SZ, which makes scan use the
// fallback name.
std::u16string registeredName(const std::u16string& guid)
{
    plat::registry::ValueData value;
    if (plat::registry::machine().queryValue(kMediaCategories + guid, u"Name", &value) !=
            plat::registry::Status::Success ||
        value.type != plat::registry::kSz)
        return {};
    // Joins the bytes little-endian; an odd last byte is dropped by the division. The text ends at
    // the first null if there is one: 55 00 53 00 00 00 gives "US".
    std::u16string name(value.data.size() / 2, u'\0');
    for (size_t i = 0; i < name.size(); ++i)
        name[i] = char16_t(value.data[2 * i] | value.data[2 * i + 1] << 8);
    return name.substr(0, name.find(u'\0'));
}

// Each call makes an independent provider with its own lists and open ports; no device is looked
// at until ports are listed.
std::unique_ptr<plat::mme::Provider> createMidiPinProvider() { return std::make_unique<MidiPinProvider>(); }

} // namespace plat::wdmaud
