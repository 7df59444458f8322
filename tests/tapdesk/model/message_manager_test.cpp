// The VRX-PD's System Exclusive messages, byte for byte.
#include "CMessageManagerWrapper.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uchar>;

// {key: value} with decimal keys.
QVariantMap M(std::initializer_list<std::pair<int, QVariant>> entries)
{
    // Keys become decimal text, so {3000, 36} is stored as "3000" -> 36. A key listed twice keeps
    // its last value, because insert() replaces.
    QVariantMap m;
    for (const auto& [k, v] : entries)
        m.insert(QString::number(k), v);
    return m;
}

// Wraps one bank's parameters in the mode -> bank -> parameter nesting the bank and note builders
// read: tree(0, 2, {3000: 36}) gives {"0": {"2": {"3000": 36}}}. Nothing is range-checked here, so
// the refused cases can use it to pass mode 2 or bank 8.
QVariantMap tree(int mode, int bank, const QVariantMap& bankMap)
{
    return M({{mode, M({{bank, bankMap}})}});
}

// fromHex() skips characters that are not hex digits, so the spaces between bytes in the tables
// are harmless; a mistyped character would be dropped the same way, not reported.
Bytes hex(const std::string& text)
{
    Bytes out;
    const QByteArray raw = QByteArray::fromHex(QByteArray::fromStdString(text));
    // char may be signed: the cast turns a negative char back into its byte, for instance -16 into
    // F0.
    for (char c : raw)
        out.push_back(uchar(c));
    return out;
}

// Comparing two strings from this function, instead of two vectors, makes a failed EXPECT_EQ print
// both messages as readable hex. Expected text goes through hex() and back through here, so its
// spacing and case do not matter.
std::string toHex(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())).toHex(' ').toUpper().toStdString();
}

// Sixteen consecutive notes under 3000 to 3015: normalBankMap(36) holds 36 to 51, sent as 24 to 33
// hex. The start must not exceed 112, or the last note leaves the range 0 to 127 and the build is
// refused.
QVariantMap normalBankMap(int firstNote)
{
    QVariantMap m;
    for (int i = 0; i < 16; ++i)
        m.insert(QString::number(3000 + i), firstNote + i);
    return m;
}

// A complete four-velocity bank: edit type 1, four line notes from base upwards and velocities 10
// to 25. With all 21 values present the map can be compared with what the parser returns for the
// same bank.
QVariantMap fourVeloBankMap(int base)
{
    QVariantMap m;
    m.insert("2300", 1);
    for (int k = 0; k < 4; ++k)
        m.insert(QString::number(2100 + k), base + k);
    for (int p = 0; p < 16; ++p)
        m.insert(QString::number(2000 + p), 10 + p);
    return m;
}

// After a successful build, bytes is cut to the size the builder reported. After a refusal it is
// the whole buffer, spare bytes included, so that a test can look for stray writes.
struct Built {
    bool ok;
    Bytes bytes;
};

// Goes through the generic buildMessage(). A negative capacity means the size messageSize() gives
// for the type; a value of 0 or more is passed as it is, which lets a row offer one byte too few.
Built build(int type, const QVariantMap& data, int capacity = -1)
{
    CMessageManagerWrapper mm;
    const int size0 = capacity >= 0 ? capacity : mm.messageSize(type);
    // The buffer is at least eight bytes longer than the capacity the builder is told. With 26
    // bytes offered, 34 are filled with AA, so a write past the limit shows up in the refused
    // cases instead of landing in foreign memory.
    Bytes buffer(size_t(qMax(size0, 1)) + 8, 0xAA);
    // In and out: the builder reads the room available here and leaves the number of bytes it
    // wrote.
    int size = size0;
    Built b;
    b.ok = mm.buildMessage(type, data, buffer.data(), &size);
    if (b.ok)
        b.bytes.assign(buffer.begin(), buffer.begin() + size);
    else
        b.bytes = buffer;
    return b;
}

// ---------------------------------------------------------------- sizes

