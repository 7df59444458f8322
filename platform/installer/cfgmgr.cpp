/*
 * Answers configuration manager calls from the machine's device tree, walking it by device node
 * number. A call turns the number into an instance id, looks the device up, and turns an id it
 * found back into a number. The root has a fixed number and travels through the helpers as an
 * empty id, because it is handled here without a tree lookup. Most entry points first ask whether
 * a failure rule applies, so a rule can replace the real answer. Numbers, failure rules, the
 * re-enumeration count and the list of unplugged-and-waiting devices are shared with the Setup API
 * side through the detail functions.
 */
#include "cfgmgr32.h"
#include "installerprivate.h"

#include "devtree/devtree.h"
#include "registry/store.h"

#include <cstring>
#include <vector>

using plat::registry::namesEqual;
using namespace plat::setupapi::detail;

namespace {

// Callers may pass this id or read it back; inside, the root is the empty id instead, so the two
// must be translated at the edges.
const char16_t kRootId[] = u"HTREE\\ROOT\\0";

// Present devices that hang below `parent` (empty: the root), in tree order.
std::vector<std::u16string> presentChildren(std::u16string_view parent)
{
    std::vector<std::u16string> out;
    for (const auto& d : plat::devtree::machine().devices(true))
        if (namesEqual(d.parentId, parent))
            out.push_back(d.instanceId);
    return out;
}

// The present device behind a node; the root gives an empty id.
bool presentNode(DEVINST dn, std::u16string* id)
{
    // The root counts as present without a lookup. Callers must therefore test for an empty id
    // before they use it to query the tree.
    if (dn == kRootDevInst) {
        id->clear();
        return true;
    }
    auto inst = instanceOf(dn);
    if (!inst)
        return false;
    auto d = plat::devtree::machine().device(*inst);
    if (!d || !d->present)
        return false;
    *id = d->instanceId;
    return true;
}

// Consumes one use of a matching rule. A rule whose error is 0 is used up too, but reads as
// CR_SUCCESS, so the caller carries on normally.
CONFIGRET injected(const char* fn)
{
    DWORD e = 0;
    return takeFailure(fn, &e) ? CONFIGRET(e) : CR_SUCCESS;
}

// The start of a step through the tree: the answer cleared, a failure rule,
// the present node (an empty id for the root).
CONFIGRET startStep(const char* fn, PDEVINST out, DEVINST dn, std::u16string* id)
{
    if (!out)
        return CR_INVALID_POINTER;
    *out = 0;
    if (CONFIGRET cr = injected(fn))
        return cr;
    return presentNode(dn, id) ? CR_SUCCESS : CR_INVALID_DEVNODE;
}

// Lengths here are in bytes and include the NUL: "HTREE" needs (5 + 1) * 2 = 12. A null buffer is
// a size query, answered with CR_BUFFER_SMALL and the needed size in *length.
CONFIGRET copyText(const std::u16string& text, PVOID buffer, PULONG length)
{
    const ULONG need = ULONG((text.size() + 1) * sizeof(WCHAR));
    if (!buffer || *length < need) {
        *length = need;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, text.c_str(), need);
    *length = need;
    return CR_SUCCESS;
}

} // namespace

CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags)
{
    if (!devInst)
        return CR_INVALID_POINTER;
    *devInst = 0;
    if (CONFIGRET cr = injected("CM_Locate_DevNodeW"))
        return cr;
    if (!deviceId || !*deviceId || namesEqual(deviceId, kRootId)) {
        *devInst = kRootDevInst;
        return CR_SUCCESS;
    }
    auto d = plat::devtree::machine().device(deviceId);
    // A device that is in the tree but not present is found only with the phantom flag; the other
    // calls that go through presentNode will still refuse its number.
    if (!d || (!d->present && !(flags & CM_LOCATE_DEVNODE_PHANTOM)))
        return CR_NO_SUCH_DEVNODE;
    *devInst = devInstOf(d->instanceId);
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG)
{
    std::u16string id;
    if (CONFIGRET cr = startStep("CM_Get_Child", child, devInst, &id))
        return cr;
    const auto kids = presentChildren(id);
    if (kids.empty())
        return CR_NO_SUCH_DEVNODE;
    *child = devInstOf(kids.front());
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Sibling(PDEVINST sibling, DEVINST devInst, ULONG)
{
    std::u16string id;
    if (CONFIGRET cr = startStep("CM_Get_Sibling", sibling, devInst, &id))
        return cr;
    if (id.empty())
        return CR_NO_SUCH_DEVNODE;
    // Siblings are found by listing the parent's present children again and taking the one after
    // this node. With children A, B, C, B gives C, while C is never tested by the loop and ends in
    // CR_NO_SUCH_DEVNODE.
    const auto d = plat::devtree::machine().device(id);
    const auto kids = presentChildren(d->parentId);
    for (size_t i = 0; i + 1 < kids.size(); ++i)
        if (namesEqual(kids[i], id)) {
            *sibling = devInstOf(kids[i + 1]);
            return CR_SUCCESS;
        }
    return CR_NO_SUCH_DEVNODE;
}

CONFIGRET WINAPI CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG)
{
    std::u16string id;
    if (CONFIGRET cr = startStep("CM_Get_Parent", parent, devInst, &id))
        return cr;
    if (id.empty())
        return CR_NO_SUCH_DEVNODE;
    // An empty parent id means the device hangs directly below the root, which has no instance id
    // to number.
    const auto d = plat::devtree::machine().device(id);
    *parent = d->parentId.empty() ? kRootDevInst : devInstOf(d->parentId);
    return CR_SUCCESS;
}

