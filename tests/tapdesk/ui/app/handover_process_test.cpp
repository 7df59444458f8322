// The editor's single instance across real processes: the first start runs,
// later starts hand their document to it and end.
#include "childprocess.h"
#include "testsession.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Both paths come from macros the build must define, so each start below is a real process. The
// two programs differ so that one test can hand over from something other than the editor.
const QString kEditor = QStringLiteral(EDITOR_PROGRAM);
const QString kOther = QStringLiteral(OTHER_PROGRAM);

QProcessEnvironment environment(std::initializer_list<std::pair<QString, QString>> extra = {})
{
    // The child keeps the full system environment; insert() replaces a variable of the same name,
    // so the extras win over inherited values.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : extra)
        env.insert(name, value);
    return env;
}

class HandOverProcessTest : public ::testing::Test {
protected:
    // Starts the running instance and waits until it is ready.
    std::unique_ptr<ChildProcess> startFirst(const QStringList& arguments = {},
                                             const QProcessEnvironment& env = environment())
    {
        auto first = std::make_unique<ChildProcess>(kEditor, arguments, env);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
        // Without a "ready" line the failure is recorded and the caller still gets the process.
        EXPECT_FALSE(first->waitForLine("ready").isEmpty());
        return first;
    }

    // A later start; answers its exit code once it has ended.
    int startSecond(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = environment())
    {
        ChildProcess second(program, arguments, env);
        // The exit is awaited before lines() is read, so that the check covers the whole run. It
        // says nothing about the first instance's output, which callers must await separately.
        const int code = second.waitForExit();
        EXPECT_TRUE(second.lines().isEmpty()) << "a second instance shows nothing";
        return code;
    }

    // Waits until the running instance has been brought forward.
    void waitUntilRaised(ChildProcess& first) { EXPECT_FALSE(first.waitForLine("raised").isEmpty()); }
};

TEST_F(HandOverProcessTest, SecondStartHandsItsDocumentToTheFirstAndEnds)
{
    auto first = startFirst();
    // The path holds a space and letters outside ASCII, so a lossy conversion on the way would
    // show in the comparison.
    const QString path = QString::fromUtf8("/tmp/Grüße/pad set.XPD");
    EXPECT_EQ(startSecond(kEditor, {path}), 0);
    EXPECT_FALSE(first->waitForLine("opened").isEmpty());
    // Comparing the whole filtered list also fails when the document is opened twice.
    EXPECT_EQ(first->lines().filter("opened"), QStringList{"opened " + path});
    EXPECT_TRUE(first->lines().contains("raised"));
}

TEST_F(HandOverProcessTest, SecondStartWithoutADocumentOnlyBringsTheFirstForward)
{
    auto first = startFirst({}, environment({{"HANDOVER_MINIMISED", "1"}}));
    EXPECT_EQ(startSecond(kEditor, {}), 0);
    waitUntilRaised(*first);
    EXPECT_TRUE(first->lines().contains("restored"));
    // Another start: the first is still there and still takes it.
    EXPECT_EQ(startSecond(kEditor, {""}), 0);
    // One "raised" for each of the two later starts. The empty argument counts as no document, so
    // it must not add an "opened" line.
    EXPECT_EQ(first->lines().filter("raised").size(), 2);
    EXPECT_TRUE(first->lines().filter("opened").isEmpty());
}

TEST_F(HandOverProcessTest, FirstStartOpensItsOwnDocumentWhenInitialised)
{
    auto first = startFirst({"/tmp/at start.XPD"});
    const QStringList lines = first->lines();
    EXPECT_EQ(lines.filter("opened"), QStringList{"opened /tmp/at start.XPD"});
    // indexOf() gives -1 for a missing line, which would pass as smaller; the check above rules
    // that out by requiring the "opened" line.
    EXPECT_LT(lines.indexOf("opened /tmp/at start.XPD"), lines.indexOf(QRegularExpression("ready \\d+")));
}

TEST_F(HandOverProcessTest, WhileTheFirstIsInitialisingTheDocumentIsDropped)
{
    auto first = startFirst({}, environment({{"HANDOVER_HOLD_INITIALISING", "1"}}));
    EXPECT_EQ(startSecond(kEditor, {"/tmp/late.XPD"}), 0);
    // The document is lost but the window still comes forward, so "raised" shows that the
    // hand-over arrived.
    waitUntilRaised(*first);
    EXPECT_TRUE(first->lines().filter("opened").isEmpty());
}

