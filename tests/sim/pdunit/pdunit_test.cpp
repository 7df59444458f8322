// The simulated unit, driven only through the multimedia API as an editor
// drives the real one.
#include "midilink.h"
#include "pdunit/pdunit.h"

#include <mmsystem.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;
using sim::PdUnit;
namespace pd = sim::pd;

namespace {

using Link = testsupport::MidiLink;
using testsupport::findInput;
using testsupport::findOutput;

// Fixture with a single unit attached as the multimedia provider and a link open on its third port
// pair, where the unit takes its system exclusive traffic. The second port pair stays closed until
// a test calls openHostPort().
class PdUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The unit has to be attached before the link is made, because the link finds its port by
        // name among the attached providers. If the last assertion fails, GoogleTest skips the
        // test body but still runs TearDown, which therefore has to cope with links that were
        // never made.
        unit = std::make_shared<PdUnit>();
        plat::mme::attachProvider(unit);
        editor = std::make_unique<Link>(u"Corvale VRX-PD-3");
        ASSERT_TRUE(editor->ok());
    }
    void TearDown() override
    {
        // Links go before providers, so the ports close while their unit is still attached.
        // Detaching at the end leaves the process-wide device list empty, and the port tests
        // depend on that when they count devices and compare indexes.
        host.reset();
        editor.reset();
        plat::mme::detachAllProviders();
    }
    void openHostPort()
    {
        host = std::make_unique<Link>(u"Corvale VRX-PD-2");
        ASSERT_TRUE(host->ok());
    }

    // The test keeps its own reference, so it can still question the unit after detachProvider()
    // has taken it away.
    std::shared_ptr<PdUnit> unit;
    std::unique_ptr<Link> editor;
    std::unique_ptr<Link> host;
};

} // namespace

