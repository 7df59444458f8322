// The control panel programs for a person, run as a process with an applet
// named on the command line: what they report when the dialog sent nothing.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PanelProgram : public testing::TestWithParam<const char*> {};

TEST_P(PanelProgram, SaysNothingSentWhenTheDialogSentNothing)
{
    QTemporaryDir session;
    ASSERT_TRUE(session.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VRX_SESSION_DIR", session.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString::fromUtf8(GetParam()), {QStringLiteral(SILENT_APPLET)});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "nothing sent\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, PanelProgram, testing::Values(WIREMM_PANEL_SIM, WIREMMW_PANEL_SIM));

} // namespace
