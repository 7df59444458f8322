// Kernel streaming from user mode: the property request a program sends to
// a filter it opened by its device interface path (DeviceIoControl with
// IOCTL_KS_PROPERTY: the KSPROPERTY as input, the value as output), and the
// interface category audio filters are listed under.
#pragma once

#include "wincom.h"
#include "wintypes.h"

typedef struct {
    GUID Set;
    ULONG Id;
    ULONG Flags;
} KSIDENTIFIER, KSPROPERTY, *PKSPROPERTY;
static_assert(sizeof(KSPROPERTY) == 24);

#define KSPROPERTY_TYPE_GET 0x00000001u
#define KSPROPERTY_TYPE_SET 0x00000002u

#define FILE_DEVICE_KS 0x0000002Fu
#define IOCTL_KS_PROPERTY ((FILE_DEVICE_KS << 16) | 3u)
static_assert(IOCTL_KS_PROPERTY == 0x2F0003u);

inline constexpr GUID KSCATEGORY_AUDIO = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
