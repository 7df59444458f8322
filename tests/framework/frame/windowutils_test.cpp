/*
 * Exercises helpers that act on live widgets: fonts are fitted by family and handed down the
 * widget tree, message boxes are answered by a hook in place of a user, and the stay-on-top state
 * goes through SetWindowPos. A recorder or hook receives each box request and returns the answer,
 * and the hook that was there before has to come back afterwards. The test that runs a real box
 * depends on this, since it needs no hook to be installed. The stay-on-top test reads a shared
 * call log, which it clears first.
 */
#include "uistrings.h"
#include "windowutils.h"

#include <windows.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// ---- adjustFonts ----

struct FontCase {
    // Together the rows cover a size that shrinks (12 to 7), one that grows (3 to 8) and families
    // that must be left alone.
    const char* family;
    int pointSize;
    int expectedSize; // 0: left untouched
};

TEST(AdjustFonts, InterfaceFamiliesGetTheirSizeWithoutAntialiasing)
{
    const FontCase cases[] = {
        {"Norvane RDX7 Bold", 12, 7},
        {"Norvane RDX8 Regular", 3, 8},
        {"Norvane RDX10 Bold", 20, 10},
        {"DejaVu Sans", 12, 0},
        {"norvane rdx7 bold", 12, 0}, // family names compare exactly
    };
    for (const FontCase& c : cases) {
        // A new widget for each row, so no font setting carries over from the row before.
        QWidget widget;
        QFont font(QString::fromLatin1(c.family), c.pointSize);
        // Set to the opposite of what an interface family gets, so both a change and the lack of
        // one can be seen.
        font.setStyleStrategy(QFont::PreferAntialias);
        widget.setFont(font);
        adjustFonts(&widget);
        if (c.expectedSize) {
            EXPECT_EQ(widget.font().pointSize(), c.expectedSize) << c.family;
            // Only the NoAntialias bits are compared, so the widget's font may carry further
            // strategy flags.
            EXPECT_EQ(widget.font().styleStrategy() & QFont::NoAntialias, QFont::NoAntialias) << c.family;
            EXPECT_EQ(widget.font().styleHint(), QFont::AnyStyle) << c.family;
        } else {
            EXPECT_EQ(widget.font().pointSize(), c.pointSize) << c.family;
            EXPECT_EQ(widget.font().styleStrategy(), QFont::PreferAntialias) << c.family;
        }
        EXPECT_EQ(widget.font().family(), QString::fromLatin1(c.family));
        // The font made ahead for a family is the one a widget gets.
        if (c.expectedSize) {
            const QFont made = interfaceFont(QString::fromLatin1(c.family));
            EXPECT_EQ(made.family(), widget.font().family());
            EXPECT_EQ(made.pointSize(), widget.font().pointSize());
            // The widget's strategy is masked but the ready-made font's is not: that one must hold
            // NoAntialias and nothing else.
            EXPECT_EQ(made.styleStrategy(), widget.font().styleStrategy() & QFont::NoAntialias) << c.family;
            EXPECT_EQ(made.styleHint(), widget.font().styleHint());
            EXPECT_EQ(made.style(), widget.font().style());
        }
    }
}

// The tree has two branches. child and grandchild have no font of their own and end with the 10
// point font of top, while own keeps its family, goes from 20 to 8 points and passes that on to
// underOwn.
TEST(AdjustFonts, ChildrenTakeTheParentsFontDepthFirst)
{
    QWidget top;
    top.setFont(QFont(FONT_BOLD_10, 14));
    QWidget* child = new QWidget(&top);
    QWidget* grandchild = new QWidget(child);
    QWidget* own = new QWidget(&top);
    own->setFont(QFont(FONT_REGULAR_8, 20));
    QLabel* underOwn = new QLabel(own);

    adjustFonts(&top);

    EXPECT_EQ(top.font().pointSize(), 10);
    // Plain Qt inheritance would show the same font without setting this attribute. It proves that
    // the font was set on the child explicitly.
    EXPECT_TRUE(child->testAttribute(Qt::WA_SetFont));
    EXPECT_EQ(child->font().family(), FONT_BOLD_10);
    EXPECT_EQ(child->font().pointSize(), 10);
    EXPECT_EQ(grandchild->font().pointSize(), 10);
    EXPECT_EQ(own->font().family(), FONT_REGULAR_8);
    EXPECT_EQ(own->font().pointSize(), 8);
    EXPECT_EQ(underOwn->font().family(), FONT_REGULAR_8);
    EXPECT_EQ(underOwn->font().pointSize(), 8);
}

// With no font set anywhere in the tree there is nothing to hand down, so no widget may be marked
// as having its own font.
TEST(AdjustFonts, WithoutAnyOwnFontTheApplicationFontStays)
{
    QWidget top;
    QWidget* child = new QWidget(&top);
    adjustFonts(&top);
    EXPECT_FALSE(top.testAttribute(Qt::WA_SetFont));
    EXPECT_FALSE(child->testAttribute(Qt::WA_SetFont));
    EXPECT_EQ(child->font(), QApplication::font());
    // A null widget is accepted and does nothing that the test could see; the call just has to
    // return.
    adjustFonts(nullptr);
}

// ---- message boxes ----

