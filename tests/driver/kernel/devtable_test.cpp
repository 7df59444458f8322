/*
 * Checks the bookkeeping around a device: the global slot table, the instance numbers given out
 * per product, the layout of the cable info record, and what a device context allocates and gives
 * back. Slots and instance numbers belong together, since a device's number is stored in
 * g_InstanceTable at the index of its slot. The table tests therefore initialise the table first
 * and reserve slots before they assign numbers. The device context tests compare pool block and
 * handle counts before and after a device's life, or make allocations fail and then use the device
 * anyway.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <kernel/standin.h>
#include <registry/store.h>

#include "test_device.h"

namespace {

class DeviceTableTest : public ::testing::Test {
protected:
    // Has to run before each test because the table is global: SixteenSlotsThenNone, for one, ends
    // with all 16 slots taken, and the next test expects to get slot 0 first.
    void SetUp() override { InitializeDeviceTable(); }
};

TEST_F(DeviceTableTest, SixteenSlotsThenNone)
{
    // Slots are handed out lowest first, so on a fresh table the i-th reservation returns i.
    for (LONG i = 0; i < MAX_DEVICES; ++i)
        EXPECT_EQ(ReserveDeviceSlot(), i);
    EXPECT_EQ(g_DeviceSlotTable.Count, 16u);
    EXPECT_EQ(ReserveDeviceSlot(), -1);  // the 17th device

    // With the other 15 slots taken, slot 3 is the only one a new reservation can return. Its
    // entry then holds the SLOT_RESERVED marker, as no device has been stored in it yet.
    ReleaseDeviceSlot(3);
    EXPECT_EQ(g_DeviceSlotTable.Count, 15u);
    EXPECT_EQ(ReserveDeviceSlot(), 3);
    EXPECT_EQ(g_DeviceSlotTable.Slots[3], SLOT_RESERVED);
}

// Units are added (under the semaphore, as AddDevice does) while others are
// removed (a removal gives the semaphore back before it frees its slot). No
// change of the table is lost: at the end every slot is free again and the
// count says so.
TEST_F(DeviceTableTest, ReservationsAndReleasesAtOnceLoseNoUpdate)
{
    // Each thread stops after 20000 rounds or at this deadline, whichever comes first, so a slow
    // machine does not hold up the test run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 20000 && std::chrono::steady_clock::now() < until; ++round) {
                // The semaphore covers the reservation only. The release further down runs without
                // it, so it can meet another thread's reservation, and the table itself must keep
                // both changes.
                KeWaitForSingleObject(&g_DeviceTableSemaphore, Executive, KernelMode, FALSE, NULL);
                const LONG slot = ReserveDeviceSlot();
                KeReleaseSemaphore(&g_DeviceTableSemaphore, 0, 1, FALSE);
                if (slot < 0) {
                    ++refused;
                    continue;
                }
                ReleaseDeviceSlot(ULONG(slot));
            }
        });
    for (auto& t : threads)
        t.join();
    // Four threads hold at most one slot each, 4 of 16, so a reservation can be refused only if
    // released slots were not really given back.
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(g_DeviceSlotTable.Count, 0u);
    for (ULONG i = 0; i < MAX_DEVICES; ++i)
        EXPECT_EQ(g_DeviceSlotTable.Slots[i], nullptr) << i;
    for (LONG i = 0; i < MAX_DEVICES; ++i)
        EXPECT_EQ(ReserveDeviceSlot(), i);
}

TEST_F(DeviceTableTest, InstanceNumbersAreTheLowestFreePerProduct)
{
    UsbMidiDevice* devs[4];
    for (ULONG slot = 0; slot < 4; ++slot) {
        devs[slot] = new UsbMidiDevice();
        // The index of the slot must equal the loop counter, because the context below is set up
        // for that slot and the instance number is later stored under it.
        ASSERT_EQ(ReserveDeviceSlot(), LONG(slot));
        InitializeDeviceContext(devs[slot], nullptr, nullptr, slot, nullptr);
        EXPECT_EQ(devs[slot]->InstanceNumber, ULONG(INSTANCE_NONE));
    }
    ASSERT_EQ(AssignInstanceNumber(devs[0], 0x1000), STATUS_SUCCESS);
    ASSERT_EQ(AssignInstanceNumber(devs[1], 0x1000), STATUS_SUCCESS);
    ASSERT_EQ(AssignInstanceNumber(devs[2], 0x2000), STATUS_SUCCESS);
    EXPECT_EQ(devs[0]->InstanceNumber, 0u);
    EXPECT_EQ(devs[1]->InstanceNumber, 1u);
    EXPECT_EQ(devs[2]->InstanceNumber, 0u);  // another product counts apart

    // Releasing the slot must also give up number 0 of product 0x1000. Slot 1 still holds number
    // 1, so the lowest free number for the next unit is 0 again.
    ReleaseDeviceSlot(0);  // the first unit is removed
    ASSERT_EQ(AssignInstanceNumber(devs[3], 0x1000), STATUS_SUCCESS);
    EXPECT_EQ(devs[3]->InstanceNumber, 0u);
    // The number is recorded under the device's slot, 3, next to its product; later assignments
    // compare against these entries.
    EXPECT_EQ(g_InstanceTable[3].ProductId, 0x1000);
    EXPECT_EQ(g_InstanceTable[3].InstanceNumber, 0u);
    for (auto* d : devs)
        delete d;
}

TEST_F(DeviceTableTest, OwnEntryDoesNotCountSoARestartKeepsItsNumber)
{
    // Every other slot holds a unit of the product; the device in slot 5
    // starts again with its own entry still holding 5.
    for (ULONG slot = 0; slot < MAX_DEVICES; ++slot) {
        g_InstanceTable[slot].ProductId = 0x1000;
        g_InstanceTable[slot].InstanceNumber = slot;
    }
    UsbMidiDevice* dev = new UsbMidiDevice();
    // The slot tells AssignInstanceNumber which entry is the device's own. With entry 5 left out,
    // the others hold 0 to 4 and 6 to 15, so the lowest free number is 5.
    dev->DeviceSlot = 5;
    dev->InstanceNumber = 5;
    EXPECT_EQ(AssignInstanceNumber(dev, 0x1000), STATUS_SUCCESS);
    EXPECT_EQ(dev->InstanceNumber, 5u);
    // All 16 numbers held by others: none left.
    g_InstanceTable[5].InstanceNumber = 4;
    // Entries 4 and 5 swap their numbers, so 0 to 15 are still all held. Slot 16 matches no index
    // of the table, so no entry is left out of the search and it finds nothing free.
    g_InstanceTable[4].InstanceNumber = 5;
    dev->DeviceSlot = 16;  // no entry of its own
    EXPECT_EQ(AssignInstanceNumber(dev, 0x1000), STATUS_INSUFFICIENT_RESOURCES);
    delete dev;
}

TEST(CableInfo, CountsAndPresentFlagsInOrder)
{
    CableInfo info{};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(CableInfoAddCable(&info, FALSE));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(CableInfoAddCable(&info, TRUE));
    info.Valid = 1;
    info.DeviceSlot = 2;

    // The record is checked as raw bytes, which pins its layout: slot at 0, valid flag at 2,
    // output count at 4 with 16 flags from 6, input count at 38 with 16 flags from 40. That makes
    // 6 + 32 + 2 + 32 = 72 bytes.
    UCHAR bytes[72];
    memcpy(bytes, &info, 72);
    // Puts a 16-bit value together with the low byte first, without going through the fields of
    // the structure.
    auto u16at = [&](int off) { return uint16_t(bytes[off] | bytes[off + 1] << 8); };
    EXPECT_EQ(u16at(0), 2);
    EXPECT_EQ(u16at(2), 1);
    EXPECT_EQ(u16at(4), 3);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(u16at(6 + 2 * i), i < 3 ? 1 : 0) << i;
    EXPECT_EQ(u16at(38), 2);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(u16at(40 + 2 * i), i < 2 ? 1 : 0) << i;
}

TEST(CableInfo, SixteenCablesPerDirectionAtMost)
{
    CableInfo info{};
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(CableInfoAddCable(&info, TRUE));
    // A 17th cable is refused and the count stays at 16; the output side is not touched.
    EXPECT_FALSE(CableInfoAddCable(&info, TRUE));
    EXPECT_EQ(info.InCount, 16);
    EXPECT_EQ(info.OutCount, 0);
}

TEST(DeviceContext, NothingLeaksAfterCreateAndFree)
{
    auto& store = plat::registry::machine();
    store.reset();
    store.createKey(kServiceKey, true);
    InitializeDeviceTable();
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, kServiceKey);
    ASSERT_EQ(CopyRegistryPath(&path), STATUS_SUCCESS);

    // The baseline is taken after CopyRegistryPath, so whatever the path holds is in both counts
    // and does not look like a leak. For the same reason FreeRegistryPath comes after the last
    // comparison.
    const long blocks = plat::kernel::poolBlocks(WIREKRNW_POOL_TAG);
    const int handles = plat::kernel::openHandleCount();
    {
        // Different cable counts tell the two arrays apart: three output cables give Parsers[0] to
        // [2], while two input cables give ThruBuffers[0] and [1] and leave [2] null.
        TestDevice dev({.slot = 1, .productId = 0x1000, .outCables = 3, .inCables = 2,
                        .productString = u"NORVANE TEST"});
        ASSERT_EQ(BlockPoolInit(&dev->UrbPool, URB_POOL_BLOCK_SIZE, URB_POOL_BLOCKS), 0);
        ASSERT_EQ(AssignInstanceNumber(dev.get(), 0x1000), STATUS_SUCCESS);
        LoadPatchRoute(dev.get());
        ASSERT_EQ(RegisterPortNames(dev.get()), STATUS_SUCCESS);
        ASSERT_EQ(SavePatchRoute(dev.get()), STATUS_SUCCESS);
        EXPECT_NE(dev->RawProductName, nullptr);
        EXPECT_NE(dev->PortNameGuidText[2].Buffer, nullptr);
        EXPECT_NE(dev->Parsers[2], nullptr);
        EXPECT_NE(dev->ThruBuffers[1], nullptr);
        EXPECT_EQ(dev->ThruBuffers[2], nullptr);
        EXPECT_GT(plat::kernel::poolBlocks(WIREKRNW_POOL_TAG), blocks);
    }
    // The device went out of scope just above, so everything it allocated must be back by now.
    EXPECT_EQ(plat::kernel::poolBlocks(WIREKRNW_POOL_TAG), blocks);
    EXPECT_EQ(plat::kernel::poolBlocks(plat::kernel::kRtlStringTag), 0);
    EXPECT_EQ(plat::kernel::openHandleCount(), handles);
    FreeRegistryPath();
}

TEST(DeviceContext, CableBuffersMissingWhenOutOfMemory)
{
    TestDevice dev({.outCables = 2, .inCables = 2});
    // A count of -1 makes the allocations with this tag keep failing until clearPoolFailures is
    // called, so neither kind of cable buffer can be had.
    plat::kernel::failPoolAllocations(-1, 0, WIREKRNW_POOL_TAG);
    AllocateCableBuffers(dev.get());
    plat::kernel::clearPoolFailures();
    EXPECT_EQ(dev->Parsers[0], nullptr);
    EXPECT_EQ(dev->ThruBuffers[0], nullptr);
    // Writing to a cable without a parser state is ignored, not a crash.
    ULONG accepted = 0;
    const UCHAR note[] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(WriteToCables(dev.get(), 0x0001, 3, note, &accepted), 0);
    EXPECT_TRUE(dev.drain().empty());
}

} // namespace