// One hand-over whose claimed length need not fit its payload. The length is text because it
// travels in an environment variable.
struct ForgedBlock {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    QString length;
    QString payload;
    std::vector<std::pair<QString, QString>> environment;
    QString opened; // empty: nothing
};

class ForgedBlockTest : public HandOverProcessTest, public ::testing::WithParamInterface<ForgedBlock> {};

TEST_P(ForgedBlockTest, OnlyAWellFormedBlockIsOpened)
{
    const ForgedBlock& c = GetParam();
    auto first = startFirst();
    // The claimed length goes through the environment and the payload as the argument, which is
    // what lets the two disagree.
    QProcessEnvironment env = environment({{"HANDOVER_FORGE_LENGTH", c.length}});
    for (const auto& [name, value] : c.environment)
        env.insert(name, value);
    EXPECT_EQ(startSecond(kEditor, {c.payload}, env), 0);
    waitUntilRaised(*first);
    // A well-formed block sent after it shows that the first is still
    // there and that the bad one left nothing behind.
    EXPECT_EQ(startSecond(kEditor, {"/tmp/next.XPD"}), 0);
    EXPECT_FALSE(first->waitForLine("opened /tmp/next.XPD").isEmpty());
    // Starts run one after the other, so once the marker document is seen, whatever the forged
    // block opened is already listed. Removing the marker leaves just that.
    QStringList opened = first->lines().filter("opened");
    opened.removeAll("opened /tmp/next.XPD");
    // The message is cut to 200 characters because one payload alone has 32768.
    if (c.opened.isEmpty())
        EXPECT_TRUE(opened.isEmpty()) << opened.join(", ").left(200).toStdString();
    else
        EXPECT_EQ(opened, QStringList{"opened " + c.opened});
}

// "/tmp/a.XP" has 9 characters, so 10 counts the closing zero, and 9 with no zero is still
// accepted at the very end of the block. 32769 is likewise 32768 characters and a zero, and
// 4294967295 is the largest unsigned 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ForgedBlockTest,
    ::testing::Values(ForgedBlock{"WellFormed", "10", "/tmp/a.XP", {}, "/tmp/a.XP"},
                      ForgedBlock{"ZeroLength", "0", "/tmp/a.XP", {}, ""},
                      ForgedBlock{"OverTheLimit", "32769", QString(32768, 'a'), {}, ""},
                      ForgedBlock{"HugeLength", "4294967295", "/tmp/a.XP", {}, ""},
                      ForgedBlock{"LongerThanTheBlock", "40", "/tmp/a.XP", {{"HANDOVER_FORGE_PAGE_END", "1"}}, ""},
                      ForgedBlock{"ExactlyToTheEnd",
                                  "9",
                                  "/tmp/a.XP",
                                  {{"HANDOVER_FORGE_PAGE_END", "1"}, {"HANDOVER_FORGE_NO_ZERO", "1"}},
                                  "/tmp/a.XP"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandOverProcessTest, APathOverTheLimitIsNotOpened)
{
    auto first = startFirst();
    // The path has 40005 characters, beyond the 32769 refused above. The later start still ends
    // with 0.
    EXPECT_EQ(startSecond(kEditor, {"/tmp/" + QString(40000, 'p')}), 0);
    waitUntilRaised(*first);
    EXPECT_TRUE(first->lines().filter("opened").isEmpty());
}

TEST_F(HandOverProcessTest, AnotherProgramsBlockIsNotRead)
{
    auto first = startFirst();
    EXPECT_EQ(startSecond(kOther, {"/tmp/from elsewhere.XPD"}), 0);
    waitUntilRaised(*first);
    EXPECT_TRUE(first->lines().filter("opened").isEmpty());
}

TEST_F(HandOverProcessTest, WhenTheFirstEndsTheNextStartIsFirst)
{
    // Killed: the system releases the mutex with the process.
    auto killed = startFirst();
    killed->kill();
    // No wait is needed for the "opened" line: a first start opens its own document before it
    // reports "ready".
    auto next = startFirst({"/tmp/after.XPD"});
    EXPECT_TRUE(next->lines().contains("opened /tmp/after.XPD"));

    // Closed: the program ends with 0 and lets go of it.
    next->write("close\n");
    EXPECT_EQ(next->waitForExit(), 0);
    auto last = startFirst();
    // Having printed something marks it as a first instance, since a start that hands over prints
    // nothing.
    EXPECT_FALSE(last->lines().isEmpty());
}

} // namespace
