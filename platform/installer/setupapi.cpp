/*
 * Implements device sets, driver updates, INF storage and file installation on top of the
 * machine's device tree, registry and sandboxed file system. A caller obtains a set, enumerates it
 * into SP_DEVINFO_DATA or interface records, and passes those back; their Reserved field holds a
 * one-based index into the set. Sets keep ids and interface records, while device properties are
 * read from the tree at each call. One locked State holds node numbers, live sets, failure rules
 * and devices waiting to be reported again. An update ties INF, service, driver key and device
 * together, and removal undoes the device's part of that.
 */
#include "setupapi.h"
#include "installerprivate.h"
#include "newdev.h"

#include "devtree/devtree.h"
#include "registry/store.h"

#include <win32/moduleend.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using plat::registry::namesEqual;

namespace {

// The trailing backslash matters: a driver key of the form "{class}\NNNN" is appended directly.
const char16_t kClassKey[] = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\";
const char16_t kMediaClass[] = u"{4d36e96c-e325-11ce-bfc1-08002be10318}";

// The mutex guards the members of this struct, but not the contents of the sets it points to.
// Functions that lock it must not be called while it is held, since it is not recursive.
struct State {
    std::mutex mutex;
    // Entries are appended and not removed, so a number keeps its meaning even after the device
    // has gone.
    std::vector<std::u16string> nodes; // device node n + 2 is nodes[n]
    // The first `skip` calls pass, the next `n` fail with `error`, and later ones pass again.
    struct Failure {
        int skip, n;
        DWORD error;
    };
    std::map<std::string, Failure> failures;
    bool removalRestart = false;
    bool updateRestart = false;
    // Folding makes ids that differ only in ASCII case share one entry.
    std::map<std::u16string, int> reenumerated; // by folded id
    // Devices removed while plugged in: the hardware is still on its bus,
    // which reports it again when it is enumerated.
    std::vector<plat::devtree::Device> attached;
    struct RawProperty {
        DWORD type;
        std::vector<BYTE> data;
    };
    std::map<std::pair<std::u16string, DWORD>, RawProperty> rawProperties; // by folded id and property
    // Handles that are open now. A handle is checked against this before it is used as a pointer.
    std::set<struct DevInfoSet*> sets;
    int staged = 0;
};

// A second pointer to the state, kept so that the library's destructor can free it.
State* g_state = nullptr;

State& state()
{
    static auto* s = g_state = new State;
    return *s;
}

std::u16string folded(std::u16string_view s) { return plat::registry::asciiUpper(s); }

// One device of a set. The flags belong to this set's entry, not to the device, and are read
// through SetupDiGetDeviceInstallParamsW.
struct Member {
    std::u16string id;
    DWORD installFlags = 0;
};

// A snapshot of which devices and interfaces matched when the set was made. Positions must not
// change while the set lives, because callers hold them in Reserved.
struct DevInfoSet {
    std::vector<Member> devices;
    std::vector<plat::devtree::Interface> interfaces;
};

// Lets a caller set the error and return in one statement. With ERROR_SUCCESS it gives FALSE and a
// last error of 0, which SetupInstallFileExW uses for a skipped copy.
BOOL fail(DWORD e)
{
    SetLastError(e);
    return FALSE;
}

// Sets the last error when a rule hits and leaves it untouched otherwise.
bool injected(const char* fn)
{
    DWORD e = 0;
    if (!plat::setupapi::detail::takeFailure(fn, &e))
        return false;
    SetLastError(e);
    return true;
}

// An unknown handle is only compared, not dereferenced. The lock ends on return, so a set must not
// be destroyed while another thread is still using it.
DevInfoSet* setOf(HDEVINFO h)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    auto* set = static_cast<DevInfoSet*>(h);
    return s.sets.count(set) ? set : nullptr;
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Expects the 38-character form with braces and gives a zero GUID for any other length. The
// offsets skip the brace and dashes: in kMediaClass, position 1 starts "4d36e96c", 10 "e325", 15
// "11ce", 20 "bfc1" and 25 the last six bytes.
GUID guidFromText(std::u16string_view t)
{
    GUID g{};
    if (t.size() != 38)
        return g;
    auto hex = [&](size_t at, int digits) {
        uint64_t v = 0;
        // A character that is not a hex digit counts as 0, so malformed text of the right length
        // still gives a GUID.
        for (int i = 0; i < digits; ++i)
            v = v * 16 + uint64_t(std::max(0, hexValue(t[at + i])));
        return v;
    };
    g.Data1 = DWORD(hex(1, 8));
    g.Data2 = WORD(hex(10, 4));
    g.Data3 = WORD(hex(15, 4));
    g.Data4[0] = BYTE(hex(20, 2));
    g.Data4[1] = BYTE(hex(22, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = BYTE(hex(25 + 2 * i, 2));
    return g;
}

std::u16string guidText(const GUID& g)
{
    // The text takes 38 characters and a NUL, which fits in 40.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return plat::registry::u16(buf);
}

// The member of the set that `data` names; null with the last error set.
Member* memberOf(DevInfoSet* set, PSP_DEVINFO_DATA data)
{
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Reserved is one-based so that 0 can mean a structure that was not filled in; 3 names
    // devices[2]. Comparing the node number as well rejects data that came from another set and
    // happens to have a valid index.
    const size_t i = data->Reserved;
    if (i == 0 || i > set->devices.size() ||
        plat::setupapi::detail::devInstOf(set->devices[i - 1].id) != data->DevInst) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &set->devices[i - 1];
}

// Reads in binary, so comparing two results compares the files byte for byte. A file that cannot
// be opened reads as empty.
std::string readText(const std::string& hostPath)
{
    std::ifstream in(hostPath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Takes blanks and double quotes off both ends; those in the middle stay.
std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n\"");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t\r\n\"");
    return s.substr(a, b - a + 1);
}

struct InfInfo {
    std::vector<std::u16string> hardwareIds;
    std::u16string service;
};

// What the stand-in needs from an INF: model lines' hardware IDs, the
// service it adds.
InfInfo parseInf(const std::string& text)
{
    InfInfo info;
    std::istringstream in(text);
    std::string line;
    // Sections are ignored, so each "key = a, b" line is judged by its key and fields alone,
    // wherever it stands.
    while (std::getline(in, line)) {
        // The rest of the line after a semicolon is dropped, even if the semicolon is inside
        // quotes.
        if (auto c = line.find(';'); c != std::string::npos)
            line.erase(c);
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, eq));
        std::vector<std::string> fields;
        std::string rest = line.substr(eq + 1);
        size_t i = 0;
        // Running up to and including the size keeps an empty last field: "a," gives "a" and "".
        // An empty right-hand side gives one empty field.
        while (i <= rest.size()) {
            size_t j = rest.find(',', i);
            if (j == std::string::npos)
                j = rest.size();
            fields.push_back(trim(rest.substr(i, j - i)));
            i = j + 1;
        }
        std::string lowerKey = key;
        for (auto& ch : lowerKey)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (lowerKey == "addservice") {
            // The first AddService line with a name wins. Just the service name is taken, not the
            // flags or the install section.
            if (!fields.empty() && info.service.empty())
                info.service = plat::registry::u16(fields[0]);
            continue;
        }
        // Field 0 of a model line is the install section, so IDs start at 1. "Dev = Install,
        // USB\VID_1234" adds "USB\VID_1234"; fields without a backslash are left out.
        for (size_t f = 1; f < fields.size(); ++f)
            if (fields[f].find('\\') != std::string::npos)
                info.hardwareIds.push_back(plat::registry::u16(fields[f]));
    }
    return info;
}