TEST(PadMessageSizes, EveryType)
{
    CMessageManagerWrapper mm;
    // The larger sizes follow from the message layout: a normal bank is 10 leading bytes, 16 notes
    // and F7, which makes 27. All banks take 8 * 27 + 8 * 32 = 472, and the edit types of all
    // banks 8 * 13 = 104. Unknown types give 0. Types 13 and 14 have a size although
    // buildMessage() refuses to build them.
    const std::pair<int, int> table[] = {
        {-1, 0}, {0, 9}, {1, 9}, {2, 9}, {3, 0}, {4, 27}, {5, 32}, {6, 472}, {7, 13}, {8, 14},
        {9, 14}, {10, 13}, {11, 104}, {12, 14}, {13, 11}, {14, 9}, {15, 0}, {100, 0},
    };
    for (const auto& [type, size] : table)
        EXPECT_EQ(mm.messageSize(type), size) << "type " << type;
    EXPECT_EQ(mm.systemMessageSize(), 9);
}

// ---------------------------------------------------------------- builds

struct BuildCase {
    // Shown through SCOPED_TRACE when the row fails.
    const char* name;
    int type;
    // Nested by mode and bank for bank and note messages, a flat map of ids for the current state,
    // empty for the three system messages.
    QVariantMap data;
    std::string bytes;
};

// Compares whole messages, so a change to the header, the field order or the closing F7 fails
// here. Each row is built into exactly messageSize(type) bytes, which also shows that this size is
// sufficient.
TEST(PadMessageBuild, ExactBytes)
{
    // Only pads 0 and 5 have a note. The dump still carries sixteen, with 24 hex in the first
    // place, 28 hex in the sixth and 0 in the others.
    QVariantMap partial = M({{3000, 36}, {3005, 40}});
    QVariantMap fourVelo = M({{2300, 1}, {2100, 35}, {2101, 36}, {2102, 37}, {2103, 38}});
    // The velocity changes every four pads: 31, 63, 95, 127, or 1F, 3F, 5F, 7F. In the expected
    // dump each line note is followed by one velocity from each of these groups, so velocities
    // sent simply in pad order would fail.
    for (int p = 0; p < 16; ++p)
        fourVelo.insert(QString::number(2000 + p), 31 + 32 * (p / 4));
    QVariantMap editTypes;
    // Alternating 0 and 1 ties the value to its bank: bank 4 must end in 04 00 and bank 5 in 05
    // 01.
    for (int b = 0; b < 8; ++b)
        editTypes.insert(QString::number(b), M({{2300, b % 2}}));

    // Parameter ids turn into an index: 3005 is sent as pad 05 and 2013 as pad 0D. In mode 1 an
    // extra byte after the mode tells line note (00), velocity (01) and edit type (02) apart; a
    // normal note has no such byte. The state is sent in the order 1000, 1100, 3100, 2200, 4000,
    // which is not the sorted order of the map, so a builder cannot just walk the map.
    const BuildCase table[] = {
        {"start", 0, {}, "F0 43 10 3E 18 06 02 00 F7"},
        {"keep-alive", 1, {}, "F0 43 10 3E 18 06 02 01 F7"},
        {"closing", 2, {}, "F0 43 10 3E 18 06 02 02 F7"},
        {"normal bank", 4, tree(0, 2, normalBankMap(36)),
         "F0 43 10 3E 18 06 02 03 00 02 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 F7"},
        {"normal bank, absent notes are 0", 4, tree(0, 1, partial),
         "F0 43 10 3E 18 06 02 03 00 01 24 00 00 00 00 28 00 00 00 00 00 00 00 00 00 00 F7"},
        {"normal bank, notes as text", 4, tree(0, 0, M({{3001, QString("64")}})),
         "F0 43 10 3E 18 06 02 03 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F7"},
        {"four-velocity bank", 5, tree(1, 3, fourVelo),
         "F0 43 10 3E 18 06 02 03 01 03 01"
         " 23 1F 3F 5F 7F 24 1F 3F 5F 7F 25 1F 3F 5F 7F 26 1F 3F 5F 7F F7"},
        {"normal note", 7, tree(0, 2, M({{3005, 60}})), "F0 43 10 3E 18 06 02 04 00 02 05 3C F7"},
        {"normal note, last pad", 7, tree(0, 0, M({{3015, 1}})), "F0 43 10 3E 18 06 02 04 00 00 0F 01 F7"},
        {"normal note, first pad", 7, tree(0, 7, M({{3000, 127}})), "F0 43 10 3E 18 06 02 04 00 07 00 7F F7"},
        {"line note", 8, tree(1, 4, M({{2102, 50}})), "F0 43 10 3E 18 06 02 04 01 00 04 02 32 F7"},
        {"pad velocity", 9, tree(1, 4, M({{2013, 100}})), "F0 43 10 3E 18 06 02 04 01 01 04 0D 64 F7"},
        {"edit type", 10, tree(1, 5, M({{2300, 1}})), "F0 43 10 3E 18 06 02 04 01 02 05 01 F7"},
        {"edit type in all banks", 11, M({{1, editTypes}}),
         "F0 43 10 3E 18 06 02 04 01 02 00 00 F7 F0 43 10 3E 18 06 02 04 01 02 01 01 F7"
         " F0 43 10 3E 18 06 02 04 01 02 02 00 F7 F0 43 10 3E 18 06 02 04 01 02 03 01 F7"
         " F0 43 10 3E 18 06 02 04 01 02 04 00 F7 F0 43 10 3E 18 06 02 04 01 02 05 01 F7"
         " F0 43 10 3E 18 06 02 04 01 02 06 00 F7 F0 43 10 3E 18 06 02 04 01 02 07 01 F7"},
        {"current state", 12, M({{1000, 1}, {1100, 3}, {3100, 2}, {2200, 4}, {4000, 7}}),
         "F0 43 10 3E 18 06 02 05 01 03 02 04 07 F7"},
        {"current state, fixed normal bank", 12, M({{1000, 0}, {1100, 15}, {3100, 15}, {2200, 7}, {4000, 15}}),
         "F0 43 10 3E 18 06 02 05 00 0F 0F 07 0F F7"},
    };
    for (const BuildCase& c : table) {
        SCOPED_TRACE(c.name);
        const Built b = build(c.type, c.data);
        // A refused build returns the filled buffer and no message, so comparing bytes would make
        // no sense; the test ends at this row.
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(toHex(b.bytes), toHex(hex(c.bytes)));
    }
}

