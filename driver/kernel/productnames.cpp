/*
 * Finds a display name for a device by looking up the product id of its USB descriptor in a fixed
 * table, and returns it as a freshly allocated copy. A device without a descriptor, or with an id
 * that is not listed, gets the general unknown-product name by the same path, so the caller treats
 * the result alike in either case.
 */
#include "routing.h"

namespace {

struct ProductName {
    USHORT ProductId;
    PCWSTR Name;
};

// Built-in names for devices that report no product string.
const ProductName kProductNames[] = {
    {0x1000, u"Norvane UM-1"},      {0x1001, u"Norvane UM-2"},      {0x1002, u"Norvane UM-4"},
    {0x1003, u"Norvane UM-8"},      {0x1004, u"Norvane MK-25"},     {0x1005, u"Norvane MK-49"},
    {0x1006, u"Norvane MK-61"},     {0x1007, u"Norvane MK-88"},     {0x1008, u"Norvane SX-10"},
    {0x1009, u"Norvane SX-20"},     {0x100A, u"Norvane DX-1"},      {0x100E, u"Norvane PR-5"},
    {0x100F, u"Norvane PR-7"},      {0x1010, u"Norvane TG-100"},    {0x1011, u"Norvane TG-300"},
    {0x1012, u"Norvane MI-2X2"},    {0x1013, u"Norvane MI-4X4"},    {0x1014, u"Norvane AD-8"},
    {0x1015, u"Norvane CL-1"},      {0x1016, u"Norvane CL-2"},      {0x1017, u"Norvane KB-37"},
    {0x1018, u"Norvane KB-49"},     {0x1019, u"Norvane PC-16"},     {0x101A, u"Norvane WX-3"},
    {0x101B, u"Norvane EZ-1"},      {0x101C, u"Norvane RM-8"},
};
static_assert(sizeof(kProductNames) / sizeof(kProductNames[0]) == 26);

// Returns NULL when the length check or the allocation fails. The copy belongs to the caller.
PWSTR CopyString(PCWSTR Text)
{
    size_t n = 0;
    if (!NT_SUCCESS(RtlStringCchLengthW(Text, NTSTRSAFE_MAX_CCH, &n)))
        return NULL;
    // n leaves out the terminator, so a name of 12 characters asks for 13 * 2 = 26 bytes.
    PWSTR copy = static_cast<PWSTR>(AllocTagged(1, (n + 1) * sizeof(WCHAR)));
    if (copy)
        RtlCopyMemory(copy, Text, n * sizeof(WCHAR));
    return copy;
}

} // namespace

PWSTR GetProductName(UsbMidiDevice* Device)
{
    PCWSTR name = UNKNOWN_PRODUCT_NAME;
    // Without a descriptor there is no id to compare, so the default name stands. It also stands
    // for gaps in the table such as 0x100C.
    if (Device->DeviceDescriptor) {
        for (const ProductName& row : kProductNames) {
            if (row.ProductId == Device->DeviceDescriptor->idProduct) {
                name = row.Name;
                break;
            }
        }
    }
    return CopyString(name);
}
