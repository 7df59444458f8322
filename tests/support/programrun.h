// Running a whole program as a process in a test: started with an
// environment of the test's making, ended as the session ends it (SIGTERM),
// killed if still there when the test ends; a simulated unit module's log
// read back line by line.
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testsupport {

// How long a second start may take to hand over and end: it asks every
// window of the session in turn, each for up to 3 s, which a busy first
// instance under a sanitizer on two cores can use up.
inline constexpr int kSecondStartMs = 30000;

class ProgramRuns {
public:
    ProgramRuns() = default;
    ~ProgramRuns()
    {
        for (QProcess* p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }
    ProgramRuns(const ProgramRuns&) = delete;
    ProgramRuns& operator=(const ProgramRuns&) = delete;

    QProcess* launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
    {
        auto* process = new QProcess;
        m_processes.push_back(process);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Ends the program as the session does; its exit code.
    static int terminate(QProcess* process)
    {
        process->terminate();
        EXPECT_TRUE(process->waitForFinished(10000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        return process->exitCode();
    }

private:
    std::vector<QProcess*> m_processes;
};

// The lines of a unit module's log.
inline QStringList logLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// A log line: direction ("rx" or "tx"), cable 3, the bytes in hex.
inline QString logLine(const char* direction, const std::vector<uint8_t>& bytes)
{
    QString text = QString::fromLatin1(direction) + " 3";
    for (uint8_t b : bytes)
        text += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

} // namespace testsupport
