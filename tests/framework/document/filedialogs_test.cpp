/*
 * Drives the open and save file dialog functions through a hook that answers in place of the user.
 * FileDialogRecorder puts in such a hook for its own lifetime, gives out queued answers in order
 * and keeps the requests for inspection. The second test feeds a table of filters and typed names
 * through the save call to pin down when an ending is added.
 */
#include "filedialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(FileDialogRecorder, AnswersInOrderThenCancelsAndRestoresThePreviousHook)
{
    int outerCalls = 0;
    // Captures outerCalls by reference, so the hook must be replaced before this function returns.
    FileDialogHook previous = setFileDialogHook([&](const FileDialogRequest&) {
        ++outerCalls;
        return QStringLiteral("outer");
    });
    {
        FileDialogRecorder recorder;
        recorder.queueAnswer("a.xpd");
        EXPECT_EQ(showOpenFileDialog(nullptr, "Open file", "/docs", "F (*.XPD)"), QStringLiteral("a.xpd"));
        // The one queued answer is used up, so this call gets an empty string, as after a cancel;
        // the outer hook is not asked.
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

TEST(SaveFileDialog, ANameWithoutTheDocumentsEndingGetsIt)
{
    // Only the filter's own ending counts, in either case: the ".0" of "Live 2.0" and a dot in a
    // directory name do not.
    struct Case {
        QString filter, typed, saved;
    } cases[] = {
        {"VRX-PD files (*.XPD)", "/docs/song", "/docs/song.XPD"},
        {"VRX-QC files (*.XQC)", "/docs/song", "/docs/song.XQC"},
        {"VRX-QC files (*.XQC)", "/docs/song.XQC", "/docs/song.XQC"},
        {"VRX-QC files (*.XQC)", "/docs/song.xqc", "/docs/song.xqc"},
        {"VRX-QC files (*.XQC)", "/docs/Live 2.0", "/docs/Live 2.0.XQC"},
        {"VRX-QC files (*.XQC)", "/my.docs/song", "/my.docs/song.XQC"},
        {"VRX-PD files (*.XPD)", "/docs/song.XQC", "/docs/song.XQC.XPD"},
        {"VRX-PD files (*.XPD)", "", ""}, // cancelled
        {"All files (*)", "/docs/song", "/docs/song"},
    };
    for (const Case& c : cases) {
        FileDialogRecorder recorder;
        recorder.queueAnswer(c.typed);
        EXPECT_EQ(showSaveFileDialog(nullptr, "Save file", "/docs/untitled", c.filter,
                                     QFileDialog::DontConfirmOverwrite),
                  c.saved)
            << qPrintable(c.filter + " " + c.typed);
    }
}

} // namespace
