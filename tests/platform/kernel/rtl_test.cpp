/*
 * Checks the counted-string, GUID text and bounded wide-string routines against literal results,
 * mostly at their edges: byte against character counts, truncation, malformed text and failed
 * allocation. The GUID test also watches the pool block count for the string tag, so that
 * conversion and release must balance. The printf cases go through a small variadic helper that
 * formats into a fixed buffer and returns a string to compare.
 */
#include <gtest/gtest.h>

#include <ntstrsafe.h>

#include <kernel/standin.h>

namespace {

TEST(UnicodeString, InitCompareAndCopy)
{
    UNICODE_STRING a, b;
    // Length and MaximumLength count bytes: seven UTF-16 units give 14, and the terminator raises
    // the maximum to 16.
    RtlInitUnicodeString(&a, u"Norvane");
    EXPECT_EQ(a.Length, 14);
    EXPECT_EQ(a.MaximumLength, 16);
    RtlInitUnicodeString(&b, u"NORVANE");
    EXPECT_TRUE(RtlEqualUnicodeString(&a, &b, TRUE));
    EXPECT_FALSE(RtlEqualUnicodeString(&a, &b, FALSE));
    // With case kept, the first difference is 'o' (0x6F) against 'O' (0x4F), so the lower-case
    // string sorts higher.
    EXPECT_GT(RtlCompareUnicodeString(&a, &b, FALSE), 0);
    UNICODE_STRING c = RTL_CONSTANT_STRING(u"Norv");
    EXPECT_EQ(c.Length, 8);
    EXPECT_LT(RtlCompareUnicodeString(&c, &a, TRUE), 0);

    WCHAR buffer[5];
    UNICODE_STRING d{0, sizeof(buffer), buffer};
    // The destination holds 10 bytes, so the 14-byte source is cut to five units with no room for
    // a terminator. The check below therefore builds its string from an explicit count.
    RtlCopyUnicodeString(&d, &a);
    EXPECT_EQ(d.Length, 10);
    EXPECT_EQ(std::u16string(buffer, 5), u"Norva");
    UNICODE_STRING none;
    RtlInitUnicodeString(&none, nullptr);
    EXPECT_EQ(none.Length, 0);
    // The result is the number of equal leading bytes, not an ordering: "ab" matches and the third
    // byte differs.
    EXPECT_EQ(RtlCompareMemory("abcd", "abxd", 4), 2u);
}

TEST(Guid, TextRoundTrip)
{
    const GUID g = {0x3B41E7A1, 0xAB25, 0x46D8, {0x80, 0x95, 0xC6, 0x2A, 0xB0, 0x32, 0xF4, 0xA1}};
    UNICODE_STRING text;
    // The conversion allocates the buffer from the pool, so the caller must release it with
    // RtlFreeUnicodeString. The text is 38 units, hence 76 bytes.
    ASSERT_EQ(RtlStringFromGUID(g, &text), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(text.Buffer), u"{3B41E7A1-AB25-46D8-8095-C62AB032F4A1}");
    EXPECT_EQ(text.Length, 76);
    EXPECT_EQ(plat::kernel::poolBlocks(plat::kernel::kRtlStringTag), 1);
    GUID back{};
    EXPECT_EQ(RtlGUIDFromString(&text, &back), STATUS_SUCCESS);
    EXPECT_TRUE(IsEqualGUID(g, back));
    RtlFreeUnicodeString(&text);
    EXPECT_EQ(text.Buffer, nullptr);
    EXPECT_EQ(plat::kernel::poolBlocks(plat::kernel::kRtlStringTag), 0);

    UNICODE_STRING lower;
    RtlInitUnicodeString(&lower, u"{3b41e7a1-ab25-46d8-8095-c62ab032f4a1}");
    EXPECT_EQ(RtlGUIDFromString(&lower, &back), STATUS_SUCCESS);
    EXPECT_TRUE(IsEqualGUID(g, back));
    // The three rejects lack the braces, hold a non-hex digit, and have '+' where the first hyphen
    // belongs.
    for (auto bad : {u"3B41E7A1-AB25-46D8-8095-C62AB032F4A1", u"{3B41E7A1-AB25-46D8-8095-C62AB032F4AZ}",
                     u"{3B41E7A1+AB25-46D8-8095-C62AB032F4A1}"}) {
        UNICODE_STRING s;
        RtlInitUnicodeString(&s, bad);
        EXPECT_EQ(RtlGUIDFromString(&s, &back), STATUS_INVALID_PARAMETER);
    }

    // Armed directly before the call, so that the allocation of the text buffer is the one that
    // fails.
    plat::kernel::failPoolAllocations(1, 0, plat::kernel::kRtlStringTag);
    EXPECT_EQ(RtlStringFromGUID(g, &text), STATUS_NO_MEMORY);
}

// The 128 units include the terminator. A result that does not fit fails the status check in here,
// but the cut text is still returned and compared.
std::u16string format(PCWSTR fmt, ...)
{
    WCHAR buf[128];
    va_list ap;
    va_start(ap, fmt);
    EXPECT_EQ(RtlStringCchVPrintfW(buf, 128, fmt, ap), STATUS_SUCCESS);
    va_end(ap);
    return buf;
}

TEST(SafeStrings, PrintfFormatsAsWindowsDoes)
{
    UNICODE_STRING us = RTL_CONSTANT_STRING(u"counted");
    // The 4 in %04x is a minimum width: 0x1000 already fills it and the next digit follows
    // directly, giving 10001.
    EXPECT_EQ(format(u"PatchRoute%04x%01x", 0x1000u, 1u), u"PatchRoute10001");
    EXPECT_EQ(format(u"%04x|%01x|%X", 0xABu, 10u, 0xBEEFu), u"00ab|a|BEEF");
    EXPECT_EQ(format(u"%s-%d", u"ABC", 3), u"ABC-3");
    EXPECT_EQ(format(u"%d- %s-%d", 2, u"ABC", 16), u"2- ABC-16");
    EXPECT_EQ(format(u"ZVM_WDM%04x%x", 0x1000u, 15u), u"ZVM_WDM1000f");
    // The sign counts towards the zero-padded width, so -42 in five columns is -0042.
    EXPECT_EQ(format(u"[%5d|%-5d|%05d]", 42, 42, -42), u"[   42|42   |-0042]");
    EXPECT_EQ(format(u"%ld %lu %u", -5, 0xFFFFFFFFu, 7u), u"-5 4294967295 7");
    EXPECT_EQ(format(u"%I64x %lld", 0x123456789ull, -1ll), u"123456789 -1");
    EXPECT_EQ(format(u"%hs %S %ls %ws", "narrow", "wide?", u"x", u"y"), u"narrow wide? x y");
    // %wZ takes a pointer to a UNICODE_STRING and goes by its Length, and the precision in %.2s
    // caps the characters taken.
    EXPECT_EQ(format(u"%wZ|%c|%%|%.2s", &us, u'q', u"abc"), u"counted|q|%|ab");
    EXPECT_EQ(format(u"%s", static_cast<PCWSTR>(nullptr)), u"(null)");
}

TEST(SafeStrings, TruncationIsReportedAndTerminated)
{
    WCHAR buf[6];
    // Six units leave five for text: "ABCDEF-1" needs nine with its terminator, so "ABCDE"
    // remains.
    EXPECT_EQ(RtlStringCchPrintfW(buf, 6, u"%s-%d", u"ABCDEF", 1), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::u16string(buf), u"ABCDE");
    // The Cb variant takes bytes: 12 bytes are six units, an exact fit for five digits and the
    // terminator.
    EXPECT_EQ(RtlStringCbPrintfW(buf, sizeof(buf), u"%d", 12345), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(buf), u"12345");
    EXPECT_EQ(RtlStringCchPrintfW(buf, 0, u"x"), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlStringCchCopyW(buf, 6, u"toolong"), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::u16string(buf), u"toolo");
    EXPECT_EQ(RtlStringCbCopyW(buf, sizeof(buf), u"ok"), STATUS_SUCCESS);

    // Starts at a value no check expects, so a call that leaves n alone is noticed.
    size_t n = 99;
    EXPECT_EQ(RtlStringCchLengthW(u"abc", 10, &n), STATUS_SUCCESS);
    EXPECT_EQ(n, 3u);
    const WCHAR unterminated[3] = {u'a', u'b', u'c'};
    // No terminator lies within the three units allowed, so the call fails and also sets n to
    // zero.
    EXPECT_EQ(RtlStringCchLengthW(unterminated, 3, &n), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(n, 0u);
    // Eight bytes just cover three letters and the terminator; the reported 6 leaves the
    // terminator out.
    EXPECT_EQ(RtlStringCbLengthW(u"abc", 8, &n), STATUS_SUCCESS);
    EXPECT_EQ(n, 6u);
}

} // namespace
