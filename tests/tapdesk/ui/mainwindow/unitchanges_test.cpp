// What the user is doing in a view while the unit changes what the window
// shows: a held stepper, a drag or a typed entry must not land in the mode
// or bank the unit switched to, a value changed on the unit is shown and not
// sent back, and the edit-type button's keys act on the current bank only.
#include "clineedit.h"
#include "conoffbutton.h"
#include "cspinbutton.h"
#include "ctextslider.h"
#include "mainwindow_fixture.h"
#include "slideeditor.h"

#include <functional>

namespace mwtest {
namespace {

using std::chrono::milliseconds;
using sim::pd::Bytes;
using sim::pd::State;

// Velocity of pad 5 in four-velocity mode, note of pad 5 in normal mode.
constexpr int kPad = 5;

class UnitChangeTest : public MainWindowTest {
public:
    // The rows below reach these.
    using MainWindowTest::types;
    using MainWindowTest::unit;
    using MainWindowTest::window;

    // The unit selects mode, pad and banks, and the window follows.
    void unitSelects(const State& state)
    {
        unit->editState(state);
        ASSERT_TRUE(pumpUntil([&] { return windowShows(state); })) << "the window did not follow the unit";
        settle();
    }

    bool windowShows(const State& state)
    {
        CMemAPIWrapper* model = window->memApi();
        if (model->currentMode() != state.mode || model->currentPad() != state.pad)
            return false;
        if (state.mode == 1)
            return window->fourVeloView()->isVisible()
                   && window->fourVeloView()->bankGroup()->checkedId() == state.fourVeloBank;
        return window->normalView()->isVisible() && window->normalView()->bankGroup()->checkedId() == state.normalBank;
    }

    // Waits for the model to take the unit's change without running the
    // window's events: nothing of the window moves in between.
    void awaitModel(const std::function<bool()>& taken)
    {
        QElapsedTimer clock;
        clock.start();
        while (!taken() && clock.elapsed() < 3000)
            QTest::qSleep(1);
        ASSERT_TRUE(taken()) << "the model did not take the unit's change";
    }

    CSlideEditor* velocityEditor() { return window->fourVeloView()->pad(kPad)->editor(); }
    CSlideEditor* noteEditor() { return window->normalView()->notePad(kPad)->editor(); }

    // The stepper's up arrow pressed and held until it has stepped twice.
    void holdUp(CSlideEditor* editor)
    {
        COnOffButton* up = editor->stepper()->upButton();
        // The toolkit's 300 and 100 ms, shortened.
        up->setAutoRepeatDelay(20);
        up->setAutoRepeatInterval(20);
        const int start = editor->value();
        const QPoint centre = up->rect().center();
        QCursor::setPos(up->mapToGlobal(centre));
        QTest::mousePress(up, Qt::LeftButton, Qt::NoModifier, centre);
        ASSERT_TRUE(up->isDown());
        ASSERT_TRUE(pumpUntil([&] { return editor->value() >= start + 2; })) << "the arrow does not repeat";
    }
    void releaseUp(CSlideEditor* editor)
    {
        COnOffButton* up = editor->stepper()->upButton();
        QTest::mouseRelease(up, Qt::LeftButton, Qt::NoModifier, up->rect().center());
        settle();
    }

