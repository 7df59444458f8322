// The real tapdesk program as a process, with the simulated VRX-PD as a
// MIDI provider module: the unit itself, or the whole USB stack (the kernel
// stand-in, the driver module and the unit on the simulated bus). What
// reached the unit is read from the module's log.
#pragma once

#include "pdunit/pdcodec.h"
#include "testsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <gtest/gtest.h>

namespace tapdesk_e2e {

// Runs tapdesk as a child process and judges it by the log of the simulated unit. A test launches
// the program with an environment that names the provider module and the log path, polls the log
// until a wanted line appears, and then ends the program and checks how it exited. Wanted lines
// are codec messages turned into text and compared as whole strings, so this format has to match
// the module's log exactly.
inline QString line(const char* direction, const sim::pd::Bytes& bytes)
{
    QString text = QString::fromLatin1(direction) + " 3";
    // Only the byte is put in upper case, the direction stays as given: F0 06 after "rx" makes "rx
    // 3 F0 06".
    for (uint8_t b : bytes)
        text += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

class TapdeskProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        logPath = home.filePath("unit.log");
    }

    // Ends what a failed or aborted test left running, before the temporary home is removed with
    // the fixture.
    void TearDown() override
    {
        for (QProcess* p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }

    QProcessEnvironment environment(bool withUnit, bool silent = false) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path()); // the documents folder
        if (withUnit) {
            env.insert("VRX_MIDI_PROVIDERS", unitModule);
            env.insert("VRX_PDUNIT_LOG", logPath);
        }
        if (silent)
            env.insert("VRX_PDUNIT_SILENT", "1");
        return env;
    }

    // The fixture owns the returned process, so callers must not delete it. It is recorded before
    // the start, so TearDown also frees one that failed to start.
    QProcess* launch(const QStringList& arguments, const QProcessEnvironment& env)
    {
        auto* process = new QProcess;
        processes.push_back(process);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(TAPDESK_PROGRAM, arguments);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // A log that cannot be opened counts as empty, so polling may begin before the file exists.
    QStringList unitLog() const
    {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Tries the predicate before looking at the clock, so it runs at least once even with a limit
    // of 0. The wait itself handles no Qt events.
    template <typename Pred>
    bool waitFor(Pred pred, int ms = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!pred()) {
            if (timer.elapsed() > ms)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    int count(const QString& wanted) const { return int(unitLog().count(wanted)); }

    // Closes the program as the session does, and answers its exit code.
    int terminate(QProcess* process)
    {
        process->terminate();
        // A program that outlasts the 10 s fails the test here but is killed only in TearDown.
        EXPECT_TRUE(process->waitForFinished(10000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        return process->exitCode();
    }

    QTemporaryDir home;
    // Read when environment() is called, so a test that wants another module must set it before
    // that.
    QString unitModule = PDUNIT_MODULE;  // the unit, or the USB stack around it
    QString logPath;
    std::vector<QProcess*> processes;
};

// The unit's log lines of the start-up: the handshake, the 16 bank requests
// and the current-state request, in order.
inline QStringList startupLines()
{
    QStringList expected;
    expected << line("rx", sim::pd::systemMessage(sim::pd::StartRequest))
             << line("tx", sim::pd::systemMessage(sim::pd::StartRequest));
    // Mode 1 is asked for before mode 0. With the two handshake lines and the state request, the
    // list has 2 + 16 + 1 = 19 lines.
    for (int mode : {1, 0})
        for (int bank = 0; bank < 8; ++bank)
            expected << line("rx", sim::pd::bankRequest(mode, bank));
    expected << line("rx", sim::pd::currentStateRequest());
    return expected;
}

// Directions are the unit's: "rx" is what it received from the editor, "tx" what it sent.
inline const QString closing = line("rx", sim::pd::systemMessage(sim::pd::Closing));
inline const QString keepAliveAnswer = line("tx", sim::pd::systemMessage(sim::pd::KeepAlive));

// A document with every value that the unit can hold.
inline sim::pd::Memory writeDocument(const QString& path)
{
    sim::pd::Memory m = sim::pd::Memory::factory();
    // Bank 1, pad 2 gets 5 + 6 + 40 = 51, so the notes depend on both bank and pad.
    for (int b = 0; b < 8; ++b)
        for (int p = 0; p < 16; ++p)
            m.normal[size_t(b)].notes[size_t(p)] = uint8_t((5 * b + 3 * p + 40) % 128);
    m.state = sim::pd::State{0, 0, 3, 0, 0};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return m;
    QTextStream out(&file);
    out << "<!DOCTYPE VRXTapDesk>\n<parameters version=\"1.0\">\n<bankData>\n";
    // Both modes use key0 to key7 for their banks, so only the enclosing mode element tells them
    // apart.
    for (int mode : {0, 1}) {
        out << "<key" << mode << ">\n";
        for (int b = 0; b < 8; ++b) {
            out << "<key" << b << ">";
            if (mode == 0) {
                for (int p = 0; p < 16; ++p)
                    out << "<key" << 3000 + p << ">" << int(m.normal[size_t(b)].notes[size_t(p)]) << "</key" << 3000 + p << ">";
            } else {
                const auto& fv = m.fourVelo[size_t(b)];
                for (int p = 0; p < 16; ++p)
                    out << "<key" << 2000 + p << ">" << int(fv.velocities[size_t(p)]) << "</key" << 2000 + p << ">";
                for (int k = 0; k < 4; ++k)
                    out << "<key" << 2100 + k << ">" << int(fv.lineNotes[size_t(k)]) << "</key" << 2100 + k << ">";
                out << "<key2300>" << int(fv.editType) << "</key2300>";
            }
            out << "</key" << b << ">\n";
        }
        out << "</key" << mode << ">\n";
    }
    out << "</bankData>\n"
        << "<currentmode><key1000>0</key1000></currentmode>\n"
        << "<currentbank><key0><key3100>3</key3100></key0><key1><key2200>0</key2200></key1></currentbank>\n"
        << "<currentpad><key1100>0</key1100></currentpad>\n"
        << "<currentcurve><key4000>0</key4000></currentcurve>\n"
        << "</parameters>\n";
    return m;
}

} // namespace tapdesk_e2e
