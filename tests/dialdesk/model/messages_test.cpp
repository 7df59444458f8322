// The VRX-QC's messages as the editor builds and parses them, byte for byte.
#include "CMessageManagerWrapper.h"
#include "quickcontrol.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <vector>

namespace {

using Bytes = std::vector<uchar>;

QString k(int n) { return QString::number(n); }

// Builds the shape that buildMessage takes and parseMessage gives back: the knob number as key,
// over a map of its five settings. Knob 3's channel is outer key 3, inner key 1203.
QVariantMap knobMap(int knob, int cc, int channel, int max, int min, int led)
{
    QVariantMap settings{{k(1100 + knob), cc}, {k(1200 + knob), channel}, {k(1300 + knob), max},
                         {k(1400 + knob), min}, {k(1500 + knob), led}};
    return QVariantMap{{k(knob), settings}};
}

Bytes build(CMessageManagerWrapper& m, int type, const QVariantMap& data = {}, bool* ok = nullptr)
{
    uchar buffer[64];
    // A byte the builder leaves out shows up as 0xEE in the comparisons, where a zero could pass
    // unseen.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    // Goes in as the room in the buffer and comes back as the message's length.
    int size = sizeof buffer;
    const bool built = m.buildMessage(type, data, buffer, &size);
    if (ok)
        *ok = built;
    return built ? Bytes(buffer, buffer + size) : Bytes();
}

} // namespace

TEST(QcMessages, SizesPerType)
{
    CMessageManagerWrapper m;
    // A knob record is 7 bytes of header, command, knob number, five settings and F7: 15. Types 4
    // and 6 have no size.
    const int expected[] = {9, 9, 9, 15, 0, 10, 0};
    for (int type = 0; type < 7; ++type)
        EXPECT_EQ(m.messageSize(type), expected[type]) << "type " << type;
    EXPECT_EQ(m.messageSize(-1), 0);
    EXPECT_EQ(m.systemMessageSize(), 9);
}

TEST(QcMessages, BuildsTheSystemMessagesTheFactoryRecordAndTheDataRequest)
{
    CMessageManagerWrapper m;
    // The three differ only in the command, the eighth byte.
    EXPECT_EQ(build(m, 0), (Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x00, 0xF7}));
    EXPECT_EQ(build(m, 1), (Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01, 0xF7}));
    EXPECT_EQ(build(m, 2), (Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x02, 0xF7}));
    // Knob 0 after the factory preset.
    EXPECT_EQ(build(m, 3, knobMap(0, 74, 0, 127, 0, 0)),
              (Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x00, 0x4A, 0x00, 0x7F, 0x00, 0x00, 0xF7}));
    // Order on the wire is CC number 93 = 0x5D, channel 15 = 0x0F, maximum 100 = 0x64, then
    // minimum and LED type, both 3.
    EXPECT_EQ(build(m, 3, knobMap(7, 93, 15, 100, 3, 3)),
              (Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x07, 0x5D, 0x0F, 0x64, 0x03, 0x03, 0xF7}));

    uchar request[10];
    int size = 10;
    ASSERT_TRUE(m.buildDataRequest(request, &size));
    // Unlike the messages above, the request has 0x30 as its third byte and 0x7F where a record
    // has its knob number.
    EXPECT_EQ(Bytes(request, request + size), (Bytes{0xF0, 0x43, 0x30, 0x3E, 0x18, 0x05, 0x02, 0x00, 0x7F, 0xF7}));
    // One byte short of the ten needed.
    size = 9;
    EXPECT_FALSE(m.buildDataRequest(request, &size));
}