// Copies an INF into the driver store; the bare name it got there.
bool storeInf(const std::string& sourceHost, std::u16string* name)
{
    const std::string folder = plat::win32::hostPath(plat::setupapi::detail::infFolder());
    std::error_code ec;
    if (folder.empty() || (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const std::string content = readText(sourceHost);
    std::set<unsigned> used;
    // One pass does two jobs: it collects the numbers in use and looks for a file with the same
    // content. Installing the same INF twice therefore gives back the first name instead of a
    // second copy.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string n = e.path().filename().string();
        for (auto& ch : n)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        unsigned num = 0;
        char tail[8] = {};
        // Accepts "oem3.inf" as number 3. Reading up to four characters after the dot lets
        // "oem3.info" be told apart and refused.
        if (std::sscanf(n.c_str(), "oem%u.%4s", &num, tail) == 2 && std::strcmp(tail, "inf") == 0) {
            used.insert(num);
            if (readText(e.path().string()) == content) { // the same INF is in the store already
                *name = plat::registry::u16(e.path().filename().string());
                return true;
            }
        }
    }
    // Takes the lowest gap: with 0, 1 and 3 in use the new file is oem2.inf.
    unsigned n = 0;
    while (used.count(n))
        ++n;
    const std::string file = "oem" + std::to_string(n) + ".inf";
    // copy_file without options fails if the target exists, so a file that appeared since the scan
    // is not overwritten.
    if (!fs::copy_file(sourceHost, fs::path(folder) / file, ec)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    *name = plat::registry::u16(file);
    return true;
}

bool hasId(const std::vector<std::u16string>& ids, std::u16string_view id)
{
    for (const auto& i : ids)
        if (namesEqual(i, id))
            return true;
    return false;
}

// The first free "{class}\NNNN" driver key of a class.
std::u16string newDriverKey(const std::u16string& classGuid)
{
    auto& store = plat::registry::machine();
    // The key is only chosen, not created. The caller must create it before asking again for the
    // same class, or it will get the same number twice.
    for (unsigned n = 0;; ++n) {
        char num[8];
        std::snprintf(num, sizeof num, "%04u", n);
        const std::u16string key = classGuid + u"\\" + plat::registry::u16(num);
        if (!store.keyExists(kClassKey + key))
            return key;
    }
}

void deleteDriverKey(const std::u16string& driverKey)
{
    // Without this check an empty driver key would turn the path into that of the Class key
    // itself, above the keys of all devices.
    if (!driverKey.empty())
        plat::registry::machine().deleteKey(kClassKey + driverKey, true);
}

} // namespace

namespace plat::setupapi::detail {

// Numbers start at 2, since kRootDevInst is 1. The first id becomes nodes[0] and gets 2: after the
// append the size is 1, plus 1. An id that is not in the tree gets a number too, so having one
// proves nothing about the device.
DEVINST devInstOf(std::u16string_view instanceId)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    for (size_t i = 0; i < s.nodes.size(); ++i)
        if (namesEqual(s.nodes[i], instanceId))
            return DEVINST(i + 2);
    s.nodes.emplace_back(instanceId);
    return DEVINST(s.nodes.size() + 1);
}

std::optional<std::u16string> instanceOf(DEVINST devInst)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // Testing for less than 2 first keeps the unsigned subtraction from wrapping for 0 and the
    // root's 1.
    if (devInst < 2 || devInst - 2 >= s.nodes.size())
        return std::nullopt;
    return s.nodes[devInst - 2];
}