// The two bank builders are called directly with more room than they need. They must replace the
// 64 passed in by the true length.
TEST(PadMessageBuild, BankBuildersReportTheirSize)
{
    CMessageManagerWrapper mm;
    uchar buffer[64];
    int size = sizeof(buffer);
    ASSERT_TRUE(mm.buildNormalBank(tree(0, 0, normalBankMap(0)), buffer, &size));
    EXPECT_EQ(size, 27);
    // Has to be set again: the first call left 27 in size, too little for the 32 bytes of the next
    // message.
    size = sizeof(buffer);
    ASSERT_TRUE(mm.buildFourVeloBank(tree(1, 0, fourVeloBankMap(0)), buffer, &size));
    EXPECT_EQ(size, 32);
}

TEST(PadMessageBuild, AllBanksIsEveryNormalThenEveryFourVelocityBank)
{
    QVariantMap normal, fourVelo;
    for (int b = 0; b < 8; ++b) {
        // Each bank gets its own values, so a swapped or repeated bank changes the bytes. The
        // highest note is 70 + 15 = 85, within the 7-bit range.
        normal.insert(QString::number(b), normalBankMap(10 * b));
        fourVelo.insert(QString::number(b), fourVeloBankMap(35 + 4 * b));
    }
    // A mode the unit does not have is skipped.
    const QVariantMap all = M({{0, normal}, {1, fourVelo}, {2, normal}});
    const Built b = build(6, all);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.bytes.size(), 472u);

    // The expected bytes are joined from single-bank builds of types 4 and 5. This test therefore
    // checks order and completeness, while ExactBytes vouches for the content of a single bank.
    Bytes expected;
    for (int bank = 0; bank < 8; ++bank) {
        const Built one = build(4, tree(0, bank, normalBankMap(10 * bank)));
        expected.insert(expected.end(), one.bytes.begin(), one.bytes.end());
    }
    for (int bank = 0; bank < 8; ++bank) {
        const Built one = build(5, tree(1, bank, fourVeloBankMap(35 + 4 * bank)));
        expected.insert(expected.end(), one.bytes.begin(), one.bytes.end());
    }
    EXPECT_EQ(toHex(b.bytes), toHex(expected));

    // Only the banks present go out; the size says how many bytes.
    const Built some = build(6, M({{1, M({{2, fourVeloBankMap(0)}})}}));
    ASSERT_TRUE(some.ok);
    // 472 bytes were offered and one four-velocity bank was written, so the reported size drops to
    // 32.
    EXPECT_EQ(some.bytes.size(), 32u);
    // Mode and bank follow the seven header bytes and the command byte 03, at offsets 8 and 9.
    EXPECT_EQ(some.bytes[8], 1);
    EXPECT_EQ(some.bytes[9], 2);
}