TEST(PdUnitPorts, ThreeCablesEachWayNamedAsTheDriverNamesThem)
{
    auto first = std::make_shared<PdUnit>();
    // The constructor argument 1 makes this the second unit of its kind, which shows in the "2- "
    // prefix of its port names.
    auto second = std::make_shared<PdUnit>(1);
    plat::mme::attachProvider(first);
    plat::mme::attachProvider(second);
    ASSERT_EQ(midiInGetNumDevs(), 6u);
    ASSERT_EQ(midiOutGetNumDevs(), 6u);
    const char16_t* names[] = {u"Corvale VRX-PD-1", u"Corvale VRX-PD-2", u"Corvale VRX-PD-3",
                               u"2- Corvale VRX-PD-1", u"2- Corvale VRX-PD-2", u"2- Corvale VRX-PD-3"};
    // Device numbers run on across providers in the order they were attached: the second unit's
    // middle cable, names[4], is device 4 for input as well as for output.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(findInput(names[i]), i);
        EXPECT_EQ(findOutput(names[i]), i);
    }

    // One application at a time per port.
    HMIDIOUT a = nullptr, b = nullptr;
    // Device 2 is the first unit's third cable, so the unit knows it as port 2 too. The second
    // open fails while handle a is open, which leaves nothing to close for b.
    ASSERT_EQ(midiOutOpen(&a, 2, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_TRUE(first->isOutputOpen(2));
    EXPECT_EQ(midiOutOpen(&b, 2, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiOutClose(a), MMSYSERR_NOERROR);
    EXPECT_FALSE(first->isOutputOpen(2));
    // This test has no fixture, so it has to empty the device list itself.
    plat::mme::detachAllProviders();
}

TEST_F(PdUnitTest, AnswersTheSystemMessagesAndReportsThemToTheHostCable)
{
    openHostPort();
    for (int type = 0; type <= 2; ++type)
        ASSERT_TRUE(editor->send(pd::systemMessage(type)));
    // The answers must come back in the order of the requests, since the loop below compares them
    // by position. The size assertion protects that indexing.
    const auto answers = editor->received(3);
    ASSERT_EQ(answers.size(), 3u);
    for (int type = 0; type <= 2; ++type)
        EXPECT_EQ(answers[type], pd::systemMessage(type));
    EXPECT_EQ(host->received(3).size(), 3u);
    EXPECT_EQ(host->received()[0], pd::systemMessage(0));

    // With reporting off the editor still gets its echo, the fourth in total, while the host cable
    // stays at the three reports it had.
    unit->setReportEditorLink(false);
    ASSERT_TRUE(editor->send(pd::systemMessage(1)));
    EXPECT_EQ(editor->received(4).size(), 4u);
    // A missing message can be checked only after pending callbacks have run; without the flush, a
    // late report would slip past the count below.
    plat::mme::flushCallbacks();
    EXPECT_EQ(host->received().size(), 3u);
}

TEST_F(PdUnitTest, IgnoresTheFirstConnectionRequestsWhenAskedTo)
{
    // Of three requests the first two go unanswered and the third gets the single echo. The unit
    // still logs the ignored ones, so its count of start requests reaches 3.
    unit->ignoreConnectionRequests(2);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(editor->send(pd::systemMessage(0)));
    const auto answers = editor->received(1);
    plat::mme::flushCallbacks();
    EXPECT_EQ(editor->received().size(), 1u);
    EXPECT_EQ(answers[0], pd::systemMessage(0));
    EXPECT_EQ(unit->countOfType(pd::StartRequest), 3u);
}

TEST_F(PdUnitTest, FallsSilentAndComesBack)
{
    // Silence stops the answers but not the recording. Waiting for two logged messages proves that
    // both requests arrived, so the empty inbox means they were refused an answer and not that
    // they were still on their way.
    unit->setSilent(true);
    ASSERT_TRUE(editor->send(pd::systemMessage(1)));
    ASSERT_TRUE(editor->send(pd::currentStateRequest()));
    ASSERT_TRUE(unit->waitForCount(2, 5s));
    plat::mme::flushCallbacks();
    EXPECT_TRUE(editor->received().empty());

    // Requests made during the silence are not answered afterwards: one new request brings one
    // answer.
    unit->setSilent(false);
    ASSERT_TRUE(editor->send(pd::systemMessage(1)));
    const auto answers = editor->received(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], pd::systemMessage(1));
}

// A unit whose answers get lost or come late, as the editors' start-up
// tests need it: the system messages are answered all the same.
TEST_F(PdUnitTest, AnswerPolicyDropsOrHoldsDataAnswersUntilReleased)
{
    using Fate = sim::MidiUnit::AnswerFate;
    const pd::Memory factory = pd::Memory::factory();
    // The policy decides the fate of a data answer from its finished bytes. Current states are
    // dropped, normal bank 2 is held, and the rest pass.
    unit->setAnswerPolicy([](const pd::Bytes& answer) {
        const int type = pd::frameType(answer);
        if (type == pd::CurrentState)
            return Fate::Drop;
        // Byte 9 of a normal bank frame is the bank number. The type is tested first, so that byte
        // is read only from a frame of the kind that has it.
        return type == pd::NormalBank && answer[9] == 2 ? Fate::Hold : Fate::Send;
    });
    ASSERT_TRUE(editor->send(pd::currentStateRequest()));
    ASSERT_TRUE(editor->send(pd::bankRequest(0, 2)));
    ASSERT_TRUE(editor->send(pd::bankRequest(0, 3)));
    ASSERT_TRUE(editor->send(pd::systemMessage(1)));
    // Four requests give two answers: the state is dropped, bank 2 is held, and bank 3 and the
    // system message arrive in that order, overtaking the held one.
    auto answers = editor->received(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], pd::normalBank(3, factory.normal[3]));
    EXPECT_EQ(answers[1], pd::systemMessage(1));
    EXPECT_EQ(unit->heldAnswerCount(), 1u);

    // Clearing the policy restores normal answering but does not let go of what is already held;
    // that takes the explicit release. The late bank 2 then lands behind the answers that overtook
    // it.
    unit->setAnswerPolicy({});
    EXPECT_EQ(unit->releaseHeldAnswers(), 1u);
    EXPECT_EQ(unit->heldAnswerCount(), 0u);
    answers = editor->received(3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], pd::normalBank(2, factory.normal[2]));
    ASSERT_TRUE(editor->send(pd::currentStateRequest()));
    // Three earlier answers plus this state make four. The state dropped before is gone for good
    // and does not turn up as a fifth.
    EXPECT_EQ(editor->received(4).size(), 4u);
}

TEST_F(PdUnitTest, AnswersRequestsFromItsFactoryMemory)
{
    const pd::Memory factory = pd::Memory::factory();
    // The bank answers are built with the codec functions, but the current state is spelled out in
    // bytes, which pins its layout: type 05, then the five state fields 0, 0, 3, 0, 0. In a bank
    // request, mode 0 selects the normal banks and mode 1 the four-velocity banks.
    struct Case {
        pd::Bytes request;
        pd::Bytes answer;
    } cases[] = {
        {pd::bankRequest(0, 0), pd::normalBank(0, factory.normal[0])},
        {pd::bankRequest(0, 7), pd::normalBank(7, factory.normal[7])},
        {pd::bankRequest(1, 0), pd::fourVeloBank(0, factory.fourVelo[0])},
        {pd::bankRequest(1, 7), pd::fourVeloBank(7, factory.fourVelo[7])},
        {pd::currentStateRequest(),
         {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x05, 0x00, 0x00, 0x03, 0x00, 0x00, 0xF7}},
    };
    // The requests go out back to back before an answer is read, so the comparison by index also
    // checks that answers keep the order of the requests.
    for (const auto& c : cases)
        ASSERT_TRUE(editor->send(c.request));
    const auto answers = editor->received(std::size(cases));
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(answers[i], cases[i].answer) << i;

    // No bank 8 and no mode 2 in the memory: no answer.
    ASSERT_TRUE(editor->send(pd::bankRequest(0, 8)));
    ASSERT_TRUE(editor->send(pd::bankRequest(2, 0)));
    plat::mme::flushCallbacks();
    EXPECT_EQ(editor->received().size(), std::size(cases));
}