bool takeFailure(const char* function, DWORD* error)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.failures.find(function);
    // With skip 1 and n 2, the first call passes, the second and third fail and the fourth passes.
    // A used-up rule stays in the map with n at 0 and has no further effect.
    if (it == s.failures.end() || it->second.n <= 0)
        return false;
    if (it->second.skip > 0) {
        --it->second.skip;
        return false;
    }
    --it->second.n;
    *error = it->second.error;
    return true;
}

bool removalNeedsRestart()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.removalRestart;
}

bool updateNeedsRestart()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.updateRestart;
}

void countReenumeration(std::u16string_view instanceId)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    ++s.reenumerated[folded(instanceId)];
}

void rememberAttached(std::u16string_view instanceId)
{
    // The device and what hangs below it, parents first (the tree's order).
    std::vector<plat::devtree::Device> gone;
    // Must run before the device is removed, because it reads the tree. Parents come first in that
    // order, so one pass finds all levels: a child is matched against the ancestors already
    // gathered.
    for (const auto& d : plat::devtree::machine().devices()) {
        bool below = namesEqual(d.instanceId, instanceId);
        for (const auto& g : gone)
            below = below || namesEqual(d.parentId, g.instanceId);
        if (below)
            gone.push_back(d);
    }
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    for (auto d : gone) {
        // A device that is not present is not on the bus, so there is nothing to report later.
        if (!d.present)
            continue;
        // What the bus knows of it: no driver, no interfaces.
        d.service.clear();
        d.driverKey.clear();
        d.classGuid.clear();
        d.problem = 0;
        d.interfaces.clear();
        s.attached.push_back(std::move(d));
    }
}

void reportAttachedBelow(std::u16string_view instanceId)
{
    auto& tree = plat::devtree::machine();
    // Whether the node is the re-enumerated one or hangs below it.
    auto within = [&](std::u16string id) {
        // An empty id stands for the root, and everything hangs below it.
        if (instanceId.empty())
            return true;
        // Climbs from the given id through its parents until it meets the re-enumerated node, an
        // empty id or a device the tree no longer has.
        while (!id.empty()) {
            if (namesEqual(id, instanceId))
                return true;
            const auto d = tree.device(id);
            if (!d)
                return false;
            id = d->parentId;
        }
        return false;
    };
    // The list is taken out under the lock and worked on without it, so the tree is not called
    // while the state is locked.
    std::vector<plat::devtree::Device> waiting;
    {
        State& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        waiting.swap(s.attached);
    }
    std::vector<plat::devtree::Device> kept;
    for (auto& d : waiting) {
        // Only a started parent (one with its driver) reports its children;
        // a device brought back here has none yet.
        const auto parent = tree.device(d.parentId);
        // The order of the tests matters: addDevice changes the tree, so it comes last and runs
        // only when the parent is started and inside the range. A child of a device brought back
        // in this pass has to wait until that device gets a driver and is enumerated again.
        const bool reported = parent && parent->present && !parent->service.empty() && within(d.parentId) &&
                              tree.addDevice(d) == plat::devtree::Status::Success;
        if (!reported)
            kept.push_back(std::move(d));
    }
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // Devices remembered while the lock was free are added after the older ones, so that neither
    // group is lost.
    kept.insert(kept.end(), std::make_move_iterator(s.attached.begin()), std::make_move_iterator(s.attached.end()));
    s.attached.swap(kept);
}

