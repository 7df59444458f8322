// The simulated VRX-QC, driven only through the multimedia API as the
// editor drives the real one.
#include "midilink.h"
#include "qcunit/qcunit.h"

#include <mmsystem.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using sim::QcUnit;
using testsupport::MidiLink;
namespace qc = sim::qc;

namespace {

// Fixture with one attached unit and a link on its third port pair, over which the knob data
// travels. The host link stays null except in the test that listens on the second pair.
class QcUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unit = std::make_shared<QcUnit>();
        // Attaching comes first, because the link looks its port up by name.
        plat::mme::attachProvider(unit);
        editor = std::make_unique<MidiLink>(u"Corvale VRX-QC-3");
        ASSERT_TRUE(editor->ok());
    }
    void TearDown() override
    {
        // Ports are closed before their provider is detached, and the device list is left empty
        // for the next test. A link that was never opened is simply a null pointer here.
        host.reset();
        editor.reset();
        plat::mme::detachAllProviders();
    }

    std::shared_ptr<QcUnit> unit;
    std::unique_ptr<MidiLink> editor;
    std::unique_ptr<MidiLink> host;
};

} // namespace

TEST(QcCodec, MessagesAsTheUnitSpeaksThem)
{
    const qc::Memory factory = qc::Memory::factory();
    // A row is checked in two ways: the built bytes against the literal ones, then the type read
    // back from them. A knob record carries the knob number and its five fields in order, so knob
    // 2 with {10, 0, 127, 0, 2} becomes 02 0A 00 7F 00 02. The data request has 02 00 where the
    // start request has it and differs in byte 2 (30 for 10) and in length, so byte 7 alone does
    // not settle the type.
    struct Case {
        sim::Bytes bytes;
        sim::Bytes expected;
        int type;
    } cases[] = {
        {qc::systemMessage(0), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x00, 0xF7}, qc::StartRequest},
        {qc::systemMessage(1), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01, 0xF7}, qc::KeepAlive},
        {qc::systemMessage(2), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x02, 0xF7}, qc::Closing},
        {qc::knobRecord(0, factory.knobs[0]),
         {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x00, 0x4A, 0x00, 0x7F, 0x00, 0x00, 0xF7},
         qc::KnobRecord},
        {qc::knobRecord(2, factory.knobs[2]),
         {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x02, 0x0A, 0x00, 0x7F, 0x00, 0x02, 0xF7},
         qc::KnobRecord},
        {qc::knobValue(5, 100), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x04, 0x05, 0x64, 0xF7}, qc::KnobValue},
        {qc::dataRequest(), {0xF0, 0x43, 0x30, 0x3E, 0x18, 0x05, 0x02, 0x00, 0x7F, 0xF7}, qc::DataRequest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.bytes, c.expected);
        EXPECT_EQ(qc::messageType(c.bytes), c.type);
    }
    // Not the unit's: the pad unit's byte 5, a cut frame, a data byte with
    // its top bit set, two frames in one message.
    const sim::Bytes foreign[] = {
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x00, 0xF7},
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x00, 0x4A, 0xF7},
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x04, 0x05, 0x80, 0xF7},
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x00, 0xF7, 0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01, 0xF7},
    };
    // The last entry begins with a complete start request and is still unknown: a message has to
    // match as a whole, not just at its beginning.
    for (const auto& bytes : foreign)
        EXPECT_EQ(qc::messageType(bytes), qc::Unknown);

    // Written out by hand, because the table above takes its input from factory() itself and
    // checks only knobs 0 and 2 against literal bytes.
    const qc::Memory expectedFactory = [] {
        qc::Memory m;
        const uint8_t cc[8] = {74, 71, 10, 7, 73, 72, 91, 93};
        // Knob 2 is the one knob whose last field is not 0.
        for (int k = 0; k < 8; ++k)
            m.knobs[size_t(k)] = {cc[k], 0, 127, 0, uint8_t(k == 2 ? 2 : 0)};
        return m;
    }();
    EXPECT_EQ(factory, expectedFactory);
}

TEST(QcUnitPorts, ThreeCablesEachWayNamedAsTheDriverNamesThem)
{
    auto first = std::make_shared<QcUnit>();
    // The argument 1 gives this unit the "2- " prefix, and its ports follow the first unit's as
    // devices 3 to 5.
    auto second = std::make_shared<QcUnit>(1);
    plat::mme::attachProvider(first);
    plat::mme::attachProvider(second);
    ASSERT_EQ(midiInGetNumDevs(), 6u);
    const char16_t* names[] = {u"Corvale VRX-QC-1", u"Corvale VRX-QC-2", u"Corvale VRX-QC-3",
                               u"2- Corvale VRX-QC-1", u"2- Corvale VRX-QC-2", u"2- Corvale VRX-QC-3"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(testsupport::findInput(names[i]), i);
        EXPECT_EQ(testsupport::findOutput(names[i]), i);
    }
    plat::mme::detachAllProviders();
}

