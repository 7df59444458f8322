// The base message manager's dispatch of the three system messages.
#include "CMessageManager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a nine-byte message for each system type, so the tests can see which build method the
// base class called: 0, 1 or 2 lands in byte 7 of the buffer.
class NineByteManager : public CMessageManager {
public:
    bool parseMessage(const uchar*, int, int*, QVariantMap*) override { return false; }
    int systemMessageSize() override { return 9; }
    bool buildStartMessage(uchar* b, int* s) override { return build(0, b, s); }
    bool buildKeepAliveMessage(uchar* b, int* s) override { return build(1, b, s); }
    bool buildClosingMessage(uchar* b, int* s) override { return build(2, b, s); }

private:
    bool build(uchar command, uchar* buffer, int* size)
    {
        // The size goes both ways: room on entry, length written on success. With room for fewer
        // than nine bytes nothing is written.
        if (!buffer || !size || *size < 9)
            return false;
        const uchar bytes[9] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, command, 0xF7};
        std::memcpy(buffer, bytes, 9);
        *size = 9;
        return true;
    }
};

TEST(MessageManagerBase, SizeIsTheSystemSizeForSystemTypesOnly)
{
    NineByteManager mm;
    EXPECT_EQ(mm.messageSize(-1), 0);
    EXPECT_EQ(mm.messageSize(0), 9);
    EXPECT_EQ(mm.messageSize(1), 9);
    EXPECT_EQ(mm.messageSize(2), 9);
    EXPECT_EQ(mm.messageSize(3), 0);
}

TEST(MessageManagerBase, BuildDispatchesSystemTypesAndRefusesTheRest)
{
    NineByteManager mm;
    uchar buffer[16];
    for (int type = 0; type <= 2; ++type) {
        std::memset(buffer, 0xAA, sizeof(buffer));
        int size = 9;
        ASSERT_TRUE(mm.buildMessage(type, {}, buffer, &size));
        EXPECT_EQ(size, 9);
        EXPECT_EQ(buffer[7], type);
        // One byte short: the builder refuses, and the base must pass that false on.
        size = 8;
        EXPECT_FALSE(mm.buildMessage(type, {}, buffer, &size));
    }
    // There is room enough this time, so type 3 is refused for its type alone, and the 0xAA fill
    // shows that the buffer was not touched.
    std::memset(buffer, 0xAA, sizeof(buffer));
    int size = 16;
    EXPECT_FALSE(mm.buildMessage(3, {}, buffer, &size));
    for (uchar b : buffer)
        EXPECT_EQ(b, 0xAA);
}

} // namespace