TEST_F(PdUnitTest, StoresWhatTheEditorSends)
{
    ASSERT_TRUE(editor->send(pd::normalNote(0, 2, 5, 60)));
    ASSERT_TRUE(editor->send(pd::padVelocity(1, 4, 13, 100)));
    ASSERT_TRUE(editor->send(pd::lineNote(1, 3, 2, 50)));
    ASSERT_TRUE(editor->send(pd::editType(1, 6, 0)));
    ASSERT_TRUE(editor->send(pd::currentState(pd::State{1, 3, 2, 4, 7})));
    // These five writes bring no answer, so the unit's log is the only sign that they have been
    // handled. Reading the memory earlier could catch it half updated.
    ASSERT_TRUE(unit->waitForCount(5, 5s));

    pd::Memory expected = pd::Memory::factory();
    expected.normal[2].notes[5] = 60;
    expected.fourVelo[4].velocities[13] = 100;
    expected.fourVelo[3].lineNotes[2] = 50;
    expected.fourVelo[6].editType = 0;
    expected.state = pd::State{1, 3, 2, 4, 7};
    // Comparing the whole memory also catches a write that lands in a wrong bank or field besides
    // the right one.
    EXPECT_EQ(unit->memory(), expected);

    // And answers with it.
    ASSERT_TRUE(editor->send(pd::bankRequest(0, 2)));
    const auto answers = editor->received(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], pd::normalBank(2, expected.normal[2]));

    // The bank request is the sixth entry. It is certain to be in the log by now, because its
    // answer has already been received.
    const std::vector<int> types = {pd::NormalNote, pd::PadVelocity, pd::LineNote, pd::EditType,
                                    pd::CurrentState, pd::BankRequest};
    const auto got = unit->received();
    ASSERT_EQ(got.size(), types.size());
    for (size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(got[i].type, types[i]) << i;
        EXPECT_EQ(got[i].port, PdUnit::kSysExPort);
    }
}

TEST_F(PdUnitTest, StoresWholeBankSetsAndRejectsOutOfRangeFields)
{
    pd::Memory sent;
    // The values differ from bank to bank and from field to field, so a mix-up shows: bank 3 gets
    // notes of 4, velocities of 103 and line notes of 63.
    for (int b = 0; b < pd::kBanks; ++b) {
        sent.normal[b].notes.fill(uint8_t(b + 1));
        sent.fourVelo[b].velocities.fill(uint8_t(100 + b));
        sent.fourVelo[b].lineNotes.fill(uint8_t(60 + b));
        sent.fourVelo[b].editType = 0;
    }
    sent.state = pd::Memory::factory().state;
    ASSERT_TRUE(editor->send(pd::allBanks(sent)));
    ASSERT_TRUE(editor->send(pd::editTypeAllBanks(1, {1, 0, 1, 0, 1, 0, 1, 0})));
    ASSERT_TRUE(editor->send(pd::normalNote(0, 9, 0, 1)));                   // no bank 9
    ASSERT_TRUE(editor->send(pd::currentState(pd::State{2, 0, 0, 0, 0})));   // no mode 2
    // The two rejected messages are logged like the valid ones, hence four. Waiting for them as
    // well gives a wrong store the time to show up in the comparison.
    ASSERT_TRUE(unit->waitForCount(4, 5s));

    // Mirrors the list sent above: banks 0, 2, 4 and 6 end with edit type 1, the odd ones with 0.
    for (int b = 0; b < pd::kBanks; ++b)
        sent.fourVelo[b].editType = uint8_t(b % 2 == 0);
    EXPECT_EQ(unit->memory(), sent);
    EXPECT_EQ(unit->countOfType(pd::AllBanks), 1u);
    EXPECT_EQ(unit->countOfType(pd::EditTypeAllBanks), 1u);
}

