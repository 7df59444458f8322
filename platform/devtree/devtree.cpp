/*
 * Keeps devices in a flat vector, where the tree exists only through each record's parentId,
 * together with the interfaces registered on them. Operations lock m_mutex once and then rely on
 * find and removeLocked, which take no lock themselves. A parent must be added before its
 * children, and a device before its interfaces. Queries return copies, which outlive the lock but
 * don't follow later changes. Changes raise m_generation, so a reader can compare numbers to
 * notice them.
 */
#include "devtree/devtree.h"

#include "registry/store.h"

#include <algorithm>

namespace plat::devtree {

namespace {

using registry::namesEqual;

bool isHex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
bool isGuidText(std::u16string_view s)
{
    // 32 digits, 4 dashes and 2 braces make 38. The size test comes first, so front() and back()
    // are not called on empty text.
    if (s.size() != 38 || s.front() != u'{' || s.back() != u'}')
        return false;
    for (size_t i = 1; i < 37; ++i) {
        // The groups of 8, 4, 4, 4 and 12 digits put the dashes here, counted from the brace at
        // index 0.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? s[i] != u'-' : !isHex(s[i]))
            return false;
    }
    return true;
}

} // namespace

// The pointer goes into m_devices: use it only under the lock and before a device is added or
// removed, as either can move the records.
Device* Tree::find(std::u16string_view id)
{
    for (auto& d : m_devices)
        if (namesEqual(d.instanceId, id))
            return &d;
    return nullptr;
}

const Device* Tree::find(std::u16string_view id) const
{
    return const_cast<Tree*>(this)->find(id);
}

Status Tree::addDevice(const Device& device)
{
    // The part before the first backslash can serve as the enumerator, so it must not be empty.
    if (device.instanceId.empty() || device.instanceId.front() == u'\\')
        return Status::InvalidName;
    if (!device.classGuid.empty() && !isGuidText(device.classGuid))
        return Status::InvalidName;
    std::lock_guard<std::mutex> g(m_mutex);
    if (find(device.instanceId))
        return Status::Exists;
    // An empty parentId makes a root. Since a parent must already exist, no cycle can form.
    if (!device.parentId.empty() && !find(device.parentId))
        return Status::NotFound;
    Device d = device;
    // Interfaces enter only through registerInterface, which builds their link and device id; any
    // in the caller's record are dropped.
    d.interfaces.clear();
    // "ROOT\X\0" gives "ROOT"; an id without a backslash is taken whole.
    if (d.enumerator.empty())
        d.enumerator = d.instanceId.substr(0, d.instanceId.find(u'\\'));
    m_devices.push_back(std::move(d));
    ++m_generation;
    return Status::Success;
}

void Tree::removeLocked(std::u16string_view id)
{
    // Ids are copied out first, because each recursive call erases from m_devices and would
    // invalidate a loop still running over it.
    std::vector<std::u16string> kids;
    for (auto& d : m_devices)
        if (namesEqual(d.parentId, id))
            kids.push_back(d.instanceId);
    for (auto& k : kids)
        removeLocked(k);
    m_devices.erase(std::remove_if(m_devices.begin(), m_devices.end(),
                                   [&](const Device& d) { return namesEqual(d.instanceId, id); }),
                    m_devices.end());
}

Status Tree::removeDevice(std::u16string_view instanceId)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (!find(instanceId))
        return Status::NotFound;
    const std::u16string id(instanceId);  // the record goes away under the view
    removeLocked(id);
    ++m_generation;
    return Status::Success;
}

Status Tree::setPresent(std::u16string_view instanceId, bool present)
{
    std::lock_guard<std::mutex> g(m_mutex);
    Device* d = find(instanceId);
    if (!d)
        return Status::NotFound;
    // Returning affects this record alone. A hub with two children clears three flags when it
    // leaves but sets one when it comes back; each child needs its own call.
    d->present = present;
    if (!present) {
        // A device that leaves takes what hangs below it along.
        std::vector<std::u16string> pending{d->instanceId};
        // Works through the descendants level by level without recursion, and ends because parent
        // links have no cycles.
        while (!pending.empty()) {
            const std::u16string id = pending.back();
            pending.pop_back();
            for (auto& c : m_devices)
                if (namesEqual(c.parentId, id)) {
                    c.present = false;
                    pending.push_back(c.instanceId);
                }
        }
    }
    ++m_generation;
    return Status::Success;
}

Status Tree::update(std::u16string_view instanceId, const std::function<void(Device&)>& change)
{
    std::lock_guard<std::mutex> g(m_mutex);
    Device* d = find(instanceId);
    if (!d)
        return Status::NotFound;
    Device copy = *d;
    // Runs on a copy, so an exception thrown by the callback leaves the record as it was. The
    // mutex is held meanwhile, so the callback must not call back into this tree's locking
    // methods.
    change(copy);
    // Identity, parent and interfaces are put back whatever the callback did: children refer to
    // the id, and links are built from it.
    copy.instanceId = d->instanceId;
    copy.parentId = d->parentId;
    copy.interfaces = d->interfaces;
    *d = std::move(copy);
    ++m_generation;
    return Status::Success;
}

std::optional<Device> Tree::device(std::u16string_view instanceId) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    const Device* d = find(instanceId);
    if (!d)
        return std::nullopt;
    return *d;
}

bool Tree::exists(std::u16string_view instanceId) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return find(instanceId) != nullptr;
}

