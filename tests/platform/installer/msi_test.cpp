/*
 * Tests the installer session calls: how property lengths are reported, how messages and their
 * records are kept, and what closed or unknown handles return. Each test opens its own session and
 * closes it at the end.
 */
#include "msi.h"

#include <gtest/gtest.h>

namespace {

TEST(Msi, PropertySizeRulesCountTheTerminator)
{
    const MSIHANDLE s = plat::msi::openSession({{u"ProductCode", u"{ABC}"}});
    WCHAR empty[1] = {u'?'};
    DWORD len = 0;
    // With no room at all the call reports the length without the terminator: "{ABC}" is 5.
    EXPECT_EQ(UINT(ERROR_MORE_DATA), MsiGetPropertyW(s, u"ProductCode", empty, &len));
    EXPECT_EQ(5u, len);
    WCHAR buf[6];
    // Five characters hold four and the terminator, so the value is cut to "{ABC" and the call
    // still reports more data.
    len = 5;
    EXPECT_EQ(UINT(ERROR_MORE_DATA), MsiGetPropertyW(s, u"ProductCode", buf, &len));
    EXPECT_EQ(std::u16string(u"{ABC"), buf);
    // The buffer size to pass is the reported length plus one.
    len = 6;
    ASSERT_EQ(UINT(ERROR_SUCCESS), MsiGetPropertyW(s, u"ProductCode", buf, &len));
    EXPECT_EQ(std::u16string(u"{ABC}"), buf);
    EXPECT_EQ(5u, len);
    // A missing property is empty.
    len = 6;
    ASSERT_EQ(UINT(ERROR_SUCCESS), MsiGetPropertyW(s, u"INFINSTALL", buf, &len));
    EXPECT_EQ(0u, len);
    EXPECT_EQ(UINT(ERROR_SUCCESS), MsiSetPropertyW(s, u"INFINSTALL", u"1"));
    len = 6;
    ASSERT_EQ(UINT(ERROR_SUCCESS), MsiGetPropertyW(s, u"INFINSTALL", buf, &len));
    EXPECT_EQ(std::u16string(u"1"), buf);
    plat::msi::failGetProperty(s, 1);
    len = 6;
    EXPECT_EQ(UINT(ERROR_INVALID_HANDLE), MsiGetPropertyW(s, u"INFINSTALL", buf, &len));
    EXPECT_EQ(UINT(ERROR_SUCCESS), MsiCloseHandle(s));
    EXPECT_EQ(UINT(ERROR_INVALID_HANDLE), MsiGetPropertyW(s, u"INFINSTALL", buf, &len));
}

TEST(Msi, MessagesAreRecordedWithTheirRecordFields)
{
    // Taken as a baseline, so handles left open elsewhere in the process do not disturb the final
    // comparison.
    const int before = plat::msi::openHandleCount();
    const MSIHANDLE s = plat::msi::openSession({});
    // The callback's result becomes the return value of MsiProcessMessage: 1 for errors, 0 for
    // other types.
    plat::msi::setMessageAnswer(s, [](const plat::msi::Message& m) { return m.type == INSTALLMESSAGE_ERROR ? 1 : 0; });
    const MSIHANDLE r = MsiCreateRecord(1);
    ASSERT_NE(0u, r);
    EXPECT_EQ(1u, MsiRecordGetFieldCount(r));
    EXPECT_EQ(UINT(ERROR_SUCCESS), MsiRecordSetInteger(r, 1, 25003));
    // The record was created with one field, so index 2 is out of range.
    EXPECT_EQ(UINT(ERROR_INVALID_PARAMETER), MsiRecordSetInteger(r, 2, 1));
    EXPECT_EQ(25003, MsiRecordGetInteger(r, 1));
    EXPECT_EQ(1, MsiProcessMessage(s, INSTALLMESSAGE_ERROR, r));
    EXPECT_EQ(0, MsiProcessMessage(s, INSTALLMESSAGE_USER, r));
    // An unknown record handle gives -1 and records nothing, which is why only two messages are
    // counted below.
    EXPECT_EQ(-1, MsiProcessMessage(s, INSTALLMESSAGE_USER, 9999));
    const auto messages = plat::msi::sessionMessages(s);
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(DWORD(INSTALLMESSAGE_ERROR), messages[0].type);
    ASSERT_EQ(1u, messages[0].fields.size());
    EXPECT_EQ(25003, messages[0].fields[0].integer);
    EXPECT_EQ(DWORD(INSTALLMESSAGE_USER), messages[1].type);
    MsiCloseHandle(r);
    MsiCloseHandle(s);
    EXPECT_EQ(before, plat::msi::openHandleCount());
}

} // namespace
