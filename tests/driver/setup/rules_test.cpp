/*
 * Checks the rules that the setup decides by, without a simulated machine: the device table's
 * naming scheme, the matching of hardware IDs to its rows, the choice of driver generation by
 * Windows version, and the tests for acceptable names and paths. Most checks run a table of inputs
 * with their expected answers through one function. The device table is instead checked against
 * itself, by deriving the other columns from the hardware ID. A change to the table or to a rule
 * has to be matched by the expected values and totals here.
 */
#include "devicetable.h"
#include "install.h"
#include "common.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace drvsetup;

// Compares the text, not the pointers, and gives -1 for an unknown token, the same value that
// MatchHardwareIds gives for no match.
int rowOf(const char16_t* token)
{
    for (int r = 0; r < kDeviceModelCount; ++r)
        if (std::u16string(DeviceModelTable[r].token) == token)
            return r;
    return -1;
}

TEST(DeviceTable, RowsFollowTheNamingRules)
{
    // Sets drop duplicates, so their sizes equal the row count at the end only if no ID or token
    // occurs twice.
    std::set<std::u16string> ids, tokens;
    int flagged = 0, digitNamed = 0;
    for (const DeviceModel& m : DeviceModelTable) {
        ids.insert(m.hardwareId);
        tokens.insert(m.token);
        const std::u16string hw = m.hardwareId;
        // The fixed offsets below rest on this 13-character start, so a row without it ends the
        // test. "VID_0499&PID_1004&MI_03" has its product ID at 13, "&MI_" at 17 and the interface
        // at 21, which makes the token "0499_1004_03" and the INF "zvm1004_03.inf".
        ASSERT_EQ(0u, hw.find(u"VID_0499&PID_"));
        const std::u16string pid = hw.substr(13, 4);
        const std::u16string mi = hw.size() > 17 ? hw.substr(21, 2) : u"";
        EXPECT_TRUE(hw.size() == 17 || hw.substr(17, 4) == u"&MI_");
        std::u16string lower = pid;
        // Only A to F are changed, because the rest of a product ID is digits: 500F becomes 500f.
        for (auto& c : lower)
            if (c >= u'A' && c <= u'F')
                c = char16_t(c + 32);
        const std::u16string suffix = mi.empty() ? u"" : u"_" + mi;
        EXPECT_EQ(u"0499_" + lower + suffix, m.token);
        // Comparing as text works because the IDs have four characters each. Products 1060 to 1065
        // share the INF files of 105F but keep tokens of their own.
        const bool shared = pid >= u"1060" && pid <= u"1065";
        EXPECT_EQ(shared ? u"zvm105f.inf" : u"zvm" + lower + suffix + u".inf", std::u16string(m.wdmInf));
        // Not a rule for each row: some legacy INFs have other names, so the matches are counted
        // and only the total is fixed below.
        if (std::u16string(m.legacyInf) == (shared ? u"105F" : pid) + u".inf")
            ++digitNamed;
        flagged += m.legacyOnXp;
        // These are 2 + 16 = 18 product IDs, in line with the total of flagged rows expected
        // below.
        const bool xpLegacy = pid == u"1053" || pid == u"1054" || (pid >= u"5000" && pid <= u"500F");
        EXPECT_EQ(xpLegacy ? 1 : 0, m.legacyOnXp) << std::string(hw.begin(), hw.end());
    }
    EXPECT_EQ(size_t(kDeviceModelCount), ids.size());
    EXPECT_EQ(size_t(kDeviceModelCount), tokens.size());
    EXPECT_EQ(18, flagged);
    EXPECT_EQ(56, digitNamed);
    // Pins the two ends of the table, so that a row added before the first or after the last is
    // noticed.
    EXPECT_EQ(0, rowOf(u"0499_1000"));
    EXPECT_EQ(kDeviceModelCount - 1, rowOf(u"0499_7010"));
}

TEST(DeviceTable, HardwareIdMatching)
{
    struct Case {
        std::vector<std::u16string> ids;
        const char16_t* row; // token, or null for none
        // Index in ids of the entry that matched, not the table row.
        size_t id;
    };
    // A revision after the product ID is accepted, but one standing between product and interface
    // is not, so the first case matches at index 1. A product listed by interface does not match
    // without it, and IDs of other vendors or hubs are passed over.
    const Case cases[] = {
        {{u"USB\\VID_0499&PID_1004&REV_0100&MI_03", u"USB\\VID_0499&PID_1004&MI_03"}, u"0499_1004_03", 1},
        {{u"USB\\VID_0499&PID_1004&REV_0100", u"USB\\VID_0499&PID_1004"}, nullptr, 0},
        {{u"usb\\vid_0499&pid_1000&rev_0100"}, u"0499_1000", 0},
        {{u"USB\\VID_0499&PID_1053&MI_00"}, u"0499_1053_00", 0},
        {{u"USB\\VID_0499&PID_1053"}, nullptr, 0},
        {{u"USB\\VID_0499&PID_1062"}, u"0499_1062", 0},
        {{u"USB\\VID_0582&PID_1000"}, nullptr, 0},
        {{u"USB\\ROOT_HUB20", u"USB\\VID_0499&PID_500F"}, u"0499_500f", 1},
        {{}, nullptr, 0},
    };
    for (const Case& c : cases) {
        // The function changes its argument, and the table is const, so it gets a copy.
        auto ids = c.ids;
        // Lies outside each list, so a match that failed to set the index would show.
        size_t at = 99;
        const int row = MatchHardwareIds(ids, &at);
        if (!c.row) {
            EXPECT_EQ(-1, row);
            continue;
        }
        EXPECT_EQ(rowOf(c.row), row);
        EXPECT_EQ(c.id, at);
        for (const auto& id : ids) // upper-cased in place
            for (char16_t ch : id)
                EXPECT_FALSE(ch >= u'a' && ch <= u'z');
    }
}

