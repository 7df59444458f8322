// Routing persistence (PatchRoute in the registry) and port naming (a GUID
// per cable index, with the port's display name under the media categories).
#pragma once

#include <ntstrsafe.h>

#include "usbmidi.h"

#define PATCH_ROUTE_VALUE_FORMAT u"PatchRoute%04x%01x"
#define PORT_NAME_GUID_VALUE_FORMAT u"PortNameGuid_%d"
#define MEDIA_CATEGORIES_ROOT u"\\REGISTRY\\MACHINE\\SYSTEM\\CURRENTCONTROLSET\\CONTROL\\MEDIACATEGORIES\\"
#define UNKNOWN_PRODUCT_NAME u"Norvane USB-MIDI"

// {3B41E780-AB25-46D8-8095-C62AB032F4A1}; slot s, cable c add s * 16 + c to
// the first field.
extern const GUID PortNameGuidBase;

// Port i writes to cable i, cable i reaches port i, thru off. ThruRoute is
// left as it is.
VOID SetDefaultPatchRoute(PatchRoute* Route);
// "PatchRoute%04x%01x" with the product id and instance number.
VOID FormatPatchRouteValueName(USHORT ProductId, ULONG InstanceNumber, PWSTR Name, SIZE_T Chars);

// Loads the device's record from the service key's Parameters (defaults when
// there is no usable value) and makes it the saved copy.
VOID LoadPatchRoute(UsbMidiDevice* Device);
// Writes the current record; on success it becomes the saved copy. A failed
// write returns its status and leaves the saved copy as it was.
NTSTATUS SavePatchRoute(UsbMidiDevice* Device);
// Current record = saved copy.
VOID RevertPatchRoute(UsbMidiDevice* Device);
// Current record = the given one; nothing is saved.
VOID ReplacePatchRoute(UsbMidiDevice* Device, const PatchRoute* Route);

GUID PortNameGuid(ULONG Slot, ULONG Cable);
NTSTATUS RegisterPortNames(UsbMidiDevice* Device);
// Frees the GUID texts and the raw name and sets the GUIDs to GUID_NULL.
VOID FreePortNames(UsbMidiDevice* Device);
// New copy of the built-in name of the device's product, or of
// "Norvane USB-MIDI"; null when out of memory.
PWSTR GetProductName(UsbMidiDevice* Device);
PWSTR BuildMediaCategoriesPath(PCWSTR GuidText);
NTSTATUS WriteRegistryString(HANDLE Key, PCWSTR ValueName, PCWSTR Text);
// The name a port is listed under: "%s-%d", or "%d- %s-%d" for a further
// unit; a leading "NORVANE " in any case is written "Norvane ". New buffer.
PWSTR FormatPortDisplayName(PCWSTR RawName, ULONG InstanceNumber, ULONG Cable);