std::vector<Device> Tree::devices(bool presentOnly) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    std::vector<Device> r;
    for (auto& d : m_devices)
        if (!presentOnly || d.present)
            r.push_back(d);
    return r;
}

std::vector<std::u16string> Tree::children(std::u16string_view instanceId) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    std::vector<std::u16string> r;
    for (auto& d : m_devices)
        if (namesEqual(d.parentId, instanceId))
            r.push_back(d.instanceId);
    return r;
}

std::u16string Tree::makeSymbolicLink(std::u16string_view instanceId,
                                      std::u16string_view classGuid,
                                      std::u16string_view referenceString)
{
    std::u16string link = u"\\??\\";
    for (char16_t c : instanceId)
        link.push_back(c == u'\\' ? u'#' : c);
    link += u'#';
    link += classGuid;
    if (!referenceString.empty()) {
        link += u'\\';
        link += referenceString;
    }
    return link;
}

std::u16string Tree::userPath(std::u16string_view symbolicLink)
{
    if (symbolicLink.substr(0, 4) == u"\\??\\")
        return u"\\\\?\\" + std::u16string(symbolicLink.substr(4));
    return std::u16string(symbolicLink);
}

Status Tree::registerInterface(std::u16string_view instanceId, std::u16string_view classGuid,
                               std::u16string_view referenceString,
                               std::u16string* symbolicLink)
{
    if (!isGuidText(classGuid) || referenceString.find(u'\\') != std::u16string_view::npos)
        return Status::InvalidName;
    std::lock_guard<std::mutex> g(m_mutex);
    Device* d = find(instanceId);
    if (!d)
        return Status::NotFound;
    // Registering the same class and reference again returns the existing link, keeps its enabled
    // state and does not raise the generation.
    for (auto& i : d->interfaces)
        if (namesEqual(i.classGuid, classGuid) && namesEqual(i.referenceString, referenceString)) {
            if (symbolicLink)
                *symbolicLink = i.symbolicLink;
            return Status::Success;
        }
    Interface i;
    i.classGuid = std::u16string(classGuid);
    i.referenceString = std::u16string(referenceString);
    // Built from the stored id, not the argument, so the link carries the spelling the device was
    // added with.
    i.symbolicLink = makeSymbolicLink(d->instanceId, classGuid, referenceString);
    i.deviceId = d->instanceId;
    d->interfaces.push_back(i);
    if (symbolicLink)
        *symbolicLink = i.symbolicLink;
    ++m_generation;
    return Status::Success;
}

Status Tree::setInterfaceState(std::u16string_view symbolicLink, bool enable)
{
    std::lock_guard<std::mutex> g(m_mutex);
    for (auto& d : m_devices)
        for (auto& i : d.interfaces)
            if (namesEqual(i.symbolicLink, symbolicLink)) {
                // Stored even while the device is absent; the queries combine it with presence.
                i.enabled = enable;
                ++m_generation;
                return Status::Success;
            }
    return Status::NotFound;
}

std::optional<Interface> Tree::interface(std::u16string_view symbolicLink) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    for (auto& d : m_devices)
        for (auto& i : d.interfaces)
            if (namesEqual(i.symbolicLink, symbolicLink)) {
                Interface r = i;
                // Only the copy is changed. An enabled interface reads as disabled while its
                // device is away and as enabled again once it returns, with no new
                // setInterfaceState call.
                r.enabled = i.enabled && d.present;
                return r;
            }
    return std::nullopt;
}

std::vector<Interface> Tree::interfaces(std::u16string_view classGuid, bool enabledOnly) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    std::vector<Interface> r;
    for (auto& d : m_devices)
        for (auto& i : d.interfaces) {
            // An empty classGuid matches every class.
            if (!classGuid.empty() && !namesEqual(i.classGuid, classGuid))
                continue;
            Interface copy = i;
            copy.enabled = i.enabled && d.present;
            // Tests the combined state, so interfaces of absent devices are left out too.
            if (enabledOnly && !copy.enabled)
                continue;
            r.push_back(std::move(copy));
        }
    return r;
}

uint64_t Tree::generation() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_generation;
}

void Tree::reset()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_devices.clear();
    // Raised rather than set back to zero, so a reader holding an older number still notices the
    // reset.
    ++m_generation;
}

Tree& machine()
{
    // Built on first use, which the language makes thread-safe; callers share this one tree.
    static Tree t;
    return t;
}

std::u16string toMultiSz(const std::vector<std::u16string>& strings)
{
    std::u16string r;
    for (auto& s : strings) {
        r += s;
        r.push_back(u'\0');
    }
    // {"A", "BC"} becomes A, NUL, B, C, NUL, NUL. An empty list has no string to supply the first
    // NUL, so one is added here and the result is two NULs.
    if (strings.empty())
        r.push_back(u'\0');
    r.push_back(u'\0');
    return r;
}

std::vector<std::u16string> fromMultiSz(std::u16string_view multiSz)
{
    std::vector<std::u16string> r;
    size_t i = 0;
    while (i < multiSz.size()) {
        size_t j = multiSz.find(u'\0', i);
        if (j == std::u16string_view::npos)
            j = multiSz.size();  // a list without its final NULs still ends
        // An empty string is the end mark, so whatever follows it is not read; a list that must
        // survive the round trip can't contain empty strings.
        if (j == i)
            break;
        r.emplace_back(multiSz.substr(i, j - i));
        i = j + 1;
    }
    return r;
}

} // namespace plat::devtree