// Requests differ from the other messages in their third byte, 30 instead of 10, and have builders
// of their own; the generic buildMessage() must refuse their types.
TEST(PadMessageBuild, RequestsAreBuiltOnlyByTheirOwnBuilders)
{
    CMessageManagerWrapper mm;
    uchar buffer[16];
    int size = 11;
    ASSERT_TRUE(mm.buildBankRequest(1, 6, buffer, &size));
    EXPECT_EQ(toHex(Bytes(buffer, buffer + size)), toHex(hex("F0 43 30 3E 18 06 02 00 01 06 F7")));
    size = 9;
    ASSERT_TRUE(mm.buildCurrentStateRequest(buffer, &size));
    EXPECT_EQ(toHex(Bytes(buffer, buffer + size)), toHex(hex("F0 43 30 3E 18 06 02 01 F7")));

    // The data looks plausible and the capacity is the type's own size, so it is the type that
    // gets these refused. Type 3 has no size at all.
    EXPECT_FALSE(build(13, M({{1, 6}})).ok);
    EXPECT_FALSE(build(14, {}).ok);
    EXPECT_FALSE(build(3, tree(0, 0, M({{3000, 1}}))).ok);

    // One byte less than each request needs: 10 for 11, then 8 for 9.
    size = 10;
    EXPECT_FALSE(mm.buildBankRequest(1, 6, buffer, &size));
    size = 8;
    EXPECT_FALSE(mm.buildCurrentStateRequest(buffer, &size));
    // Enough room again, so that the mode is what gets the next call refused. Modes are 0 and 1,
    // banks 0 to 7.
    size = 11;
    EXPECT_FALSE(mm.buildBankRequest(2, 0, buffer, &size));
    EXPECT_FALSE(mm.buildBankRequest(0, 8, buffer, &size));
    EXPECT_FALSE(mm.buildBankRequest(0, -1, buffer, &size));
}

// A build that must fail, either through its data or through too small a capacity.
struct RefusedCase {
    const char* name;
    int type;
    QVariantMap data;
    int capacity;   // -1: the message's own size
};

