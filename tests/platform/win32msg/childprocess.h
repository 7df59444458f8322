// A program started by a test, whose standard output is read line by line.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>

class ChildProcess {
public:
    ChildProcess(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        m_process.waitForStarted(kLimitMs);
    }

    ~ChildProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kLimitMs);
        }
    }

    qint64 pid() const { return m_process.processId(); }

    // The first line that starts with `prefix`, waiting for it at most a
    // (generous) bound; empty when none came.
    QString waitForLine(const QString& prefix)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (const QString& line : m_lines) {
                if (line.startsWith(prefix))
                    return line;
            }
            if (timer.elapsed() > kLimitMs)
                return {};
            if (!m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning) {
                pump();
                for (const QString& line : m_lines) {
                    if (line.startsWith(prefix))
                        return line;
                }
                return {};
            }
            pump();
        }
    }

    // Every line written so far.
    QStringList lines()
    {
        m_process.waitForReadyRead(0);
        pump();
        return m_lines;
    }

    void write(const QByteArray& text) { m_process.write(text); m_process.waitForBytesWritten(kLimitMs); }
    void closeInput() { m_process.closeWriteChannel(); }

    // The exit code, or -1 when the program crashed or did not end.
    int waitForExit()
    {
        if (!m_process.waitForFinished(kLimitMs) && m_process.state() != QProcess::NotRunning)
            return -1;
        pump();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(kLimitMs);
        pump();
    }

private:
    void pump()
    {
        m_pending += m_process.readAllStandardOutput();
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
    }

    static constexpr int kLimitMs = 20000;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

// Readable failure messages for QString values.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