// The flag matters on 5.1 alone; the other versions give the same answers for either value where
// both are listed.
TEST(GenerationRule, ByWindowsVersionAndTheXpFlag)
{
    const auto W = Generation::Wdm, O = Generation::Older;
    struct Case {
        DWORD major, minor;
        BYTE flag;
        Generation generation;
        int pass;
        // Says which INF updates the devices, which is separate from the generation: 5.2 has Wdm
        // files but false here.
        bool wdmInf;
        std::vector<std::u16string> versioned;
    };
    const Case table[] = {
        // Windows 2000: the older generation everywhere.
        {5, 0, 0, O, 1, false, {u"wirekrn.sys"}},
        {5, 0, 1, O, 1, false, {u"wirekrn.sys"}},
        // XP: the table's flag decides; WDM devices are updated in the second pass.
        {5, 1, 0, W, 2, true, {u"wirekrnw.sys", u"wirekrn.sys"}},
        {5, 1, 1, O, 1, false, {u"wirekrnw.sys", u"wirekrn.sys"}},
        // 5.2: WDM files, devices updated with the older generation's INF,
        // so both drivers are installed and compared.
        {5, 2, 0, W, 1, false, {u"wirekrnw.sys", u"wirekrn.sys"}},
        {5, 2, 1, W, 1, false, {u"wirekrnw.sys", u"wirekrn.sys"}},
        // Vista and later, the XP flag notwithstanding.
        {6, 0, 1, W, 1, true, {u"wirekrnw.sys"}},
        {6, 1, 0, W, 1, true, {u"wirekrnw.sys"}},
        {6, 1, 1, W, 1, true, {u"wirekrnw.sys"}},
        {10, 0, 1, W, 1, true, {u"wirekrnw.sys"}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " flag " << int(c.flag));
        const WindowsVersion v{c.major, c.minor};
        EXPECT_EQ(c.generation, GenerationFor(v, c.flag));
        EXPECT_EQ(c.pass, UpdateChoiceFor(v, c.flag).pass);
        EXPECT_EQ(c.wdmInf, UpdateChoiceFor(v, c.flag).wdmInf);
        // The returned pointers are turned into strings so that the text is compared. Order counts
        // as well: where there are two files, wirekrnw.sys comes first.
        std::vector<std::u16string> files;
        for (const WCHAR* f : VersionedDriverFiles(v))
            files.push_back(f);
        EXPECT_EQ(c.versioned, files);
    }
}

TEST(Names, OemInfNamesOnly)
{
    // A name needs "oem", at least one digit and ".inf" with nothing after it, in either case.
    // Eleven digits are already too many, and a path is refused even if it begins like a good
    // name.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"oem0.inf", true},
        {u"OEM12.INF", true},
        {u"oem.inf", false},
        {u"oem1.inf.bak", false},
        {u"..\\..\\System32\\drivers\\wirekrnw.sys", false},
        {u"oem1\\..\\x.inf", false},
        {u"zvm1000.inf", false},
        {u"oem12345678901.inf", false},
        {u"", false},
    };
    for (const auto& [name, ok] : cases)
        EXPECT_EQ(ok, IsOemInfName(name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
}

TEST(Names, SourceFoldersAndProductCodes)
{
    // A folder must start at a drive or a share. The comma is allowed, although the actions'
    // argument lists are separated by commas. Wildcards are refused, and so is a colon other than
    // the drive's.
    const std::pair<std::u16string, bool> folders[] = {
        {u"C:\\Pkg\\Dir", true},
        {u"C:\\A,B", true},
        {u"D:", true},
        {u"\\\\server\\share\\pkg", true},
        {u"Dir", false},
        {u"Pkg\\Dir", false},
        {u"C:\\Pkg\\*", false},
        {u"C:\\Pkg\\?.inf", false},
        {u"C:\\Pkg\\a:b", false},
        // The longest package file, zvm1004_03.inf, must fit after it within
        // MAX_PATH; 259 characters could not even be read back when stored.
        {u"C:\\" + std::u16string(241, u'a'), true},
        {u"C:\\" + std::u16string(242, u'a'), false},
        {u"C:\\" + std::u16string(256, u'a'), false},
        {u"", false},
    };
    // MAX_PATH is 260 with the end marker: 260 - 1 for the marker - 1 for the backslash - 14 for
    // "zvm1004_03.inf" leaves 244. "C:\" with 241 letters just fits, and with 242 it does not.
    EXPECT_EQ(244u, MaxSourceDirectoryChars());
    for (const auto& [dir, ok] : folders)
        EXPECT_EQ(ok, IsUsableSourceDirectory(dir)) << dir.size();
    // The whole string must have the form. The cases after this one each break one point: text
    // after the closing brace, no braces, a letter that is no hex digit, and a space in place of a
    // hyphen.
    EXPECT_TRUE(IsBracedGuid(u"{6F1D2C3B-8A4E-4C5D-9B7A-1E2F3A4B5C6D}"));
    EXPECT_FALSE(IsBracedGuid(u"{6F1D2C3B-8A4E-4C5D-9B7A-1E2F3A4B5C6D} & calc"));
    EXPECT_FALSE(IsBracedGuid(u"6F1D2C3B-8A4E-4C5D-9B7A-1E2F3A4B5C6D"));
    EXPECT_FALSE(IsBracedGuid(u"{6F1D2C3B-8A4E-4C5D-9B7A-1E2F3A4B5C6G}"));
    EXPECT_FALSE(IsBracedGuid(u"{6F1D2C3B 8A4E-4C5D-9B7A-1E2F3A4B5C6D}"));
}

} // namespace