TEST(MessageBox, WarningIsRecordedAndAnswered)
{
    // The button given here is the answer to each box for which no answer was queued.
    MessageBoxRecorder recorder(QMessageBox::Ok);
    QWidget parent;
    const auto answer = showWarning(&parent, TITLE_LOST_CONNECTION, MSG_LOST_CONNECTION, QMessageBox::Ok,
                                    QMessageBox::Ok);
    EXPECT_EQ(answer, QMessageBox::Ok);
    ASSERT_EQ(recorder.records().size(), 1u);
    const auto& r = recorder.records()[0];
    // Compares addresses: the box must be tied to the very widget passed in.
    EXPECT_EQ(r.parent, &parent);
    EXPECT_EQ(r.icon, QMessageBox::Warning);
    EXPECT_EQ(r.title, QString());
    EXPECT_EQ(r.text, MSG_LOST_CONNECTION);
    EXPECT_EQ(r.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(r.defaultButton, QMessageBox::Ok);
    EXPECT_TRUE(r.windowFlags.testFlag(Qt::Dialog));
    EXPECT_TRUE(r.windowFlags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    EXPECT_TRUE(r.modal);
}

TEST(MessageBox, QuestionAnswersQueuedThenDefault)
{
    // Made without a fixed answer, so once the queue is empty a box is answered with its own
    // default button.
    MessageBoxRecorder recorder;
    recorder.queueAnswer(QMessageBox::Yes);
    const auto buttons = QMessageBox::Yes | QMessageBox::No;
    EXPECT_EQ(showQuestion(nullptr, TITLE_REVERT, MSG_REVERT, buttons, QMessageBox::No), QMessageBox::Yes);
    // The one queued Yes was used up by the call above, so this one falls back to the default, No.
    EXPECT_EQ(showQuestion(nullptr, TITLE_REVERT, MSG_REVERT, buttons, QMessageBox::No), QMessageBox::No);
    ASSERT_EQ(recorder.records().size(), 2u);
    EXPECT_EQ(recorder.records()[1].icon, QMessageBox::Question);
    EXPECT_EQ(recorder.records()[1].buttons, buttons);
    EXPECT_EQ(recorder.records()[1].defaultButton, QMessageBox::No);
}

TEST(MessageBox, HookSeesTheBoxAsBuilt)
{
    QMessageBox::StandardButton defaultSeen = QMessageBox::NoButton;
    QString textSeen;
    auto previous = setMessageBoxHook([&](const MessageBoxRequest& request) {
        // The box knows its default as a button object; standardButton() turns that back into the
        // enum value to compare.
        defaultSeen = request.box->standardButton(request.box->defaultButton());
        textSeen = request.box->text();
        EXPECT_EQ(request.box->icon(), QMessageBox::Question);
        EXPECT_EQ(request.box->windowTitle(), QStringLiteral("Save file"));
        // Differs from the default button Yes, so the result below can only come from the hook.
        return QMessageBox::Cancel;
    });
    EXPECT_EQ(showMessageBox(nullptr, QMessageBox::Question, QStringLiteral("Save file"), MSG_MODIFIED,
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes),
              QMessageBox::Cancel);
    // The lambda holds references to locals of this test, so it must be taken out before they go
    // out of scope.
    setMessageBoxHook(std::move(previous));
    EXPECT_EQ(defaultSeen, QMessageBox::Yes);
    EXPECT_EQ(textSeen, MSG_MODIFIED);
}

TEST(MessageBox, RecorderRestoresThePreviousHook)
{
    MessageBoxRecorder outer(QMessageBox::Ok);
    {
        // Takes over until the end of the block. The outer recorder must not see box "x", which is
        // why it holds one record at the end and not two.
        MessageBoxRecorder inner(QMessageBox::Cancel);
        EXPECT_EQ(showWarning(nullptr, QString(), QStringLiteral("x"), QMessageBox::Ok | QMessageBox::Cancel,
                              QMessageBox::Ok),
                  QMessageBox::Cancel);
    }
    EXPECT_EQ(showWarning(nullptr, QString(), QStringLiteral("y"), QMessageBox::Ok, QMessageBox::Ok), QMessageBox::Ok);
    ASSERT_EQ(outer.records().size(), 1u);
    EXPECT_EQ(outer.records()[0].text, QStringLiteral("y"));
}

TEST(MessageBox, WithoutHookTheRealBoxRunsModally)
{
    // Queued before the call because showQuestion() blocks. The timer fires inside the event loop
    // of the box, when the box is already the active modal widget.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), MSG_FACTORY_PRESET);
        // Clicking ends that event loop, and the clicked button becomes the return value.
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(showQuestion(nullptr, TITLE_FACTORY_PRESET, MSG_FACTORY_PRESET, QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No),
              QMessageBox::No);
}

// ---- stay on top ----

TEST(StaysOnTop, GoesThroughSetWindowPos)
{
    // The log outlives single tests, so calls left by earlier ones would spoil the count of two.
    plat::win32::clearSetWindowPosCalls();
    QWidget window;
    window.setGeometry(50, 60, 446, 680);
    window.show();
    // Read after show(), so that only changes made by the calls below count.
    const QRect before = window.geometry();

    setStaysOnTop(&window, true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window.geometry(), before);
    // Changing window flags through QWidget's own setter hides a shown window. Both the flag and
    // the visibility must hold here.
    EXPECT_TRUE(window.isVisible());
    setStaysOnTop(&window, false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Must leave no entry in the log, which the count of two confirms.
    setStaysOnTop(nullptr, true);

    const auto calls = plat::win32::setWindowPosCalls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        // The same handle in both calls shows that the native window was not made anew between
        // them.
        EXPECT_EQ(call.window, reinterpret_cast<HWND>(window.winId()));
        EXPECT_EQ(call.flags, SWP_NOMOVE | SWP_NOSIZE);
        // The OR is zero only if all four are zero. With SWP_NOMOVE and SWP_NOSIZE the system
        // ignores these values anyway.
        EXPECT_EQ(call.x | call.y | call.cx | call.cy, 0);
    }
    EXPECT_EQ(calls[0].insertAfter, HWND_TOPMOST);
    EXPECT_EQ(calls[1].insertAfter, HWND_NOTOPMOST);
}

} // namespace