TEST_F(QcUnitTest, EchoesTheSystemMessagesAndReportsThemToTheHostCable)
{
    // The host port is opened before the editor speaks, so that it is there to hear the first
    // report.
    host = std::make_unique<MidiLink>(u"Corvale VRX-QC-2");
    ASSERT_TRUE(host->ok());
    for (int type = 0; type <= 2; ++type)
        ASSERT_TRUE(editor->send(qc::systemMessage(type)));
    const auto answers = editor->received(3);
    ASSERT_EQ(answers.size(), 3u);
    for (int type = 0; type <= 2; ++type)
        EXPECT_EQ(answers[size_t(type)], qc::systemMessage(type));
    EXPECT_EQ(host->received(3).size(), 3u);
    // The unit's own echo does not count as a received message, so one request stays one.
    EXPECT_EQ(unit->countOfType(qc::StartRequest), 1u);
}

TEST_F(QcUnitTest, AnswersTheDataRequestWithItsEightRecords)
{
    qc::Memory memory = qc::Memory::factory();
    // Values unlike the factory's show that the answer is read from the memory just set. Using the
    // last knob also shows that the reply runs to the end of the set.
    memory.knobs[7] = {20, 3, 100, 10, 3};
    unit->setMemory(memory);
    ASSERT_TRUE(editor->send(qc::dataRequest()));
    // One request brings eight separate messages, knob 0 first.
    const auto answers = editor->received(8);
    ASSERT_EQ(answers.size(), 8u);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(answers[size_t(k)], qc::knobRecord(k, memory.knobs[size_t(k)]));
    EXPECT_EQ(unit->countOfType(qc::DataRequest), 1u);
}

TEST_F(QcUnitTest, StoresTheRecordsItReceivesAndIgnoresAKnobOutsideItsEight)
{
    const qc::KnobData edited{11, 15, 90, 5, 1};
    ASSERT_TRUE(editor->send(qc::knobRecord(4, edited)));
    // Knob 8 makes a well-formed record, so it is logged under the record type, but it has no
    // place in the memory. The wait therefore asks for two records, and the memory is compared
    // after both have been handled.
    ASSERT_TRUE(editor->send(qc::knobRecord(8, edited)));
    ASSERT_TRUE(unit->waitForType(qc::KnobRecord, 2, 5s));
    qc::Memory expected = qc::Memory::factory();
    expected.knobs[4] = edited;
    EXPECT_EQ(unit->memory(), expected);
}

TEST_F(QcUnitTest, ATurnedKnobSendsItsValue)
{
    // Knobs run from 0 to 7 and values from 0 to 127, the range of a MIDI data byte. The two
    // refused turns send nothing; otherwise one of them would sit at got[1] in place of the
    // record.
    EXPECT_TRUE(unit->turnKnob(3, 64));
    EXPECT_FALSE(unit->turnKnob(8, 64));
    EXPECT_FALSE(unit->turnKnob(0, 128));
    EXPECT_TRUE(unit->sendKnobRecord(1));
    const auto got = editor->received(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], qc::knobValue(3, 64));
    EXPECT_EQ(got[1], qc::knobRecord(1, qc::Memory::factory().knobs[1]));
    // A turn stores its value apart from the knob's record.
    EXPECT_EQ(unit->memory().values[3], 64);
}

TEST_F(QcUnitTest, FallsSilentAndComesBack)
{
    unit->setSilent(true);
    ASSERT_TRUE(editor->send(qc::systemMessage(0)));
    ASSERT_TRUE(editor->send(qc::dataRequest()));
    // The silent unit still logs what it receives, and that is how the test knows both requests
    // arrived before it looks for answers.
    ASSERT_TRUE(unit->waitForCount(2, 5s));
    plat::mme::flushCallbacks();
    EXPECT_TRUE(editor->received().empty());

    unit->setSilent(false);
    // A different system message from the one sent during the silence: a belated answer to the old
    // one would show as type 0 in answers[0].
    ASSERT_TRUE(editor->send(qc::systemMessage(1)));
    const auto answers = editor->received(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], qc::systemMessage(1));
}