// Besides returning false, a refused build must leave the buffer untouched. A builder therefore
// cannot write values as it checks them: in the row with note 200 the bad value belongs to pad 7,
// after seven good positions.
TEST(PadMessageBuild, RefusedBuildsWriteNothing)
{
    QVariantMap sevenBanks, nineBanks, eightBanks;
    // One pass fills maps of seven, eight and nine banks, the counts just below, at and above the
    // eight a mode has.
    for (int b = 0; b < 9; ++b) {
        if (b < 7)
            sevenBanks.insert(QString::number(b), M({{2300, 1}}));
        if (b < 8)
            eightBanks.insert(QString::number(b), normalBankMap(0));
        nineBanks.insert(QString::number(b), normalBankMap(0));
    }
    // Eight good banks plus key 10. As text "10" sorts between "1" and "2", so the bad key turns
    // up in the middle of the map and not at its end.
    QVariantMap nineBanksByKey = eightBanks;
    nineBanksByKey.insert("10", normalBankMap(0));
    const QVariantMap state = M({{1000, 1}, {1100, 3}, {3100, 2}, {2200, 4}, {4000, 7}});
    // Five valid entries and one more: an extra entry is an error and is not ignored.
    QVariantMap stateSix = state;
    stateSix.insert("5000", 0);
    // Still five entries, but 4001 replaces 4000, so checking the count alone would let it
    // through.
    QVariantMap stateWrongKey = M({{1000, 1}, {1100, 3}, {3100, 2}, {2200, 4}, {4001, 7}});
    // Copies the valid state and replaces one value, so that value is the only reason for the
    // refusal.
    auto stateWith = [&](int id, int value) {
        QVariantMap s = state;
        s.insert(QString::number(id), value);
        return s;
    };

    // The first rows offer one byte too few; the rest have room and carry bad data. All banks
    // needs its full 472 bytes even when the data holds only the eight normal banks, which would
    // fill 216. State values have tighter limits than 127: mode 1, pad 15, normal bank 15,
    // four-velocity bank 7 and curve 15, and ExactBytes shows the upper limits being accepted.
    const RefusedCase table[] = {
        {"system message in 8 bytes", 0, {}, 8},
        {"keep-alive in 8 bytes", 1, {}, 8},
        {"normal bank in 26 bytes", 4, tree(0, 0, normalBankMap(0)), 26},
        {"four-velocity bank in 31 bytes", 5, tree(1, 0, fourVeloBankMap(0)), 31},
        {"all banks in 471 bytes", 6, M({{0, eightBanks}}), 471},
        {"normal note in 12 bytes", 7, tree(0, 0, M({{3000, 1}})), 12},
        {"line note in 13 bytes", 8, tree(1, 0, M({{2100, 1}})), 13},
        {"velocity in 13 bytes", 9, tree(1, 0, M({{2000, 1}})), 13},
        {"edit type in 12 bytes", 10, tree(1, 0, M({{2300, 1}})), 12},
        {"edit types in 103 bytes", 11, M({{1, eightBanks}}), 103},
        {"state in 13 bytes", 12, state, 13},
        {"note 128", 7, tree(0, 0, M({{3000, 128}})), -1},
        {"note -1", 7, tree(0, 0, M({{3000, -1}})), -1},
        {"note that is no number", 7, tree(0, 0, M({{3000, QString("x")}})), -1},
        {"bank dump note 200", 4, tree(0, 0, M({{3007, 200}})), -1},
        {"four-velocity dump velocity 128", 5, tree(1, 0, M({{2015, 128}})), -1},
        {"four-velocity dump line note 255", 5, tree(1, 0, M({{2103, 255}})), -1},
        {"velocity 128", 9, tree(1, 0, M({{2001, 128}})), -1},
        {"line note 300", 8, tree(1, 0, M({{2100, 300}})), -1},
        {"edit type 128", 10, tree(1, 0, M({{2300, 128}})), -1},
        {"mode 2", 7, tree(2, 0, M({{3000, 1}})), -1},
        {"bank 8", 7, tree(0, 8, M({{3000, 1}})), -1},
        {"bank dump of bank 8", 4, tree(0, 8, normalBankMap(0)), -1},
        {"pad 16", 7, tree(0, 0, M({{3016, 1}})), -1},
        {"line 4", 8, tree(1, 0, M({{2104, 1}})), -1},
        {"velocity pad 16", 9, tree(1, 0, M({{2016, 1}})), -1},
        {"empty data", 7, {}, -1},
        {"empty mode", 7, M({{0, QVariantMap()}}), -1},
        {"empty bank", 7, tree(0, 0, {}), -1},
        {"mode key not a number", 7, QVariantMap{{"a", M({{0, M({{3000, 1}})}})}}, -1},
        {"all banks of nothing", 6, {}, -1},
        {"all banks with 9 banks of a mode", 6, M({{0, nineBanks}}), -1},
        {"all banks with bank 10", 6, M({{0, nineBanksByKey}}), -1},
        {"all banks with a note of 128", 6, M({{0, M({{0, M({{3000, 128}})}})}}), -1},
        {"edit types of 7 banks", 11, M({{1, sevenBanks}}), -1},
        {"edit types of 9 banks", 11, M({{1, nineBanks}}), -1},
        {"state with a sixth entry", 12, stateSix, -1},
        {"state without the curve", 12, stateWrongKey, -1},
        {"state mode 2", 12, stateWith(1000, 2), -1},
        {"state pad 16", 12, stateWith(1100, 16), -1},
        {"state normal bank 16", 12, stateWith(3100, 16), -1},
        {"state four-velocity bank 8", 12, stateWith(2200, 8), -1},
        {"state curve 16", 12, stateWith(4000, 16), -1},
        {"state value 128", 12, stateWith(4000, 128), -1},
    };
    for (const RefusedCase& c : table) {
        SCOPED_TRACE(c.name);
        const Built b = build(c.type, c.data, c.capacity);
        EXPECT_FALSE(b.ok);
        // Runs over the offered capacity and the spare bytes behind it.
        for (uchar byte : b.bytes)
            ASSERT_EQ(byte, 0xAA) << "a refused build wrote into the buffer";
    }
}