std::u16string infFolder()
{
    WCHAR windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::u16string(windows) + u"\\inf";
}

} // namespace plat::setupapi::detail

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND, DWORD flags)
{
    // Failure is INVALID_HANDLE_VALUE, not null; callers have to test for that value.
    if (injected("SetupDiGetClassDevsW"))
        return INVALID_HANDLE_VALUE;
    const bool present = flags & DIGCF_PRESENT;
    auto set = std::make_unique<DevInfoSet>();
    auto& tree = plat::devtree::machine();
    // With interfaces the enumerator may also be one device's instance id.
    auto wanted = [&](const plat::devtree::Device& d) {
        return !enumerator || !*enumerator || namesEqual(d.enumerator, enumerator) ||
               ((flags & DIGCF_DEVICEINTERFACE) && namesEqual(d.instanceId, enumerator));
    };
    // With this flag classGuid names an interface class, and the set holds interfaces plus the
    // devices that own them. Without it, classGuid names a setup class and the set holds devices
    // only.
    if (flags & DIGCF_DEVICEINTERFACE) {
        if (!classGuid && !(flags & DIGCF_ALLCLASSES)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        const std::u16string cls = classGuid ? guidText(*classGuid) : std::u16string();
        for (const auto& i : tree.interfaces(cls, present)) {
            auto d = tree.device(i.deviceId);
            if (!d || !wanted(*d))
                continue;
            set->interfaces.push_back(i);
            // A device with several matching interfaces is listed once, while each of its
            // interfaces is kept.
            bool listed = false;
            for (const auto& m : set->devices)
                listed = listed || namesEqual(m.id, d->instanceId);
            if (!listed)
                set->devices.push_back({d->instanceId, 0});
        }
    } else {
        if (!classGuid && !(flags & DIGCF_ALLCLASSES)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        // Here DIGCF_ALLCLASSES overrides a given class, whereas in the interface branch a given
        // class still filters. An empty text means no class filter.
        const std::u16string cls = classGuid && !(flags & DIGCF_ALLCLASSES) ? guidText(*classGuid) : u"";
        for (const auto& d : tree.devices(present))
            if (wanted(d) && (cls.empty() || namesEqual(d.classGuid, cls)))
                set->devices.push_back({d.instanceId, 0});
    }
    // Registering the set makes its handle valid for the other calls. Ownership then passes to the
    // caller, who gives it back through SetupDiDestroyDeviceInfoList.
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.sets.insert(set.get());
    return set.release();
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO h, DWORD index, PSP_DEVINFO_DATA data)
{
    DevInfoSet* set = setOf(h);
    if (!set)
        return fail(ERROR_INVALID_HANDLE);
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA))
        return fail(ERROR_INVALID_PARAMETER);
    if (index >= set->devices.size())
        return fail(ERROR_NO_MORE_ITEMS);
    // The device may have left the tree since the set was made. It is still enumerated, with a
    // zero class GUID.
    const auto d = plat::devtree::machine().device(set->devices[index].id);
    data->ClassGuid = d ? guidFromText(d->classGuid) : GUID{};
    data->DevInst = plat::setupapi::detail::devInstOf(set->devices[index].id);
    data->Reserved = index + 1;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO h, PSP_DEVINFO_DATA data, DWORD property, PDWORD regType,
                                              PBYTE buffer, DWORD size, PDWORD requiredSize)
{
    Member* m = memberOf(setOf(h), data);
    if (!m)
        return FALSE;
    if (injected("SetupDiGetDeviceRegistryPropertyW"))
        return FALSE;
    const auto d = plat::devtree::machine().device(m->id);
    if (!d)
        return fail(ERROR_NO_SUCH_DEVINST);
    {
        State& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        // Raw data set through setRawProperty takes precedence over the tree's value, even for a
        // property number the switch below does not know. The device itself must still exist.
        const auto raw = s.rawProperties.find({folded(m->id), property});
        if (raw != s.rawProperties.end()) {
            const DWORD need = DWORD(raw->second.data.size());
            if (requiredSize)
                *requiredSize = need;
            if (regType)
                *regType = raw->second.type;
            // Size and type are already stored at this point, so a call with a null buffer serves
            // as a size query. Raw data of length 0 succeeds without a buffer.
            if (need && (!buffer || size < need))
                return fail(ERROR_INSUFFICIENT_BUFFER);
            if (need)
                std::memcpy(buffer, raw->second.data.data(), need);
            return TRUE;
        }
    }
    std::u16string text;
    DWORD type = REG_SZ;
    switch (property) {
    case SPDRP_DEVICEDESC: text = d->description; break;
    case SPDRP_SERVICE: text = d->service; break;
    case SPDRP_CLASSGUID: text = d->classGuid; break;
    case SPDRP_DRIVER: text = d->driverKey; break;
    case SPDRP_FRIENDLYNAME: text = d->friendlyName; break;
    case SPDRP_LOCATION_INFORMATION: text = d->location; break;
    case SPDRP_ENUMERATOR_NAME: text = d->enumerator; break;
    case SPDRP_HARDWAREID:
    case SPDRP_COMPATIBLEIDS: {
        const auto& ids = property == SPDRP_HARDWAREID ? d->hardwareIds : d->compatibleIds;
        if (ids.empty())
            return fail(ERROR_INVALID_DATA);
        text = plat::devtree::toMultiSz(ids);
        // One NUL is taken off because the copy below adds one with size() + 1; otherwise the list
        // would end in one too many.
        text.pop_back();
        type = REG_MULTI_SZ;
        break;
    }
    default:
        return fail(ERROR_INVALID_PARAMETER);
    }
    // An empty text is treated as a property the device does not have, not as an empty string.
    if (text.empty())
        return fail(ERROR_INVALID_DATA);
    // Counted in bytes with the NUL: a service name of 7 characters needs 16.
    const DWORD need = DWORD((text.size() + 1) * sizeof(WCHAR));
    if (requiredSize)
        *requiredSize = need;
    if (regType)
        *regType = type;
    if (!buffer || size < need)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, text.c_str(), need);
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO h, PSP_DEVINFO_DATA data, PWSTR id, DWORD size,
                                        PDWORD requiredSize)
{
    Member* m = memberOf(setOf(h), data);
    if (!m)
        return FALSE;
    // Counted in characters with the NUL, unlike the byte counts of the registry property call.
    // The id comes from the set, so this also works after the device was removed.
    if (requiredSize)
        *requiredSize = DWORD(m->id.size() + 1);
    if (!id || size < m->id.size() + 1)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(id, m->id.c_str(), (m->id.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

HKEY WINAPI SetupDiOpenDevRegKey(HDEVINFO h, PSP_DEVINFO_DATA data, DWORD scope, DWORD, DWORD keyType,
                                 REGSAM desired)
{
    // Failures return this value instead of null, so a caller that tests only for null would take
    // it for a key.
    HKEY bad = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    Member* m = memberOf(setOf(h), data);
    if (!m)
        return bad;
    if (scope != DICS_FLAG_GLOBAL || (keyType != DIREG_DRV && keyType != DIREG_DEV)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return bad;
    }
    if (injected("SetupDiOpenDevRegKey"))
        return bad;
    const auto d = plat::devtree::machine().device(m->id);
    if (!d) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return bad;
    }
    std::u16string path;
    if (keyType == DIREG_DRV) {
        // A device without a driver has no driver key to open.
        if (d->driverKey.empty()) {
            SetLastError(ERROR_KEY_DOES_NOT_EXIST);
            return bad;
        }
        path = kClassKey + d->driverKey;
    } else {
        path = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\" + d->instanceId + u"\\Device Parameters";
    }
    HKEY key = nullptr;
    const LSTATUS st = plat::win32::openRegistryPath(path.c_str(), desired, false, &key);
    if (st != ERROR_SUCCESS) {
        // A missing registry path is reported with the Setup API's own error; other codes are
        // passed on unchanged.
        SetLastError(st == ERROR_FILE_NOT_FOUND ? DWORD(ERROR_KEY_DOES_NOT_EXIST) : DWORD(st));
        return bad;
    }
    return key;
}

BOOL WINAPI SetupDiCallClassInstaller(DWORD function, HDEVINFO h, PSP_DEVINFO_DATA data)
{
    Member* m = memberOf(setOf(h), data);
    if (!m)
        return FALSE;
    // Removal is the one class installer function handled.
    if (function != DIF_REMOVE)
        return fail(ERROR_INVALID_PARAMETER);
    if (injected("SetupDiCallClassInstaller"))
        return FALSE;
    auto& tree = plat::devtree::machine();
    // Fetched before the removal, because the driver key and instance id are still needed to
    // delete the registry keys afterwards.
    const auto d = tree.device(m->id);
    if (!d)
        return fail(ERROR_NO_SUCH_DEVINST);
    // Has to come before removeDevice: it copies the device and its children from the tree, so
    // that a later re-enumeration can bring them back.
    plat::setupapi::detail::rememberAttached(m->id);
    tree.removeDevice(m->id);
    deleteDriverKey(d->driverKey);
    plat::registry::machine().deleteKey(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\" + d->instanceId, true);
    // The set still lists the removed device, so the caller can ask for its install parameters and
    // find this flag.
    if (plat::setupapi::detail::removalNeedsRestart())
        m->installFlags |= DI_NEEDREBOOT;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInstallParamsW(HDEVINFO h, PSP_DEVINFO_DATA data, PSP_DEVINSTALL_PARAMS_W params)
{
    Member* m = memberOf(setOf(h), data);
    if (!m)
        return FALSE;
    if (!params || params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W))
        return fail(ERROR_INVALID_PARAMETER);
    // The structure is cleared as a whole, so the size the caller filled in is saved and put back.
    const DWORD cb = params->cbSize;
    std::memset(params, 0, sizeof *params);
    params->cbSize = cb;
    params->Flags = m->installFlags;
    return TRUE;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO h, PSP_DEVINFO_DATA data, const GUID* interfaceClass,
                                        DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData)
{
    DevInfoSet* set = setOf(h);
    if (!set)
        return fail(ERROR_INVALID_HANDLE);
    if (!interfaceClass || !interfaceData || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return fail(ERROR_INVALID_PARAMETER);
    std::u16string device;
    if (data) {
        Member* m = memberOf(set, data);
        if (!m)
            return FALSE;
        device = m->id;
    }
    const std::u16string cls = guidText(*interfaceClass);
    DWORD n = 0;
    for (size_t i = 0; i < set->interfaces.size(); ++i) {
        const auto& itf = set->interfaces[i];
        if (!namesEqual(itf.classGuid, cls) || (!device.empty() && !namesEqual(itf.deviceId, device)))
            continue;
        // `index` counts matching interfaces only. In a list with classes A, B, A, index 1 of
        // class A skips the first match and stops at position 2, so Reserved becomes 3, a position
        // in the whole list.
        if (n++ != index)
            continue;
        interfaceData->InterfaceClassGuid = *interfaceClass;
        // The active flag is read from the tree now, as the interface may have been switched on or
        // off since the set was made.
        auto now = plat::devtree::machine().interface(itf.symbolicLink);
        interfaceData->Flags = now && now->enabled ? SPINT_ACTIVE : 0;
        interfaceData->Reserved = i + 1;
        return TRUE;
    }
    return fail(ERROR_NO_MORE_ITEMS);
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                             PDWORD requiredSize, PSP_DEVINFO_DATA data)
{
    DevInfoSet* set = setOf(h);
    if (!set)
        return fail(ERROR_INVALID_HANDLE);
    if (!interfaceData || interfaceData->Reserved == 0 || interfaceData->Reserved > set->interfaces.size())
        return fail(ERROR_INVALID_PARAMETER);
    const auto& itf = set->interfaces[interfaceData->Reserved - 1];
    const std::u16string path = plat::devtree::Tree::userPath(itf.symbolicLink);
    // The bytes before DevicePath plus the path with its NUL.
    const DWORD need = DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(WCHAR));
    if (requiredSize)
        *requiredSize = need;
    // Filled in before the buffer is checked, so a size query that ends in
    // ERROR_INSUFFICIENT_BUFFER also tells which device owns the interface.
    if (data) {
        if (data->cbSize != sizeof(SP_DEVINFO_DATA))
            return fail(ERROR_INVALID_USER_BUFFER);
        for (size_t i = 0; i < set->devices.size(); ++i)
            if (namesEqual(set->devices[i].id, itf.deviceId)) {
                const auto d = plat::devtree::machine().device(itf.deviceId);
                data->ClassGuid = d ? guidFromText(d->classGuid) : GUID{};
                data->DevInst = plat::setupapi::detail::devInstOf(itf.deviceId);
                data->Reserved = i + 1;
            }
    }
    if (!detail)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    // cbSize is the size of the fixed structure, not of the buffer; the buffer's size comes in
    // detailSize.
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return fail(ERROR_INVALID_USER_BUFFER);
    if (detailSize < need)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO h)
{
    State& s = state();
    std::unique_lock<std::mutex> g(s.mutex);
    auto* set = static_cast<DevInfoSet*>(h);
    // The pointer leaves the list before it is deleted, so a second call with the same handle
    // fails instead of freeing it twice.
    if (!s.sets.erase(set))
        return fail(ERROR_INVALID_HANDLE);
    g.unlock();
    delete set;
    return TRUE;
}

BOOL WINAPI SetupCopyOEMInfW(PCWSTR sourceInfFileName, PCWSTR, DWORD mediaType, DWORD, PWSTR destination,
                             DWORD destinationSize, PDWORD requiredSize, PWSTR* component)
{
    if (!sourceInfFileName || mediaType > SPOST_URL)
        return fail(ERROR_INVALID_PARAMETER);
    if (injected("SetupCopyOEMInfW"))
        return FALSE;
    const std::string source = plat::win32::hostPath(sourceInfFileName);
    std::error_code ec;
    if (source.empty() || !fs::is_regular_file(source, ec))
        return fail(ERROR_FILE_NOT_FOUND);
    std::u16string name;
    if (!storeInf(source, &name))
        return FALSE;
    const std::u16string full = plat::setupapi::detail::infFolder() + u"\\" + name;
    if (requiredSize)
        *requiredSize = DWORD(full.size() + 1);
    if (destination) {
        // The INF is in the store by now and stays there. A retry with a larger buffer finds the
        // same content and gets the same name.
        if (destinationSize < full.size() + 1)
            return fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(destination, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
        // Points at the file name inside the caller's buffer. For "C:\Windows\inf\oem0.inf" that
        // is 23 - 8 = 15 characters in.
        if (component)
            *component = destination + (full.size() - name.size());
    }
    return TRUE;
}

BOOL WINAPI SetupUninstallOEMInfW(PCWSTR infFileName, DWORD flags, PVOID)
{
    // Takes a bare file name only; a separator or colon could lead out of the INF folder.
    if (!infFileName || !*infFileName || std::u16string_view(infFileName).find_first_of(u"\\/:") != std::u16string_view::npos)
        return fail(ERROR_INVALID_PARAMETER);
    if (injected("SetupUninstallOEMInfW"))
        return FALSE;
    const std::u16string path = plat::setupapi::detail::infFolder() + u"\\" + infFileName;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return fail(ERROR_FILE_NOT_FOUND);
    // Unless forced, refuses while a device's driver key still names this INF in its InfPath
    // value.
    if (!(flags & SUOI_FORCEDELETE))
        for (const auto& d : plat::devtree::machine().devices())
            if (namesEqual(plat::setupapi::detail::infPathOfDevice(d.driverKey), infFileName))
                return fail(ERROR_INF_IN_USE_BY_DEVICES);
    // DeleteFileW refuses read-only files, so the attributes are reset first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str());
}

BOOL WINAPI SetupInstallFileExW(HANDLE infHandle, PVOID infContext, PCWSTR sourceFile, PCWSTR, PCWSTR destinationName,
                                DWORD copyStyle, PSP_FILE_CALLBACK_W, PVOID, PBOOL fileWasInUse)
{
    if (fileWasInUse)
        *fileWasInUse = FALSE;
    // Only a plain copy from an absolute source path is supported, not one described by an open
    // INF.
    if (infHandle || infContext || !sourceFile || !destinationName || !(copyStyle & SP_COPY_SOURCE_ABSOLUTE))
        return fail(ERROR_INVALID_PARAMETER);
    if (injected("SetupInstallFileExW"))
        return FALSE;
    const std::string from = plat::win32::hostPath(sourceFile), to = plat::win32::hostPath(destinationName);
    std::error_code ec;
    if (from.empty() || !fs::is_regular_file(from, ec))
        return fail(ERROR_FILE_NOT_FOUND);
    if (to.empty() || !fs::is_directory(fs::path(to).parent_path(), ec))
        return fail(ERROR_PATH_NOT_FOUND);
    if (fs::exists(to, ec)) {
        // FALSE with a last error of 0 says that the copy was skipped, not that it failed.
        if (copyStyle & SP_COPY_NOOVERWRITE)
            return fail(ERROR_SUCCESS);
        uint64_t have = 0, offered = 0;
        if ((copyStyle & (SP_COPY_FORCE_NEWER | SP_COPY_NEWER_OR_SAME)) && plat::win32::hostFileVersion(to, &have)) {
            plat::win32::hostFileVersion(from, &offered);
            // The two flags differ for equal versions: SP_COPY_FORCE_NEWER skips the copy,
            // SP_COPY_NEWER_OR_SAME makes it. If both are set the first decides. A target without
            // a version is not compared and gets replaced.
            const bool skip = (copyStyle & SP_COPY_FORCE_NEWER) ? offered <= have : offered < have;
            if (skip)
                return fail(ERROR_SUCCESS); // a skipped copy
        }
    }
    if (plat::win32::fileInUse(destinationName)) {
        // The new file waits beside the sandbox until the restart puts it in place.
        std::string staged;
        {
            // The lock covers just the counter, which gives each waiting file its own name; the
            // copying runs without it.
            State& s = state();
            std::lock_guard<std::mutex> g(s.mutex);
            staged = plat::win32::sandboxRoot() + "/.pending-" + std::to_string(++s.staged);
        }
        if (!fs::copy_file(from, staged, fs::copy_options::overwrite_existing, ec))
            return fail(ERROR_ACCESS_DENIED);
        // The version is carried over separately, so the waiting file has the same one as its
        // source.
        plat::win32::copyHostFileVersion(from, staged);
        plat::win32::addPendingReplacement(destinationName, staged);
        if (fileWasInUse)
            *fileWasInUse = TRUE;
        return TRUE;
    }
    return CopyFileW(sourceFile, destinationName, FALSE);
}

BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND, LPCWSTR hardwareId, LPCWSTR fullInfPath, DWORD installFlags,
                                              PBOOL rebootRequired)
{
    if (rebootRequired)
        *rebootRequired = FALSE;
    if (!hardwareId || !*hardwareId || !fullInfPath)
        return fail(ERROR_INVALID_PARAMETER);
    // The force flag is accepted but changes nothing below; other flags are refused.
    if (installFlags & ~DWORD(INSTALLFLAG_FORCE))
        return fail(ERROR_INVALID_FLAGS);
    if (injected("UpdateDriverForPlugAndPlayDevicesW"))
        return FALSE;
    const std::string inf = plat::win32::hostPath(fullInfPath);
    std::error_code ec;
    if (inf.empty() || !fs::is_regular_file(inf, ec))
        return fail(ERROR_FILE_NOT_FOUND);
    auto& tree = plat::devtree::machine();
    std::vector<plat::devtree::Device> targets;
    // The hardware ID selects the devices. Whether the INF suits them is decided afterwards from
    // each device's own IDs, so a device can be selected and still drop out.
    for (const auto& d : tree.devices(true))
        if (hasId(d.hardwareIds, hardwareId))
            targets.push_back(d);
    if (targets.empty())
        return fail(ERROR_NO_SUCH_DEVINST);
    // The INF's driver must fit each device by one of its own IDs.
    const InfInfo info = parseInf(readText(inf));
    std::vector<plat::devtree::Device> fitting;
    for (const auto& d : targets) {
        bool fits = false;
        for (const auto& id : d.hardwareIds)
            fits = fits || hasId(info.hardwareIds, id);
        for (const auto& id : d.compatibleIds)
            fits = fits || hasId(info.hardwareIds, id);
        if (fits)
            fitting.push_back(d);
    }
    targets.swap(fitting);
    // An INF that fits no selected device or adds no service is refused before the store, the
    // services or the registry are touched.
    if (targets.empty() || info.service.empty())
        return fail(ERROR_NO_DRIVER_SELECTED);
    std::u16string stored;
    if (!storeInf(inf, &stored))
        return FALSE;
    if (!plat::win32::serviceExists(info.service))
        plat::win32::installService(info.service);
    auto& reg = plat::registry::machine();
    for (const auto& d : targets) {
        const std::u16string cls = d.classGuid.empty() ? std::u16string(kMediaClass) : d.classGuid;
        // A device that already has a driver key keeps it, so an update rewrites that key instead
        // of leaving an unused one behind.
        const std::u16string key = d.driverKey.empty() ? newDriverKey(cls) : d.driverKey;
        const std::u16string path = kClassKey + key;
        // Creating the key inside the loop makes newDriverKey pick the next number for the next
        // device of the class.
        reg.createKey(path, true);
        // Stores the bare name from the INF folder, which infPathOfDevice reads back and
        // SetupUninstallOEMInfW compares. The size is in bytes and includes the NUL.
        reg.setValue(path, u"InfPath", REG_SZ, stored.c_str(), (stored.size() + 1) * sizeof(char16_t));
        const std::u16string match(hardwareId);
        reg.setValue(path, u"MatchingDeviceId", REG_SZ, match.c_str(), (match.size() + 1) * sizeof(char16_t));
        // With a service and no problem the device counts as started: CM_Get_DevNode_Status says
        // so, and re-enumeration will bring back devices below it.
        tree.update(d.instanceId, [&](plat::devtree::Device& dev) {
            dev.classGuid = cls;
            dev.driverKey = key;
            dev.service = info.service;
            dev.problem = 0;
        });
    }
    if (rebootRequired && plat::setupapi::detail::updateNeedsRestart())
        *rebootRequired = TRUE;
    return TRUE;
}

namespace plat::setupapi {

namespace detail {
std::u16string infPathOfDevice(std::u16string_view driverKey)
{
    if (driverKey.empty())
        return {};
    registry::ValueData v;
    if (registry::machine().queryValue(kClassKey + std::u16string(driverKey), u"InfPath", &v) != registry::Status::Success)
        return {};
    // The data is in bytes, two to a character. "oem0.inf" is stored as 18 bytes, read as 9
    // characters, and cut to 8 once the NUL is gone; with the NUL it would not compare equal to a
    // plain name.
    std::u16string text(reinterpret_cast<const char16_t*>(v.data.data()), v.data.size() / 2);
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}
} // namespace detail

void failCall(const char* function, int n, DWORD error, int skip)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // A function has one rule at a time; a new one replaces the old, along with what was left of
    // its counts.
    s.failures[function] = {skip, n, error};
}

void setRemovalNeedsRestart(bool needs)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.removalRestart = needs;
}

void setUpdateNeedsRestart(bool needs)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.updateRestart = needs;
}

int reenumerations(std::u16string_view instanceId)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // Uses find so that asking about an id does not add an entry for it.
    auto it = s.reenumerated.find(folded(instanceId));
    return it == s.reenumerated.end() ? 0 : it->second;
}