    // A drag on the editor's value: pressed, then moved up.
    void pressSlider(CSlideEditor* editor)
    {
        QAbstractSlider* slider = editor->slider();
        const QPoint centre = slider->rect().center();
        QCursor::setPos(slider->mapToGlobal(centre));
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, centre);
        ASSERT_TRUE(static_cast<CTextSlider*>(slider)->isDragging());
    }
    void dragUp(CSlideEditor* editor, int pixels)
    {
        QAbstractSlider* slider = editor->slider();
        const QPoint global = slider->mapToGlobal(slider->rect().center()) - QPoint(0, pixels);
        QMouseEvent move(QEvent::MouseMove, QPointF(slider->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
        settle();
    }
    void releaseSlider(CSlideEditor* editor)
    {
        QAbstractSlider* slider = editor->slider();
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, slider->mapFromGlobal(QCursor::pos()));
        settle();
    }

    // A double-click opens the typed entry; the text is typed, not yet ended.
    void typeInto(CSlideEditor* editor, const QString& text)
    {
        auto* slider = static_cast<CTextSlider*>(editor->slider());
        const QPoint centre = slider->rect().center();
        QCursor::setPos(slider->mapToGlobal(centre));
        QTest::mouseDClick(slider, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, centre);
        ASSERT_TRUE(slider->isEditing());
        QTest::keyClicks(slider->lineEdit(), text);
        settle();
    }
    void pressReturn(CSlideEditor* editor)
    {
        QTest::keyClick(static_cast<CTextSlider*>(editor->slider())->lineEdit(), Qt::Key_Return);
        settle();
    }

    // Nothing the user began is still going on anywhere in the window.
    void expectNothingInProgress()
    {
        for (CSpinButton* stepper : window->findChildren<CSpinButton*>())
            EXPECT_FALSE(stepper->upButton()->isDown() || stepper->downButton()->isDown());
        for (CTextSlider* slider : window->findChildren<CTextSlider*>()) {
            EXPECT_FALSE(slider->isDragging());
            EXPECT_FALSE(slider->isEditing());
        }
    }

    // Every stored id belongs to the mode it is stored under.
    void expectNoStrayIds()
    {
        const QVariantMap tree = window->memApi()->parameterMap();
        for (auto mode = tree.cbegin(); mode != tree.cend(); ++mode) {
            const QVariantMap banks = mode.value().toMap();
            for (auto bank = banks.cbegin(); bank != banks.cend(); ++bank) {
                const QVariantMap ids = bank.value().toMap();
                for (auto id = ids.cbegin(); id != ids.cend(); ++id) {
                    const int n = id.key().toInt();
                    const bool normal = n >= 3000 && n < 3016;
                    EXPECT_EQ(normal, mode.key() == "0")
                        << "id " << n << " = " << id.value().toInt() << " in mode " << mode.key().toStdString()
                        << " bank " << bank.key().toStdString();
                }
            }
        }
    }

    // The unit holds what the model holds.
    void expectUnitMatchesModel()
    {
        const sim::pd::Memory m = unit->memory();
        CMemAPIWrapper* model = window->memApi();
        for (int b = 0; b < 8; ++b) {
            const auto& fv = m.fourVelo[size_t(b)];
            EXPECT_EQ(fv.editType, model->param(1, b, 2300)) << "bank " << b;
            for (int p = 0; p < 16; ++p) {
                EXPECT_EQ(m.normal[size_t(b)].notes[size_t(p)], model->param(0, b, 3000 + p)) << b << " " << p;
                EXPECT_EQ(fv.velocities[size_t(p)], model->param(1, b, 2000 + p)) << b << " " << p;
            }
        }
    }
};

// A value the model holds at the end: tree[mode][bank][id].
struct Value {
    int mode, bank, id, value;
};

struct Row {
    const char* id;
    State start;                               // the window as the user begins
    std::function<void(UnitChangeTest&)> begin;   // the user's edit, under way
    std::function<void(UnitChangeTest&)> change;  // the change while it is
    std::function<void(UnitChangeTest&)> finish;  // the user lets go
    std::vector<Bytes> sent;                   // what the unit gets from the change on
    std::vector<Value> changed;                // the model's changes from the change on
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.id;
}

// The unit switches and the model has it before the window hears of it.
std::function<void(UnitChangeTest&)> unitSwitches(State to)
{
    return [to](UnitChangeTest& t) {
        t.unit->editState(to);
        t.awaitModel([&] {
            CMemAPIWrapper* m = t.window->memApi();
            return m->currentMode() == to.mode && m->currentPad() == to.pad
                   && m->currentBank() == (to.mode == 1 ? to.fourVeloBank : to.normalBank);
        });
    };
}

std::vector<Bytes> editTypeMessage(int bank, int value)
{
    return {sim::pd::editType(1, bank, value)};
}

std::vector<std::string> hex(const std::vector<Bytes>& messages)
{
    std::vector<std::string> out;
    for (const Bytes& m : messages)
        out.push_back(QByteArray(reinterpret_cast<const char*>(m.data()), qsizetype(m.size())).toHex(' ').toStdString());
    return out;
}

// The tree as text, for the failure message.
std::string text(const QVariantMap& tree)
{
    std::string out;
    for (auto mode = tree.cbegin(); mode != tree.cend(); ++mode) {
        const QVariantMap banks = mode.value().toMap();
        for (auto bank = banks.cbegin(); bank != banks.cend(); ++bank) {
            out += "\n[" + mode.key().toStdString() + "][" + bank.key().toStdString() + "]";
            const QVariantMap ids = bank.value().toMap();
            for (auto id = ids.cbegin(); id != ids.cend(); ++id)
                out += " " + id.key().toStdString() + "=" + std::to_string(id.value().toInt());
        }
    }
    return out;
}

const Row kRows[] = {
    {"HeldVelocityArrowWhileTheUnitSwitchesToNormalMode",
     State{1, kPad, 3, 0, 0},
     [](UnitChangeTest& t) { t.holdUp(t.velocityEditor()); },
     unitSwitches(State{0, kPad, 3, 0, 0}),
     [](UnitChangeTest& t) { t.releaseUp(t.velocityEditor()); },
     {},
     {}},
    {"HeldNoteArrowWhileTheUnitSwitchesToFourVelocityMode",
     State{0, kPad, 2, 2, 0},
     [](UnitChangeTest& t) { t.holdUp(t.noteEditor()); },
     unitSwitches(State{1, kPad, 2, 2, 0}),
     [](UnitChangeTest& t) { t.releaseUp(t.noteEditor()); },
     {},
     {}},
    {"VelocityDragWhileTheUnitSelectsAnotherBank",
     State{1, kPad, 3, 0, 0},
     [](UnitChangeTest& t) {
         t.pressSlider(t.velocityEditor());
         t.dragUp(t.velocityEditor(), 2);
     },
     unitSwitches(State{1, kPad, 3, 1, 0}),
     [](UnitChangeTest& t) {
         t.dragUp(t.velocityEditor(), 2);
         t.releaseSlider(t.velocityEditor());
     },
     {},
     {}},
    {"NoteDragWhileTheUnitSelectsAnotherBank",
     State{0, kPad, 2, 0, 0},
     [](UnitChangeTest& t) {
         t.pressSlider(t.noteEditor());
         t.dragUp(t.noteEditor(), 2);
     },
     unitSwitches(State{0, kPad, 4, 0, 0}),
     [](UnitChangeTest& t) {
         t.dragUp(t.noteEditor(), 2);
         t.releaseSlider(t.noteEditor());
     },
     {},
     {}},
    {"TypedVelocityWhileTheUnitSelectsAnotherBank",
     State{1, kPad, 3, 0, 0},
     [](UnitChangeTest& t) { t.typeInto(t.velocityEditor(), "99"); },
     unitSwitches(State{1, kPad, 3, 1, 0}),
     [](UnitChangeTest& t) { t.pressReturn(t.velocityEditor()); },
     {},
     {}},
    {"TypedNoteWhileTheUnitSwitchesToFourVelocityMode",
     State{0, kPad, 2, 2, 0},
     [](UnitChangeTest& t) { t.typeInto(t.noteEditor(), "99"); },
     unitSwitches(State{1, kPad, 2, 2, 0}),
     [](UnitChangeTest& t) { t.pressReturn(t.noteEditor()); },
     {},
     {}},
    {"UnitsOwnVelocityInTheSelectedRowWithEditTypeOn",
     State{1, 4, 3, 0, 0},
     [](UnitChangeTest&) {},
     [](UnitChangeTest& t) {
         t.unit->editVelocity(0, kPad, 100);
         t.awaitModel([&] { return t.window->memApi()->param(1, 0, 2000 + kPad) == 100; });
     },
     [](UnitChangeTest& t) {
         EXPECT_TRUE(pumpUntil([&] { return t.window->fourVeloView()->pad(kPad)->value() == 100; }));
         EXPECT_EQ(t.window->fourVeloView()->pad(4)->value(), 63);
     },
     {},
     {{1, 0, 2000 + kPad, 100}}},
    {"SpaceOnTheEditTypeButtonAfterAShiftClick",
     State{1, kPad, 3, 2, 0},
     [](UnitChangeTest& t) {
         CEditTypeButton* button = t.window->fourVeloView()->editTypeButton();
         const QPoint centre = button->rect().center();
         QCursor::setPos(button->mapToGlobal(centre));
         QTest::mouseClick(button, Qt::LeftButton, Qt::ShiftModifier, centre);
         settle();
         ASSERT_FALSE(button->isChecked());
         ASSERT_EQ(t.types(), std::vector<int>{MessageType::EditTypeAllBanks});
     },
     [](UnitChangeTest& t) {
         QTest::keyClick(t.window->fourVeloView()->editTypeButton(), Qt::Key_Space);
         settle();
     },
     [](UnitChangeTest& t) { EXPECT_TRUE(t.window->fourVeloView()->editTypeButton()->isChecked()); },
     editTypeMessage(2, 1),
     {{1, 2, 2300, 1}}},
};

class UnitChangeRows : public UnitChangeTest, public ::testing::WithParamInterface<Row> {};

TEST_P(UnitChangeRows, NothingLandsElsewhereAndNothingIsSentBack)
{
    const Row& row = GetParam();
    startOnline();
    unitSelects(row.start);
    ASSERT_FALSE(HasFatalFailure());
    row.begin(*this);
    ASSERT_FALSE(HasFatalFailure());

    // Where the change starts from, with the window standing still.
    clearUnit();
    QVariantMap expected = window->memApi()->parameterMap();
    for (const Value& v : row.changed) {
        QVariantMap banks = expected.value(QString::number(v.mode)).toMap();
        QVariantMap ids = banks.value(QString::number(v.bank)).toMap();
        ids.insert(QString::number(v.id), v.value);
        banks.insert(QString::number(v.bank), ids);
        expected.insert(QString::number(v.mode), banks);
    }

    row.change(*this);
    ASSERT_FALSE(HasFatalFailure());
    settle(200); // the user holds on meanwhile
    expectNothingInProgress();
    row.finish(*this);
    settle(50);

    std::vector<Bytes> got;
    for (const auto& r : sysex())
        got.push_back(r.bytes);
    EXPECT_EQ(hex(got), hex(row.sent));
    EXPECT_EQ(text(window->memApi()->parameterMap()), text(expected));
    expectNoStrayIds();
    expectUnitMatchesModel();
}

INSTANTIATE_TEST_SUITE_P(Rows, UnitChangeRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.id); });

} // namespace
} // namespace mwtest