// Each pointer is null in turn while the other is valid; the answer must be false, not a crash.
TEST(PadMessageBuild, NullBufferOrSize)
{
    CMessageManagerWrapper mm;
    uchar buffer[32];
    int size = 32;
    const QVariantMap data = tree(0, 0, M({{3000, 1}}));
    for (int type : {0, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
        EXPECT_FALSE(mm.buildMessage(type, data, nullptr, &size)) << type;
        EXPECT_FALSE(mm.buildMessage(type, data, buffer, nullptr)) << type;
    }
}

// ---------------------------------------------------------------- parsing

struct ParseCase {
    const char* name;
    std::string bytes;
    bool ok;
    // Type and map count only in rows with ok set; the refused rows hold 0 and an empty map as
    // filler.
    int type;
    QVariantMap map;
};

// Accepted messages must give the exact type and map, refused ones must leave both outputs as they
// were. The bytes of the accepted rows match what the builders produce for the same values.
TEST(PadMessageParse, UnitReplies)
{
    QVariantMap normal;
    for (int i = 0; i < 16; ++i)
        normal.insert(QString::number(3000 + i), 0x24 + i);
    QVariantMap fourVelo = M({{2300, 1}, {2100, 0x23}, {2101, 0x24}, {2102, 0x25}, {2103, 0x26}});
    for (int p = 0; p < 16; ++p)
        fourVelo.insert(QString::number(2000 + p), 0x1F + 0x20 * (p / 4));

    // Most refused rows differ from an accepted one in a single respect: one byte out of range,
    // one missing, or a wrong header. Line notes and edit types are refused although the editor
    // builds them itself, so the parser's set of types is smaller than the builder's. Data bytes
    // must stay below 80 hex, hence the rows with 80 and F0 inside.
    const ParseCase table[] = {
        {"start answer", "F0 43 10 3E 18 06 02 00 F7", true, 0, {}},
        {"keep-alive answer", "F0 43 10 3E 18 06 02 01 F7", true, 1, {}},
        {"closing answer", "F0 43 10 3E 18 06 02 02 F7", true, 2, {}},
        {"current state", "F0 43 10 3E 18 06 02 05 01 03 02 04 07 F7", true, 12,
         M({{1000, 1}, {1100, 3}, {3100, 2}, {2200, 4}, {4000, 7}})},
        {"current state with a fixed bank", "F0 43 10 3E 18 06 02 05 00 0F 0F 07 0F F7", true, 12,
         M({{1000, 0}, {1100, 15}, {3100, 15}, {2200, 7}, {4000, 15}})},
        {"normal bank dump", "F0 43 10 3E 18 06 02 03 00 02 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 F7",
         true, 4, tree(0, 2, normal)},
        {"four-velocity bank dump",
         "F0 43 10 3E 18 06 02 03 01 07 01 23 1F 3F 5F 7F 24 1F 3F 5F 7F 25 1F 3F 5F 7F 26 1F 3F 5F 7F F7", true, 5,
         tree(1, 7, fourVelo)},
        {"normal note", "F0 43 10 3E 18 06 02 04 00 02 05 3C F7", true, 7, tree(0, 2, M({{3005, 60}}))},
        {"pad velocity", "F0 43 10 3E 18 06 02 04 01 01 04 0D 64 F7", true, 9, tree(1, 4, M({{2013, 100}}))},

        {"keep-alive not ended by F7", "F0 43 10 3E 18 06 02 01 F6", false, 0, {}},
        {"a request", "F0 43 30 3E 18 06 02 01 F7", false, 0, {}},
        {"another product", "F0 43 10 3E 18 05 02 01 F7", false, 0, {}},
        {"header only", "F0 43 10 3E 18 06 02", false, 0, {}},
        {"unknown command", "F0 43 10 3E 18 06 02 06 F7", false, 0, {}},
        {"line note", "F0 43 10 3E 18 06 02 04 01 00 04 02 32 F7", false, 0, {}},
        {"edit type", "F0 43 10 3E 18 06 02 04 01 02 05 01 F7", false, 0, {}},
        {"bank dump of mode 2",
         "F0 43 10 3E 18 06 02 03 02 02 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 F7", false, 0, {}},
        {"bank dump of bank 8",
         "F0 43 10 3E 18 06 02 03 00 08 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 F7", false, 0, {}},
        {"four-velocity dump of bank 8",
         "F0 43 10 3E 18 06 02 03 01 08 01 23 1F 3F 5F 7F 24 1F 3F 5F 7F 25 1F 3F 5F 7F 26 1F 3F 5F 7F F7", false, 0,
         {}},
        {"short bank dump", "F0 43 10 3E 18 06 02 03 00 02 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 F7", false, 0,
         {}},
        {"note in bank 8", "F0 43 10 3E 18 06 02 04 00 08 05 3C F7", false, 0, {}},
        {"note of pad 16", "F0 43 10 3E 18 06 02 04 00 02 10 3C F7", false, 0, {}},
        {"note value 0x80", "F0 43 10 3E 18 06 02 04 00 02 05 80 F7", false, 0, {}},
        {"short note", "F0 43 10 3E 18 06 02 04 00 02 05 F7", false, 0, {}},
        {"velocity in bank 8", "F0 43 10 3E 18 06 02 04 01 01 08 0D 64 F7", false, 0, {}},
        {"velocity of pad 16", "F0 43 10 3E 18 06 02 04 01 01 04 10 64 F7", false, 0, {}},
        {"state mode 2", "F0 43 10 3E 18 06 02 05 02 03 02 04 07 F7", false, 0, {}},
        {"state pad 16", "F0 43 10 3E 18 06 02 05 01 10 02 04 07 F7", false, 0, {}},
        {"state normal bank 16", "F0 43 10 3E 18 06 02 05 01 03 10 04 07 F7", false, 0, {}},
        {"state four-velocity bank 8", "F0 43 10 3E 18 06 02 05 01 03 02 08 07 F7", false, 0, {}},
        {"state curve 16", "F0 43 10 3E 18 06 02 05 01 03 02 04 10 F7", false, 0, {}},
        {"short state", "F0 43 10 3E 18 06 02 05 01 03 02 04 F7", false, 0, {}},
        {"status byte inside", "F0 43 10 3E 18 06 02 05 01 03 02 F0 07 F7", false, 0, {}},
    };
    CMessageManagerWrapper mm;
    for (const ParseCase& c : table) {
        SCOPED_TRACE(c.name);
        const Bytes in = hex(c.bytes);
        // Marker values: -7 is no message type and 99 no parameter. A refused message must leave
        // both in place. An accepted one must replace the whole map, so a keep-alive answer, which
        // has no values, has to leave it empty.
        int type = -7;
        QVariantMap map = M({{99, 99}});
        const bool ok = mm.parseMessage(in.data(), int(in.size()), &type, &map);
        ASSERT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(map, c.map);
        } else {
            EXPECT_EQ(type, -7) << "a rejected message set the type";
            EXPECT_EQ(map, M({{99, 99}})) << "a rejected message changed the map";
        }
    }
}

