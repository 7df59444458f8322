/*
 * Recognises units by their MIDI port names and has the host create devices for them. The
 * detector's detect runs scanDevices until one run succeeds, and the CVRX_Detect override sends
 * the host's port list through scanMidiPorts into the process-wide table g_found. It then asks the
 * device manager for the installer and, through createRemoteForUnit, for remotes whose ports come
 * from that table. modelRemoteWanted reads the same table, so it answers false until a scan has
 * recorded the model's first unit.
 */
#include "detect.h"

#include "sdk/fstring.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Corvale {

namespace {

// Indexed by model and zero-based unit: unit 3 of model 2 is units[2][2]. Each non-null port in it
// owns one reference.
struct FoundUnitTable {
    FoundUnit units[kModelCount][kUnitsPerModel] = {};
    ~FoundUnitTable() { clear(); }
    void clear()
    {
        for (auto& model : units) {
            for (FoundUnit& u : model) {
                // The ports are released before the entry is zeroed, since zeroing loses the
                // pointers.
                releaseIfNotNull(u.input);
                releaseIfNotNull(u.output);
                u = FoundUnit{};
            }
        }
    }
};

FoundUnitTable g_found;
bool g_detectionDone = false;

// Reads a decimal number as the C library's %d conversion does (leading
// blanks, a sign, digits); false when there are no digits.
bool readNumber(const char8*& s, int32& number)
{
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // On failure number stays untouched, though s may already be past blanks and a sign.
    if (*s < '0' || *s > '9')
        return false;
    int64 n = 0;
    // Digits are consumed to the end, but n stops growing once it passes the int32 range, so it
    // cannot overflow: "99999999999" ends as 2147483647.
    for (; *s >= '0' && *s <= '9'; ++s)
        if (n <= 0x7FFFFFFF)
            n = n * 10 + (*s - '0');
    if (n > 0x7FFFFFFF)
        n = 0x7FFFFFFF;
    number = int32(negative ? -n : n);
    return true;
}

void keepPort(IMidiPort*& slot, IMidiPort* port)
{
    // The new reference is taken first, so a port that already sits in the slot survives the
    // release.
    port->addRef();
    releaseIfNotNull(slot);
    slot = port;
}

// The port's name as 8-bit text (empty without a name).
void portName(IMidiPort* port, String& name)
{
    const char16* wide = port->getName();
    if (wide)
        name.assign(wide);
    else
        name.assign("");
}

} // namespace

// Does no range check: model must be below kModelCount and unit below kUnitsPerModel.
FoundUnit& foundUnit(int32 model, int32 unit) { return g_found.units[model][unit]; }
void resetFoundUnits() { g_found.clear(); }
// Clears only the flag. The found units stay until resetFoundUnits.
void resetDetection() { g_detectionDone = false; }
bool detectionDone() { return g_detectionDone; }

// The match is exact and case-sensitive: base "X" and suffix "-3" accept "X-3" but not "X-3 (2)".
bool matchPortName(const char8* base, const char8* suffix, const char8* name)
{
    char8 joined[256];
    std::snprintf(joined, sizeof joined, "%s%s", base, suffix);
    return std::strcmp(name, joined) == 0;
}

// Since base goes unchecked here, callers first make sure that the name contains it.
bool matchNumberPrefix(int32& number, const char8* name, const char8* base, const char8* suffix)
{
    // "<n>-" + base + suffix; only the leading number decides.
    (void)base;
    (void)suffix;
    const char8* s = name;
    return readNumber(s, number);
}

// With base "X" and suffix "-3", "X-3 (2)" gives 2. The blank may be missing and the closing
// bracket is not checked.
bool matchNumberSuffix(int32& number, const char8* name, const char8* base, const char8* suffix)
{
    // base + suffix + " (<n>)"; the blank stands for any white space.
    char8 joined[256];
    std::snprintf(joined, sizeof joined, "%s%s", base, suffix);
    const size_t n = std::strlen(joined);
    if (std::strncmp(name, joined, n) != 0)
        return false;
    const char8* s = name + n;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    if (*s != '(')
        return false;
    ++s;
    return readNumber(s, number);
}

bool modelRemoteWanted(int32 model)
{
    // The range test has to come first because foundUnit indexes the table directly.
    if (model < 0 || model >= kModelCount || !foundUnit(model, 0).found)
        return false;
    IHostObjectTree* tree = getHostInterface<IHostObjectTree>();
    if (!tree)
        return false;
    const bool held = tree->findObject(kModelTable[model]->name, 0) != nullptr;
    tree->release();
    return !held;
}

// Adds to the table without clearing it, so units from an earlier scan remain. A later port for
// the same unit and direction replaces the earlier one.
bool scanMidiPorts(IMidiPortList* list)
{
    if (!list)
        return false;
    bool recorded = false;
    const int32 count = list->countPorts();
    for (int32 i = 0; i < count; ++i) {
        IMidiPort* port = list->getPort(i);
        if (!port)
            continue;
        String name;
        portName(port, name);
        const char8* text = name.text8();
        for (int32 model = 0; model < kModelCount; ++model) {
            const ClassRow& row = *kModelTable[model];
            // Skips unrelated ports, and is the only test of the model name for the leading-number
            // form.
            if (!std::strstr(text, row.name))
                continue;
            int32 number = 0;
            int32 unit;
            // A plain name is unit index 0 and numbered names count from 1: "2-X-3" gives index 1,
            // "X-3 (16)" gives 15, and "X-3 (17)" gives 16, which the range test rejects.
            if (matchPortName(row.name, row.portSuffix, text))
                unit = 0;
            else if (matchNumberPrefix(number, text, row.name, row.portSuffix) ||
                     matchNumberSuffix(number, text, row.name, row.portSuffix))
                unit = number - 1;
            else
                continue;
            if (unit < 0 || unit >= kUnitsPerModel)
                continue;
            FoundUnit& entry = g_found.units[model][unit];
            entry.found = 1;
            keepPort(port->getDirection() == 1 ? entry.input : entry.output, port);
            recorded = true;
            // A port is recorded for one model at most, the first in table order that accepts it.
            break;
        }
    }
    return recorded;
}

