// The start-up read of the unit's memory against simulated units that
// answer in time, lose some answers once, go quiet after the handshake, or
// answer a bank request only after the start document was sent: what the
// unit never gave is never passed off as its memory.
#include "CConnectionTiming.h"
#include "mainwindow_fixture.h"
#include "pddocument.h"

#include <functional>
#include <map>
#include <set>
#include <utility>

namespace mwtest {
namespace {

using std::chrono::milliseconds;
using Fate = sim::MidiUnit::AnswerFate;

// The unit's memory at start: not the factory's.
sim::pd::Memory unitMemory()
{
    sim::pd::Memory m = sim::pd::Memory::factory();
    m.normal[2].notes[7] = 99;
    m.normal[4].notes[0] = 42;
    m.fourVelo[3].velocities[1] = 17;
    m.fourVelo[6].lineNotes[2] = 60;
    m.state = sim::pd::State{0, 0, 2, 1, 5};
    return m;
}

// A bank answer's mode and bank, or (-1, -1).
std::pair<int, int> bankOf(const sim::pd::Bytes& answer)
{
    const int type = sim::pd::frameType(answer);
    if (type == sim::pd::NormalBank)
        return {0, answer[9]};
    if (type == sim::pd::FourVeloBank)
        return {1, answer[9]};
    return {-1, -1};
}

struct StartupRow {
    const char* name;
    // A new policy for each run (it may keep its own count).
    std::function<sim::MidiUnit::AnswerPolicy()> policy;
    bool startDocument;     // a document named on the command line
    bool whole;             // everything arrives before the splash ends
    std::set<std::pair<int, int>> unreadBanks;
    bool stateUnread;
};

void PrintTo(const StartupRow& row, std::ostream* os) { *os << row.name; }

std::set<std::pair<int, int>> allBanks()
{
    std::set<std::pair<int, int>> banks;
    for (int mode : {0, 1})
        for (int bank = 0; bank < 8; ++bank)
            banks.insert({mode, bank});
    return banks;
}

const StartupRow startupRows[] = {
    {"AnswersEverything", [] { return sim::MidiUnit::AnswerPolicy(); }, false, true, {}, false},
    {"DropsSomeAnswersOnce",
     [] {
         auto dropped = std::make_shared<std::set<std::pair<int, int>>>();
         return sim::MidiUnit::AnswerPolicy([dropped](const sim::pd::Bytes& answer) {
             std::pair<int, int> what = bankOf(answer);
             if (sim::pd::frameType(answer) == sim::pd::CurrentState)
                 what = {9, 9};
             const bool wanted = what == std::pair(0, 2) || what == std::pair(1, 5) || what == std::pair(9, 9);
             return wanted && dropped->insert(what).second ? Fate::Drop : Fate::Send;
         });
     },
     false, true, {}, false},
    {"SilentAfterTheHandshake",
     [] { return sim::MidiUnit::AnswerPolicy([](const sim::pd::Bytes&) { return Fate::Drop; }); }, false, false,
     allBanks(), true},
    {"LateBankAnswerAfterTheStartDocument",
     [] {
         return sim::MidiUnit::AnswerPolicy(
             [](const sim::pd::Bytes& answer) { return bankOf(answer) == std::pair(0, 2) ? Fate::Hold : Fate::Send; });
     },
     true, false, {{0, 2}}, false},
};

class StartupReadTest : public MainWindowTest, public ::testing::WithParamInterface<StartupRow> {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        CConnectionTiming::setStartupRetryMs(30);
    }
};

TEST_P(StartupReadTest, WhatTheUnitNeverGaveIsNotPassedOffAsItsMemory)
{
    const StartupRow& row = GetParam();
    const sim::pd::Memory original = unitMemory();
    attachUnit();
    unit->setMemory(original);
    unit->setAnswerPolicy(row.policy());
    sim::pd::Memory document;
    if (row.startDocument) {
        const QString path = documents.filePath("start.XPD");
        document = tapdesk_e2e::writeDocument(path);
    }

    start();
    ASSERT_TRUE(pumpUntil([&] { return window->memApi()->isOnline(); }));
    if (row.startDocument)
        window->setDocumentPath(documents.filePath("start.XPD"));
    if (row.whole) {
        ASSERT_TRUE(pumpUntil([&] { return window->splashView() && window->splashView()->isEditorReady(); }));
    } else {
        // Asked again a bounded number of times, then the splash waits out
        // its own time-out.
        settle(600);
        EXPECT_FALSE(window->splashView()->isEditorReady());
        const size_t banks = unit->countOfType(MessageType::BankRequest);
        EXPECT_GT(banks, 16u);
        EXPECT_LE(banks, 16u * (1 + CConnectionTiming::StartupRetries));
    }

    MessageBoxRecorder boxes(QMessageBox::Yes);
    finishSplash();
    settle(50);
    bool told = false;
    for (const auto& box : boxes.records())
        told = told || box.text == MSG_READ_INCOMPLETE;
    EXPECT_EQ(told, !row.whole);

    if (row.startDocument) {
        // The document went to the unit; the old bank answer comes after.
        ASSERT_TRUE(pumpUntil([&] { return unit->memory() == document; }));
        EXPECT_GT(unit->releaseHeldAnswers(), 0u);
        settle(100);
        EXPECT_EQ(window->memApi()->param(0, 2, 3007), document.normal[2].notes[7]);
        EXPECT_EQ(window->memApi()->parameterMap().value("0").toMap().value("2").toMap().size(), 16);
        EXPECT_FALSE(window->memApi()->isModified());
        EXPECT_EQ(unit->memory(), document);
    } else {
        EXPECT_EQ(unit->memory(), original); // nothing written yet
    }
    const sim::pd::Memory atStart = unit->memory();

    // Revert writes back what was read, and nothing else.
    window->normalView()->notePad(0)->setValue(11);
    ASSERT_TRUE(unit->waitForType(MessageType::NormalNote, 1, milliseconds(2000)));
    const sim::pd::Memory beforeRevert = unit->memory();
    window->revert();
    settle(100);
    plat::mme::flushCallbacks();
    sim::pd::Memory expected = beforeRevert;
    for (int bank = 0; bank < 8; ++bank) {
        if (!row.unreadBanks.count({0, bank}))
            expected.normal[size_t(bank)] = original.normal[size_t(bank)];
        if (!row.unreadBanks.count({1, bank}))
            expected.fourVelo[size_t(bank)] = original.fourVelo[size_t(bank)];
    }
    if (!row.stateUnread)
        expected.state = original.state;
    EXPECT_EQ(unit->memory(), expected);
    for (int bank = 0; bank < 8; ++bank) {
        EXPECT_EQ(unit->memory().normal[size_t(bank)], expected.normal[size_t(bank)]) << "normal bank " << bank;
        EXPECT_EQ(unit->memory().fourVelo[size_t(bank)], expected.fourVelo[size_t(bank)]) << "4-velo bank " << bank;
    }
    EXPECT_EQ(unit->memory().state, expected.state);

    // A selection goes out as the whole state record: only when the unit
    // gave the state (or the user did, with a document).
    const sim::pd::State stateBefore = unit->memory().state;
    window->normalView()->notePad(3)->click();
    settle(50);
    plat::mme::flushCallbacks();
    EXPECT_EQ(window->memApi()->currentPad(), 3);
    if (row.stateUnread && !row.startDocument) {
        EXPECT_EQ(unit->memory().state, stateBefore);
    } else {
        EXPECT_EQ(unit->memory().state.pad, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Units, StartupReadTest, ::testing::ValuesIn(startupRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mwtest