TEST(PadMessageParse, NullArguments)
{
    CMessageManagerWrapper mm;
    // A valid message of 14 bytes, so each refusal below is caused by the one argument that is
    // null or zero.
    const Bytes in = hex("F0 43 10 3E 18 06 02 05 01 03 02 04 07 F7");
    int type = 0;
    QVariantMap map;
    EXPECT_FALSE(mm.parseMessage(nullptr, 14, &type, &map));
    EXPECT_FALSE(mm.parseMessage(in.data(), 0, &type, &map));
    EXPECT_FALSE(mm.parseMessage(in.data(), 14, nullptr, &map));
    EXPECT_FALSE(mm.parseMessage(in.data(), 14, &type, nullptr));
    // A keep-alive carries no values, so a null map is accepted here, while the state message
    // above needs one.
    const Bytes keep = hex("F0 43 10 3E 18 06 02 01 F7");
    EXPECT_TRUE(mm.parseMessage(keep.data(), 9, &type, nullptr));
    EXPECT_EQ(type, 1);
}

// Builds each message and parses it again; the result must equal the input map.
TEST(PadMessageParse, WhatIsBuiltParsesBack)
{
    // Only types the parser accepts are listed, and each bank is complete. A bank with just 3000
    // and 3005 would come back with all sixteen notes, the absent ones as 0, and would not compare
    // equal.
    const std::pair<int, QVariantMap> table[] = {
        {4, tree(0, 5, normalBankMap(20))},
        {5, tree(1, 6, fourVeloBankMap(40))},
        {7, tree(0, 3, M({{3009, 77}}))},
        {9, tree(1, 7, M({{2011, 5}}))},
        {12, M({{1000, 0}, {1100, 9}, {3100, 11}, {2200, 6}, {4000, 12}})},
    };
    CMessageManagerWrapper mm;
    for (const auto& [type, data] : table) {
        SCOPED_TRACE(type);
        const Built b = build(type, data);
        ASSERT_TRUE(b.ok);
        int parsedType = 0;
        QVariantMap parsed;
        ASSERT_TRUE(mm.parseMessage(b.bytes.data(), int(b.bytes.size()), &parsedType, &parsed));
        EXPECT_EQ(parsedType, type);
        EXPECT_EQ(parsed, data);
    }
}

// Only the seven header bytes are examined: no command and no closing F7 is needed. Six bytes are
// too few, and the 30 of a request in third place does not match.
TEST(PadMessageParse, IsPadMessage)
{
    const Bytes ok = hex("F0 43 10 3E 18 06 02");
    EXPECT_TRUE(CMessageManagerWrapper::isPadMessage(ok.data(), 7));
    EXPECT_FALSE(CMessageManagerWrapper::isPadMessage(ok.data(), 6));
    EXPECT_FALSE(CMessageManagerWrapper::isPadMessage(nullptr, 7));
    const Bytes request = hex("F0 43 30 3E 18 06 02");
    EXPECT_FALSE(CMessageManagerWrapper::isPadMessage(request.data(), 7));
}

} // namespace