TEST(QcMessages, ABuildThatCannotBeSoundFailsAndWritesNothing)
{
    CMessageManagerWrapper m;
    // Apart from the empty map, each case has one fault in an otherwise full record; the one with
    // key x carries valid settings, so that the key alone is wrong.
    struct Case {
        const char* what;
        QVariantMap data;
    } cases[] = {
        {"empty map", {}},
        {"value above 127", knobMap(1, 200, 0, 127, 0, 0)},
        {"value below 0", knobMap(1, 10, -1, 127, 0, 0)},
        {"knob outside 0-7", knobMap(8, 10, 0, 127, 0, 0)},
        {"knob not a number", QVariantMap{{"x", knobMap(1, 10, 0, 127, 0, 0).first()}}},
    };
    for (const Case& c : cases) {
        bool ok = true;
        EXPECT_TRUE(build(m, 3, c.data, &ok).empty()) << c.what;
        EXPECT_FALSE(ok) << c.what;
    }
    // A missing setting reads 0.
    QVariantMap partial{{k(2), QVariantMap{{k(1102), 10}}}};
    EXPECT_EQ(build(m, 3, partial),
              (Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x02, 0x0A, 0x00, 0x00, 0x00, 0x00, 0xF7}));
    // Too small a buffer; no type of its own.
    uchar small[14];
    // One less than the 15 bytes of a record.
    int size = 14;
    EXPECT_FALSE(m.buildKnobMessage(knobMap(0, 1, 0, 127, 0, 0), small, &size));
    bool ok = true;
    // Type 5 has a size, yet buildMessage makes no message of it; type 4, the knob value, is only
    // parsed.
    build(m, 5, {}, &ok);
    EXPECT_FALSE(ok);
    build(m, 4, {}, &ok);
    EXPECT_FALSE(ok);
}

TEST(QcMessages, ParsesWhatTheUnitSends)
{
    CMessageManagerWrapper m;
    // The type and data columns are compared for accepted messages only; in refused cases they are
    // not checked.
    struct Case {
        const char* what;
        Bytes bytes;
        bool accepted;
        int type;
        QVariantMap data;
    } cases[] = {
        {"start", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x00, 0xF7}, true, 0, {}},
        {"keep-alive", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01, 0xF7}, true, 1, {}},
        {"closing", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x02, 0xF7}, true, 2, {}},
        {"knob record", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x03, 0x07, 0x01, 0x7F, 0x00, 0x02, 0xF7},
         true, 3, knobMap(3, 7, 1, 127, 0, 2)},
        {"16-byte record, the byte before F7 ignored",
         {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x03, 0x07, 0x01, 0x7F, 0x00, 0x02, 0x55, 0xF7}, true, 3,
         knobMap(3, 7, 1, 127, 0, 2)},
        {"knob value, 11 bytes", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x04, 0x05, 0x40, 0xF7}, true, 4,
         QVariantMap{{k(1005), 64}}},
        {"knob value, 10 bytes", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x04, 0x05, 0xF7}, false, 0, {}},
        {"F7 is no command", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0xF7}, false, 0, {}},
        {"seven bytes", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02}, false, 0, {}},
        {"the request form", {0xF0, 0x43, 0x30, 0x3E, 0x18, 0x05, 0x02, 0x00, 0xF7}, false, 0, {}},
        {"the pad unit", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x00, 0xF7}, false, 0, {}},
        {"unknown command", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x06, 0xF7}, false, 0, {}},
        {"no F7 at the end", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01, 0x00}, false, 1, {}},
        {"record of knob 8", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x08, 0x07, 0x01, 0x7F, 0x00, 0x02, 0xF7},
         false, 3, {}},
        {"value of knob 9", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x04, 0x09, 0x40, 0xF7}, false, 4, {}},
        {"short record", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x03, 0x07, 0xF7}, false, 3, {}},
    };
    // The refusals cover the header, the command, the end mark, the length and the knob number. A
    // position needs its value byte: with 0x05, 0x40 the result is key 1005 with 64, while the
    // 10-byte form lacks it.
    for (const Case& c : cases) {
        // -1, because 0 is a real type and would hide a parser that set nothing.
        int type = -1;
        QVariantMap data;
        const bool accepted = m.parseMessage(c.bytes.data(), int(c.bytes.size()), &type, &data);
        EXPECT_EQ(accepted, c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(type, c.type) << c.what;
            EXPECT_EQ(data, c.data) << c.what;
        }
    }
    int type = 0;
    QVariantMap data;
    const Bytes start{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x00, 0xF7};
    // Each call spoils one argument of the start message, which the table above shows accepted.
    EXPECT_FALSE(m.parseMessage(nullptr, 9, &type, &data));
    EXPECT_FALSE(m.parseMessage(start.data(), 0, &type, &data));
    EXPECT_FALSE(m.parseMessage(start.data(), 9, nullptr, &data));
}
