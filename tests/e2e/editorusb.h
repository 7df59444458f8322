// An editor program over the whole USB stack: the provider module brings
// the kernel stand-in, the `wirekrnw` driver module and the unit on the
// simulated bus into the program's process; what reached the unit is read
// from the unit's log. Each editor's test names its program, its unit and
// the unit's keep-alive answer and closing message.
#pragma once

#include "programrun.h"
#include "testsession.h"
#include "testwait.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace e2e {

struct EditorOverUsbSetup {
    const char* program;      // the editor's binary
    const char* units;        // VRX_USB_UNITS
    const char* logVariable;  // the unit's log
    QString keepAliveAnswer;  // the unit's line for its answer to a keep-alive
    QString closing;          // the unit's line for the editor's closing message
};

class EditorOverUsb : public ::testing::Test {
protected:
    explicit EditorOverUsb(EditorOverUsbSetup setup) : m_setup(std::move(setup)) {}

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        logPath = home.filePath("unit.log");
        unplugFile = home.filePath("unplugged");
    }
    // With the USB stack and the unit on it, or (for a second start that
    // only hands over) none.
    QProcessEnvironment environment(bool withStack = true) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        // Its own session: another program test running at the same time must
        // not take this editor's single-instance hand-over.
        env.insert("VRX_SESSION_DIR", home.filePath("session"));
        env.remove("VRX_MIDI_PROVIDERS");
        if (withStack) {
            env.insert("VRX_MIDI_PROVIDERS", USBSTACK_MODULE);
            env.insert("VRX_USB_UNITS", m_setup.units);
            env.insert(m_setup.logVariable, logPath);
            env.insert("VRX_USBUNIT_UNPLUG", unplugFile);
        }
        return env;
    }
    QProcess* launch(const QStringList& arguments, const QProcessEnvironment& env)
    {
        return runs.launch(m_setup.program, arguments, env);
    }
    QStringList unitLog() const { return testsupport::logLines(logPath); }
    int count(const QString& wanted) const { return int(unitLog().count(wanted)); }
    template <typename Pred>
    static bool waitFor(Pred pred, int ms = 15000)
    {
        return testsupport::waitFor(pred, ms);
    }
    static int terminate(QProcess* process) { return testsupport::ProgramRuns::terminate(process); }

    // The cable pulled while the editor is online: the editor reports the
    // lost link and keeps running; plugged in again, a new start comes
    // online and says goodbye when closed.
    void pullTheCableWhileOnlineThenStartAgain()
    {
        // Online is what the window shows (the unit's answer to a keep-alive
        // may still be on its way to the editor): only then is a loss
        // reported and a goodbye said.
        const QString onlinePicture = home.filePath("online.png");
        const QString lostPicture = home.filePath("lost.png");
        QProcessEnvironment env = environment();
        env.insert("VRX_SCREENSHOT", onlinePicture);
        env.insert("VRX_LOST_SCREENSHOT", lostPicture);
        QProcess* editor = launch({}, env);
        ASSERT_TRUE(waitFor([&] { return count(m_setup.keepAliveAnswer) >= 1; })) << unitLog().join('\n').toStdString();
        ASSERT_TRUE(waitFor([&] { return !QImage(onlinePicture).isNull(); }));

        QFile pulled(unplugFile);
        ASSERT_TRUE(pulled.open(QIODevice::WriteOnly));
        pulled.close();
        // The keep-alives go unanswered; after the watchdog's 5 s the editor
        // marks the link lost and shows it.
        ASSERT_TRUE(waitFor([&] { return !QImage(lostPicture).isNull(); }, 15000));
        EXPECT_EQ(editor->state(), QProcess::Running);
        EXPECT_EQ(terminate(editor), 0);

        // Plugged in again, a new start comes online.
        QFile::remove(unplugFile);
        QFile::remove(logPath);
        QFile::remove(onlinePicture);
        env = environment();
        env.insert("VRX_SCREENSHOT", onlinePicture);
        QProcess* again = launch({}, env);
        ASSERT_TRUE(waitFor([&] { return !QImage(onlinePicture).isNull(); })) << unitLog().join('\n').toStdString();
        EXPECT_GE(count(m_setup.keepAliveAnswer), 1);
        EXPECT_EQ(terminate(again), 0);
        EXPECT_EQ(unitLog().count(m_setup.closing), 1) << unitLog().join('\n').toStdString();
    }

    QTemporaryDir home;
    QString logPath;
    QString unplugFile;
    testsupport::ProgramRuns runs;

private:
    const EditorOverUsbSetup m_setup;
};

} // namespace e2e
