/*
 * Exercises the string class, the address-keyed cache of wide texts and the identifier class. A
 * string holds its text in one width at a time and converts itself when the other width is asked
 * for, so the order of the reads in these tests decides which width is checked next. Conversion
 * and identifier failures are injected through the simulated platform layer to show that the old
 * value survives.
 */
#include "sdk/fstring.h"
#include "sdk/fuid.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Corvale;

TEST(Strings, Utf16PortNameReadsAsTheSame8BitText)
{
    String s(u"2- Corvale VRX-QC-3");
    EXPECT_TRUE(s.isWide());
    EXPECT_STREQ(s.text8(), "2- Corvale VRX-QC-3");
    EXPECT_FALSE(s.isWide());
    // The prefix "2- " is 3 characters, "Corvale " 8 and "VRX-QC-3" 8, which makes 19; index 19 is
    // thus one past the text and reads as 0 below.
    EXPECT_EQ(s.length(), 19);
    EXPECT_EQ(s.lengthWord() & ConstString::kWideBit, 0u);
    EXPECT_EQ(std::u16string(s.text16()), u"2- Corvale VRX-QC-3");
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(s.getChar8(3), 'C'); // converts back
    EXPECT_EQ(s.getChar8(19), 0);
}

TEST(Strings, EmptyTextsGiveEmptyTextsNeverNull)
{
    ConstString empty;
    ASSERT_NE(empty.text16(), nullptr);
    EXPECT_EQ(empty.text16()[0], 0);
    // Comparing pointers shows that an empty text is the shared constant, not an allocation.
    EXPECT_EQ(empty.text16(), emptyString16());
    EXPECT_STREQ(empty.text8(), "");
    EXPECT_EQ(empty.getChar16(0), 0);

    String s;
    EXPECT_EQ(s.text16(), emptyString16());
    s.assign("");
    EXPECT_TRUE(s.toWideString());
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(s.text16()[0], 0);
    EXPECT_STREQ(s.text8(), "");
}

TEST(Strings, TheReservedBitSurvivesAssignmentsAndConversions)
{
    String s;
    s.setReservedBit(true);
    s.assign("Corvale");
    EXPECT_NE(s.lengthWord() & ConstString::kReservedBit, 0u);
    EXPECT_TRUE(s.toWideString());
    EXPECT_NE(s.lengthWord() & ConstString::kReservedBit, 0u);
    s.assign(u"VRX");
    EXPECT_TRUE(s.toMultiByte());
    EXPECT_NE(s.lengthWord() & ConstString::kReservedBit, 0u);
    // The length shares its word with the flag bits, so the mask is needed to read the 3 of "VRX".
    EXPECT_EQ(s.lengthWord() & ConstString::kLengthMask, 3u);
    s.resize(0, false);
    EXPECT_NE(s.lengthWord() & ConstString::kReservedBit, 0u);
}

TEST(Strings, AFailedConversionLeavesTheText)
{
    String s(u"Lodestar");
    plat::win32::failTextConversions(1);
    EXPECT_FALSE(s.toMultiByte());
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(std::u16string(s.text16()), u"Lodestar");
    // The injected failure covers one conversion, so the first text8() comes back empty and the
    // second, with the wide text still in place, succeeds.
    plat::win32::failTextConversions(1);
    EXPECT_STREQ(s.text8(), ""); // callers see an empty text
    EXPECT_TRUE(s.isWide());
    EXPECT_STREQ(s.text8(), "Lodestar");
}

TEST(StringCache, KeysByAddressAndKeepsOneCopy)
{
    static const char kName[] = "Corvale VRX-FD";
    // A separate array with equal characters has its own address, which is what the cache
    // compares.
    static const char kSame[] = "Corvale VRX-FD";
    const char16* a = StringCache::get(kName);
    const char16* b = StringCache::get(kName);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::u16string(a), u"Corvale VRX-FD");
    EXPECT_NE(StringCache::get(kSame), a); // another constant, another copy
    EXPECT_EQ(StringCache::get(nullptr), nullptr);
}

TEST(Fuid, GeneratesNewIdsAndKeepsTheOldOneOnFailure)
{
    FUID id(IHWRemote::iid);
    EXPECT_TRUE(id.equals(IHWRemote::iid));
    EXPECT_TRUE(kIHWRemoteIID == id);
    ASSERT_TRUE(id.generate());
    EXPECT_FALSE(id.equals(IHWRemote::iid));
    // A copy is taken first, since generate() works on the object itself.
    const FUID before = FUID(id.data());
    plat::win32::failGuidCreation(1);
    EXPECT_FALSE(id.generate());
    EXPECT_TRUE(id == before);
}
