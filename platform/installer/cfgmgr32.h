// The configuration manager: the tree of device nodes (the devices that are
// present, below the root node), their status and re-enumeration. Read from
// the machine's device tree.
#pragma once

#include <windows.h>

typedef DWORD DEVINST;
typedef DEVINST* PDEVINST;
typedef DWORD CONFIGRET;
typedef WCHAR* DEVINSTID_W;
typedef ULONG* PULONG;

#define CR_SUCCESS 0x00000000u
#define CR_INVALID_POINTER 0x00000003u
#define CR_INVALID_FLAG 0x00000004u
#define CR_INVALID_DEVNODE 0x00000005u
#define CR_INVALID_DEVINST CR_INVALID_DEVNODE
#define CR_NO_SUCH_DEVNODE 0x0000000Du
#define CR_NO_SUCH_DEVINST CR_NO_SUCH_DEVNODE
#define CR_FAILURE 0x00000013u
#define CR_BUFFER_SMALL 0x0000001Au
#define CR_NO_SUCH_VALUE 0x00000025u
#define CR_INVALID_PROPERTY 0x00000035u

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000u
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001u
#define CM_REENUMERATE_NORMAL 0x00000000u
#define CM_REENUMERATE_SYNCHRONOUS 0x00000001u

// Registry properties of a device node: the Setup API's numbers plus one.
#define CM_DRP_DEVICEDESC 0x00000001u
#define CM_DRP_HARDWAREID 0x00000002u
#define CM_DRP_COMPATIBLEIDS 0x00000003u
#define CM_DRP_SERVICE 0x00000005u
#define CM_DRP_CLASSGUID 0x00000009u
#define CM_DRP_DRIVER 0x0000000Au
#define CM_DRP_FRIENDLYNAME 0x0000000Du
#define CM_DRP_LOCATION_INFORMATION 0x0000000Eu
#define CM_DRP_ENUMERATOR_NAME 0x00000017u

#define DN_DRIVER_LOADED 0x00000002u
#define DN_STARTED 0x00000008u
#define DN_HAS_PROBLEM 0x00000400u

// A null id locates the root node.
CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags);
CONFIGRET WINAPI CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG flags);
CONFIGRET WINAPI CM_Get_Sibling(PDEVINST sibling, DEVINST devInst, ULONG flags);
CONFIGRET WINAPI CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags);
CONFIGRET WINAPI CM_Get_Device_IDW(DEVINST devInst, LPWSTR buffer, ULONG length, ULONG flags);
CONFIGRET WINAPI CM_Get_DevNode_Registry_PropertyW(DEVINST devInst, ULONG property, PULONG regType,
                                                   PVOID buffer, PULONG length, ULONG flags);
// The bus reports again what is plugged in below the node: a device removed
// while present comes back as a new node without a driver.
CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags);
// CR_NO_SUCH_DEVINST for a device that is not present.
CONFIGRET WINAPI CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST devInst, ULONG flags);
