#include "filedialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(FileDialogRecorder, AnswersInOrderThenCancelsAndRestoresThePreviousHook)
{
    int outerCalls = 0;
    FileDialogHook previous = setFileDialogHook([&](const FileDialogRequest&) {
        ++outerCalls;
        return QStringLiteral("outer");
    });
    {
        FileDialogRecorder recorder;
        recorder.queueAnswer("a.xpd");
        EXPECT_EQ(showOpenFileDialog(nullptr, "Open file", "/docs", "F (*.XPD)"), QStringLiteral("a.xpd"));
        EXPECT_EQ(showSaveFileDialog(nullptr, "Save file", "/docs/untitled", "F (*.XPD)",
                                     QFileDialog::DontConfirmOverwrite),
                  QString());
        ASSERT_EQ(recorder.records().size(), 2u);
        EXPECT_EQ(recorder.records()[0].kind, FileDialogRequest::Open);
        EXPECT_EQ(recorder.records()[0].directory, QStringLiteral("/docs"));
        EXPECT_EQ(recorder.records()[1].kind, FileDialogRequest::Save);
        EXPECT_EQ(recorder.records()[1].options, QFileDialog::Options(QFileDialog::DontConfirmOverwrite));
    }
    EXPECT_EQ(showOpenFileDialog(nullptr, "Open file", QString(), QString()), QStringLiteral("outer"));
    EXPECT_EQ(outerCalls, 1);
    setFileDialogHook(std::move(previous));
}

} // namespace
