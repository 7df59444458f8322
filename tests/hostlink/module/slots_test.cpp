// The factory as a host calls it: by slot number, with the slots and record
// layouts written down here from the host's side, not taken from the
// headers the library is built from. A slot moved in the library's
// declarations shows here as a wrong answer.
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using sim::host::SimHost;

namespace {

// Results.
constexpr int32_t kOk = 0;
constexpr int32_t kInvalidArgument = int32_t(0x80070057);
constexpr int32_t kNoInterface = int32_t(0x80004002);

// Factory slots.
enum FactorySlot {
    kQueryInterface = 0,
    kAddRef = 1,
    kRelease = 2,
    kGetFactoryInfo = 3,
    kCountClasses = 4,
    kGetClassInfo = 5,
    kCreateInstance = 6,
    kGetClassInfo2 = 7,
    kGetClassInfoUnicode = 8,
    kSetHostContext = 9,
};

// Record sizes and where the texts sit in them.
constexpr size_t kFactoryInfoSize = 452;   // vendor[64], url[256], email[128], flags
constexpr size_t kClassInfoSize = 116;     // cid[16], cardinality, category[32], name[64]
constexpr size_t kClassInfo2Size = 440;
constexpr size_t kClassInfoWSize = 696;
constexpr size_t kCategoryOffset = 20;
constexpr size_t kNameOffset = 52;

template <typename Fn>
Fn slot(void* object, int index)
{
    void** table = *static_cast<void***>(object);
    Fn fn;
    std::memcpy(&fn, &table[index], sizeof fn);
    return fn;
}

class FactorySlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.load(HOSTLINK_PATH));
        using GetFactory = void* (*)();
        auto get = reinterpret_cast<GetFactory>(
            reinterpret_cast<void (*)()>(GetProcAddress(host.module(), "GetPluginFactory")));
        ASSERT_NE(get, nullptr);
        factory = get();
        ASSERT_NE(factory, nullptr);
    }
    void TearDown() override
    {
        if (factory)
            slot<uint32_t (*)(void*)>(factory, kRelease)(factory);
    }

    SimHost host;
    void* factory = nullptr;
};

TEST_F(FactorySlots, EachSlotAnswersAsTheHostExpects)
{
    // 1 and 2: reference counting, each answering the new count.
    const uint32_t up = slot<uint32_t (*)(void*)>(factory, kAddRef)(factory);
    EXPECT_EQ(slot<uint32_t (*)(void*)>(factory, kRelease)(factory), up - 1);

    // 0: an unknown interface ID is refused with a null out.
    const char unknown[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    void* out = &out;
    EXPECT_EQ((slot<int32_t (*)(void*, const char*, void**)>(factory, kQueryInterface)(factory, unknown, &out)),
              kNoInterface);
    EXPECT_EQ(out, nullptr);

    // 3: the factory record.
    char info[kFactoryInfoSize];
    std::memset(info, 0x55, sizeof info);
    EXPECT_EQ((slot<int32_t (*)(void*, void*)>(factory, kGetFactoryInfo)(factory, info)), kOk);
    EXPECT_STREQ(info, "Norvane Corporation");

    // 4: nine classes.
    EXPECT_EQ((slot<int32_t (*)(void*)>(factory, kCountClasses)(factory)), 9);

    // 5, 7, 8: the first class in each record form; an index past the end.
    struct Form {
        int index;
        size_t size;
    };
    for (const Form& f : {Form{kGetClassInfo, kClassInfoSize}, Form{kGetClassInfo2, kClassInfo2Size}}) {
        std::vector<char> record(f.size, 0x55);
        auto get = slot<int32_t (*)(void*, int32_t, void*)>(factory, f.index);
        EXPECT_EQ(get(factory, 0, record.data()), kOk) << f.index;
        EXPECT_STREQ(record.data() + kCategoryOffset, "Service") << f.index;
        EXPECT_STREQ(record.data() + kNameOffset, "Corvale VRX Extension") << f.index;
        EXPECT_EQ(get(factory, 9, record.data()), kInvalidArgument) << f.index;
    }
    std::vector<char> wide(kClassInfoWSize, 0x55);
    auto getW = slot<int32_t (*)(void*, int32_t, void*)>(factory, kGetClassInfoUnicode);
    EXPECT_EQ(getW(factory, 0, wide.data()), kOk);
    EXPECT_EQ(getW(factory, 0, nullptr), kInvalidArgument);
    EXPECT_EQ(getW(factory, 9, wide.data()), kInvalidArgument);

    // 6: a class ID the library does not have makes nothing.
    void* made = &made;
    EXPECT_NE((slot<int32_t (*)(void*, const char*, const char*, void**)>(factory, kCreateInstance)(
                  factory, unknown, unknown, &made)),
              kOk);
    EXPECT_EQ(made, nullptr);

    // 9: the host context is taken and kept by nothing.
    EXPECT_EQ((slot<int32_t (*)(void*, void*)>(factory, kSetHostContext)(factory, nullptr)), kOk);
}

} // namespace
