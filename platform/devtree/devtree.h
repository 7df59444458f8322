// The machine's device tree: the devices Plug and Play knows (present or
// not), how they hang together, which driver serves them and the device
// interfaces they registered. The kernel side fills it (the bus reports a
// device, a driver registers an interface); Setup API and the configuration
// manager read it. It holds no registry data itself: a device's driver key
// names its key under HKLM\SYSTEM\CurrentControlSet\Control\Class.
//
// Instance ids and class GUID texts compare case-insensitively, as Plug and
// Play does; they keep the case they were given.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::devtree {

enum class Status {
    Success,
    NotFound,      // no such device, parent or interface
    Exists,        // a device with that instance id is already in the tree
    InvalidName,   // empty instance id, a class GUID that is no "{...}" text
};

// A device interface: a class GUID (text form "{xxxxxxxx-xxxx-...}"), the
// reference string the driver gave (may be empty) and the symbolic link the
// tree built for it, in the kernel's form "\??\USB#VID_...#{guid}\ref".
struct Interface {
    std::u16string classGuid;
    std::u16string referenceString;
    std::u16string symbolicLink;
    bool enabled = false;
    std::u16string deviceId;  // instance id of the device that owns it
};

struct Device {
    std::u16string instanceId;               // e.g. USB\VID_0499&PID_1000\5&1234&0&1
    std::u16string parentId;                 // empty: a child of the root
    std::u16string enumerator;               // "USB", "ROOT", "SW", ...
    std::vector<std::u16string> hardwareIds; // most specific first
    std::vector<std::u16string> compatibleIds;
    std::u16string classGuid;                // setup class, "{...}" text; may be empty
    std::u16string service;                  // function driver's service name
    std::u16string driverKey;                // "{class guid}\0000" below Control\Class
    std::u16string description;              // DeviceDesc
    std::u16string friendlyName;
    std::u16string location;                 // LocationInformation
    bool present = true;
    uint32_t problem = 0;                    // CM_PROB_* number, 0: none
    std::vector<Interface> interfaces;       // filled by registerInterface
};

class Tree {
public:
    Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Adds a device. Its enumerator, when empty, is the instance id's first
    // component. A parent that is not in the tree is NotFound.
    Status addDevice(const Device& device);
    // Removes the device, its children and their interfaces (an uninstall).
    Status removeDevice(std::u16string_view instanceId);
    // Marks the device (and, when it goes away, its children) present or not;
    // interfaces of a device that is not present read as disabled.
    Status setPresent(std::u16string_view instanceId, bool present);
    // Changes a device's record in place; the instance id, parent and
    // interfaces stay as they are.
    Status update(std::u16string_view instanceId, const std::function<void(Device&)>& change);

    std::optional<Device> device(std::u16string_view instanceId) const;
    bool exists(std::u16string_view instanceId) const;
    // All devices in the order they were added (presentOnly: those present).
    std::vector<Device> devices(bool presentOnly = false) const;
    // Instance ids of the direct children, in the order they were added.
    std::vector<std::u16string> children(std::u16string_view instanceId) const;

    // Registers an interface of the class for the device (as
    // IoRegisterDeviceInterface does: the same class and reference string
    // give the same link again). Starts disabled.
    Status registerInterface(std::u16string_view instanceId, std::u16string_view classGuid,
                             std::u16string_view referenceString,
                             std::u16string* symbolicLink);
    Status setInterfaceState(std::u16string_view symbolicLink, bool enable);
    std::optional<Interface> interface(std::u16string_view symbolicLink) const;
    // Interfaces of a class (empty: every class) in registration order;
    // enabledOnly skips disabled ones and those of absent devices.
    std::vector<Interface> interfaces(std::u16string_view classGuid = {},
                                      bool enabledOnly = false) const;

    // Counts every change, so a reader can tell the tree moved.
    uint64_t generation() const;

    // Empties the tree (tests).
    void reset();

    // The link that registerInterface builds.
    static std::u16string makeSymbolicLink(std::u16string_view instanceId,
                                           std::u16string_view classGuid,
                                           std::u16string_view referenceString);
    // "\??\x" -> "\\?\x", the form CreateFile takes; other text unchanged.
    static std::u16string userPath(std::u16string_view symbolicLink);

private:
    Device* find(std::u16string_view id);
    const Device* find(std::u16string_view id) const;
    void removeLocked(std::u16string_view id);
    bool linkExists(std::u16string_view link) const;

    mutable std::mutex m_mutex;
    std::vector<Device> m_devices;
    uint64_t m_generation = 0;
};

// The one device tree of this machine.
Tree& machine();

// REG_MULTI_SZ text (UTF-16 strings each ended by a NUL, then one more NUL)
// to a list and back. A list that is empty gives two NULs.
std::u16string toMultiSz(const std::vector<std::u16string>& strings);
std::vector<std::u16string> fromMultiSz(std::u16string_view multiSz);

} // namespace plat::devtree