// Presence is not checked, so a number handed out earlier still gives its id after the device has
// gone. The length is in characters with the NUL, unlike the byte length of the registry property
// call.
CONFIGRET WINAPI CM_Get_Device_IDW(DEVINST devInst, LPWSTR buffer, ULONG length, ULONG)
{
    if (!buffer)
        return CR_INVALID_POINTER;
    std::u16string id;
    if (devInst == kRootDevInst)
        id = kRootId;
    else if (auto inst = instanceOf(devInst))
        id = *inst;
    else
        return CR_INVALID_DEVNODE;
    if (length < id.size() + 1)
        return CR_BUFFER_SMALL;
    std::memcpy(buffer, id.c_str(), (id.size() + 1) * sizeof(WCHAR));
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_DevNode_Registry_PropertyW(DEVINST devInst, ULONG property, PULONG regType, PVOID buffer,
                                                   PULONG length, ULONG)
{
    if (!length)
        return CR_INVALID_POINTER;
    if (CONFIGRET cr = injected("CM_Get_DevNode_Registry_PropertyW"))
        return cr;
    std::u16string id;
    if (!presentNode(devInst, &id))
        return CR_INVALID_DEVNODE;
    plat::devtree::Device d;
    // The root gets a made-up device with just an id and an enumerator, so its other supported
    // properties come out as CR_NO_SUCH_VALUE.
    if (id.empty()) {
        d.instanceId = kRootId;
        d.enumerator = u"HTREE";
    } else {
        d = *plat::devtree::machine().device(id);
    }
    std::u16string text;
    DWORD type = REG_SZ;
    switch (property) {
    case CM_DRP_ENUMERATOR_NAME: text = d.enumerator; break;
    case CM_DRP_SERVICE: text = d.service; break;
    case CM_DRP_DRIVER: text = d.driverKey; break;
    case CM_DRP_CLASSGUID: text = d.classGuid; break;
    case CM_DRP_DEVICEDESC: text = d.description; break;
    case CM_DRP_FRIENDLYNAME: text = d.friendlyName; break;
    case CM_DRP_LOCATION_INFORMATION: text = d.location; break;
    case CM_DRP_HARDWAREID:
    case CM_DRP_COMPATIBLEIDS: {
        const auto& ids = property == CM_DRP_HARDWAREID ? d.hardwareIds : d.compatibleIds;
        if (ids.empty())
            return CR_NO_SUCH_VALUE;
        text = plat::devtree::toMultiSz(ids);
        text.pop_back(); // copyText adds the last NUL
        type = REG_MULTI_SZ;
        break;
    }
    default:
        return CR_INVALID_PROPERTY;
    }
    if (text.empty())
        return CR_NO_SUCH_VALUE;
    // The type is stored before the copy, so a size query that ends in CR_BUFFER_SMALL still
    // learns it.
    if (regType)
        *regType = type;
    return copyText(text, buffer, length);
}

CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST devInst, ULONG)
{
    if (CONFIGRET cr = injected("CM_Reenumerate_DevNode"))
        return cr;
    std::u16string id;
    if (!presentNode(devInst, &id))
        return CR_INVALID_DEVNODE;
    // The root is counted under its written id but passed on as an empty one, which makes
    // reportAttachedBelow consider the whole tree.
    countReenumeration(id.empty() ? kRootId : id);
    reportAttachedBelow(id);
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST devInst, ULONG)
{
    if (!status || !problemNumber)
        return CR_INVALID_POINTER;
    *status = *problemNumber = 0;
    if (CONFIGRET cr = injected("CM_Get_DevNode_Status"))
        return cr;
    if (devInst == kRootDevInst) {
        *status = DN_DRIVER_LOADED | DN_STARTED;
        return CR_SUCCESS;
    }
    auto inst = instanceOf(devInst);
    if (!inst)
        return CR_INVALID_DEVNODE;
    auto d = plat::devtree::machine().device(*inst);
    if (!d || !d->present)
        return CR_NO_SUCH_DEVINST;
    // A problem hides the service: a device with both shows only DN_HAS_PROBLEM. A device with
    // neither keeps status 0, meaning present but without a driver.
    if (d->problem) {
        *status = DN_HAS_PROBLEM;
        *problemNumber = d->problem;
    } else if (!d->service.empty()) {
        *status = DN_DRIVER_LOADED | DN_STARTED;
    }
    return CR_SUCCESS;
}