void reset()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // Node numbers, open sets and the counter for waiting files are left alone, so numbers and
    // handles that callers still hold remain valid.
    s.failures.clear();
    s.removalRestart = s.updateRestart = false;
    s.reenumerated.clear();
    s.rawProperties.clear();
    s.attached.clear();
}

void setRawProperty(std::u16string_view instanceId, DWORD property, DWORD type, const std::vector<BYTE>& data)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // Stays in force until reset() or until it is set again for the same device and property.
    s.rawProperties[{folded(instanceId), property}] = {type, data};
}

std::u16string driverKeyPath(std::u16string_view driverKey) { return kClassKey + std::u16string(driverKey); }

} // namespace plat::setupapi

namespace {
// Setup API is also loaded by name, for the functions older systems lack.
template <class F>
FARPROC asProc(F f)
{
    // Going through void (*)() avoids the compiler warning about casting between unlike function
    // types.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}
// Runs when the library is loaded, so the two functions can be looked up by name without any
// set-up call.
__attribute__((constructor)) void registerLibrary()
{
    plat::win32::addSystemLibraryExport("setupapi.dll", "SetupUninstallOEMInfW", asProc(&SetupUninstallOEMInfW));
    plat::win32::addSystemLibraryExport("setupapi.dll", "SetupCopyOEMInfW", asProc(&SetupCopyOEMInfW));
}
// The library's state goes when it is unloaded; while the process ends it
// stays for whoever still calls in.
__attribute__((destructor)) void libraryUnloaded()
{
    if (!processEnding()) {
        delete g_state;
        g_state = nullptr;
    }
}
} // namespace