TEST_F(PdUnitTest, ControlsOnTheUnitSendTheirChanges)
{
    // An edit on the unit changes its memory and transmits the change in one call. Bank 8 lies
    // outside 0 to 7, so that edit returns false and sends nothing, which leaves three messages in
    // sent().
    ASSERT_TRUE(unit->editNote(3, 15, 99));
    ASSERT_TRUE(unit->editVelocity(5, 0, 12));
    ASSERT_TRUE(unit->editState(pd::State{1, 2, 9, 5, 11}));
    EXPECT_FALSE(unit->editNote(8, 0, 1));

    const auto got = editor->received(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (pd::Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x00, 0x03, 0x0F, 99, 0xF7}));
    // A velocity frame has one byte more than a note frame: after 04 01 comes another 01, then
    // bank 5, pad 0 and the value 12.
    EXPECT_EQ(got[1], (pd::Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x01, 0x01, 0x05, 0x00, 12, 0xF7}));
    EXPECT_EQ(got[2], (pd::Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x05, 0x01, 0x02, 0x09, 0x05, 11, 0xF7}));

    const pd::Memory m = unit->memory();
    EXPECT_EQ(m.normal[3].notes[15], 99);
    EXPECT_EQ(m.fourVelo[5].velocities[0], 12);
    EXPECT_EQ(m.state, (pd::State{1, 2, 9, 5, 11}));
    EXPECT_EQ(unit->sent().size(), 3u);
}

TEST_F(PdUnitTest, ReadsAFrameSplitAcrossLongMessages)
{
    const pd::Bytes note = pd::normalNote(0, 1, 2, 77);
    // The cut after six bytes falls inside the header, so neither half is a frame by itself. The
    // log keeps two entries and the first has no known type, yet the note is stored once the
    // second half completes the frame.
    ASSERT_TRUE(editor->send(pd::Bytes(note.begin(), note.begin() + 6)));
    ASSERT_TRUE(editor->send(pd::Bytes(note.begin() + 6, note.end())));
    ASSERT_TRUE(unit->waitForCount(2, 5s));
    EXPECT_EQ(unit->memory().normal[1].notes[2], 77);
    EXPECT_EQ(unit->received()[0].type, pd::Unknown);
}

TEST_F(PdUnitTest, RecordsShortMessagesAndWaitsWithATimeOut)
{
    HMIDIOUT first = nullptr;
    ASSERT_EQ(midiOutOpen(&first, UINT(findOutput(u"Corvale VRX-PD-1")), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // A short message is packed with its status in the lowest byte, so 0x007F2499 is logged as 99
    // 24 7F.
    ASSERT_EQ(midiOutShortMsg(first, 0x007F2499), MMSYSERR_NOERROR);
    ASSERT_TRUE(unit->waitForCount(1, 5s));
    const auto got = unit->received();
    EXPECT_EQ(got[0].port, 0);
    EXPECT_FALSE(got[0].isLong);
    EXPECT_EQ(got[0].bytes, (pd::Bytes{0x99, 0x24, 0x7F}));
    midiOutClose(first);

    // No keep-alive was sent, so the wait has to give up after its 10 ms and return false.
    EXPECT_FALSE(unit->waitForType(pd::KeepAlive, 1, 10ms));
    unit->clearReceived();
    EXPECT_EQ(unit->receivedCount(), 0u);
}

TEST_F(PdUnitTest, PadHitsAndStateRequestsOnTheHostCable)
{
    openHostPort();
    // A pad hit goes out on the host cable with 01 in byte 6, where the editor's messages have 02;
    // then follow 00, pad 4 and velocity 100 (0x64).
    ASSERT_TRUE(unit->sendPadHit(4, 100));
    ASSERT_TRUE(host->send(pd::currentStateRequest()));
    const auto got = host->received(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (pd::Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x01, 0x00, 0x04, 0x64, 0xF7}));
    EXPECT_EQ(got[1], pd::currentState(pd::Memory::factory().state));
    // A state request is answered on the cable it came in on, so the editor's port hears neither
    // message.
    EXPECT_TRUE(editor->received().empty());
}

TEST_F(PdUnitTest, UnpluggedUnitSendsNowhere)
{
    // The port vanishes from the device list at once, and sending through the handle that is still
    // open fails.
    plat::mme::detachProvider(unit);
    EXPECT_EQ(findOutput(u"Corvale VRX-PD-3"), -1);
    EXPECT_FALSE(editor->send(pd::systemMessage(0)));
    // The closed ports let the unit go quietly.
    editor.reset();
    // With the link gone the unit no longer counts its port as open, so it has nowhere to send its
    // state and says so by returning false.
    EXPECT_FALSE(unit->isInputOpen(PdUnit::kSysExPort));
    EXPECT_FALSE(unit->sendCurrentState());
}