// One port may be null, but not both. True means that every port given was attached.
bool bindUnitPorts(FUnknown* device, IMidiPort* input, IMidiPort* output)
{
    IPortBinding* binding = queryInterfaceOf<IPortBinding>(device);
    if (!binding || (!input && !output)) {
        releaseIfNotNull(binding);
        return false;
    }
    bool ok = true;
    if (input && binding->attachPort(input) != kResultOk)
        ok = false;
    // The output is still tried when the input failed.
    if (output && binding->attachPort(output) != kResultOk)
        ok = false;
    binding->release();
    return ok;
}

// False can also mean that the device was created but a port did not attach.
bool createRemoteForUnit(IRemoteDeviceManager* manager, int32 model)
{
    if (!manager || model < 0 || model >= kModelCount || !g_found.units[model][0].found)
        return false;
    const ClassRow& row = *kModelTable[model];
    // A device of this name already in the host is left alone, so a repeated scan makes no second
    // one.
    if (manager->findDevice(row.name, 0))
        return false;
    IHostDevice* device = manager->createDevice(row.cid, 0, 1);
    if (!device)
        return false;
    const FoundUnit& unit = g_found.units[model][0];
    return bindUnitPorts(device, unit.input, unit.output);
}

IMidiPort* findEditorPort(IMidiPortList* list, const char8* base, int32 direction)
{
    if (!list || !base)
        return nullptr;
    const int32 count = list->countPorts();
    for (int32 i = 0; i < count; ++i) {
        IMidiPort* port = list->getPort(i);
        if (!port)
            continue;
        String name;
        portName(port, name);
        const char8* text = name.text8();
        if (!std::strstr(text, base))
            continue;
        int32 number = 0;
        // Only unit 1 counts: the plain name, or a numbered form whose number is exactly 1.
        const bool firstUnit = matchPortName(base, "-3", text) ||
                               (matchNumberPrefix(number, text, base, "-3") && number == 1) ||
                               (matchNumberSuffix(number, text, base, "-3") && number == 1);
        if (firstUnit && port->getDirection() == direction)
            return port;
    }
    return nullptr;
}

void leaveEditorPorts(const char8* base)
{
    IMidiPortList* list = getHostInterface<IMidiPortList>();
    if (!list)
        return;
    if (IMidiPort* in = findEditorPort(list, base, IMidiPort::kInput))
        in->setHostUse(0);
    if (IMidiPort* out = findEditorPort(list, base, IMidiPort::kOutput))
        out->setHostUse(0);
    // Released last, because the ports found above are borrowed from the list.
    list->release();
}

// NHWRemoteDetect

NHWRemoteDetect::~NHWRemoteDetect() = default;

tresult NHWRemoteDetect::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    // FUnknown is answered with the IPluginBase part, the same pointer createDetector returns, so
    // the object keeps one identity.
    if (kFUnknownIID.equals(iid) || kIPluginBaseIID.equals(iid)) {
        addRef();
        *obj = static_cast<IPluginBase*>(this);
        return kResultOk;
    }
    if (kIDetectorIID.equals(iid)) {
        addRef();
        *obj = static_cast<IDetector*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 NHWRemoteDetect::addRef() { return uint32(InterlockedIncrement(&m_refCount)); }

uint32 NHWRemoteDetect::release()
{
    // The decremented value is used from here on, as another thread may destroy the object once
    // this reference is gone.
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) {
        delete this;
        return 0;
    }
    return uint32(count);
}

tresult NHWRemoteDetect::initialize(FUnknown*) { return kResultOk; }
tresult NHWRemoteDetect::terminate() { return kResultOk; }
tresult NHWRemoteDetect::scanDevices() { return kResultOk; }

// After a success, later calls return kResultOk without scanning until resetDetection. A failed
// scan leaves the flag clear, so the next call tries again.
tresult NHWRemoteDetect::detect()
{
    if (g_detectionDone)
        return kResultOk;
    const tresult result = scanDevices();
    if (result == kResultOk)
        g_detectionDone = true;
    return result;
}

tresult NHWRemoteDetect::getCategory(DetectorCategory* category)
{
    if (!category)
        return kInvalidArgument;
    category->category = "Remote Devices";
    category->subCategory = "Plug and Play";
    return kResultOk;
}

// Succeeds when the installer or at least one remote was created. Without a device manager the
// result is kResultFalse, yet the ports recorded stay in the table.
tresult CVRX_Detect::scanDevices()
{
    tresult result = kResultFalse;
    IMidiPortList* list = getHostInterface<IMidiPortList>();
    if (scanMidiPorts(list)) {
        if (IRemoteDeviceManager* manager = getHostInterface<IRemoteDeviceManager>()) {
            if (manager->createDevice(kFaderInstallerClass.cid, 0, 0))
                result = kResultOk;
            // Starts at model 1, since model 0 is served by the installer above.
            for (int32 model = kModelQuickControl; model < kModelCount; ++model)
                if (g_found.units[model][0].found && createRemoteForUnit(manager, model))
                    result = kResultOk;
            manager->release();
        }
    }
    releaseIfNotNull(list);
    return result;
}

// The cast keeps a failed allocation null.
FUnknown* createDetector(void*) { return static_cast<IPluginBase*>(new (std::nothrow) CVRX_Detect); }

} // namespace Corvale
