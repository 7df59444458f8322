// One knob's panel: the LED ring and the five value editors (LED type, CC
// number, MIDI channel, maximum, minimum), which part is selected for copy
// and paste, and the context menu. The main window (the parent) supplies
// the slots setEditMenuEnable(), copy() and paste().
#pragma once

#include <QRect>
#include <QWidget>

class CImageSlider;
class CKnobLED;
class CMemAPIWrapper;
class CSlideEditor;
class QMenu;

class CControlView : public QWidget {
    Q_OBJECT
public:
    // What is selected: the whole knob (its LED) or one setting.
    enum Selection { WholeKnob = 0, CCNumber = 1, MIDIChannel = 2, Maximum = 3, Minimum = 4, LEDType = 5 };

    static constexpr QRect ledRect = QRect(QPoint(0, 0), QPoint(86, 86));
    static constexpr QRect ledTypeRect = QRect(QPoint(8, 104), QPoint(80, 118));
    static constexpr QRect ccNumberRect = QRect(QPoint(8, 142), QPoint(80, 156));
    static constexpr QRect midiChannelRect = QRect(QPoint(8, 180), QPoint(80, 194));
    static constexpr QRect maxRect = QRect(QPoint(8, 218), QPoint(80, 232));
    static constexpr QRect minRect = QRect(QPoint(8, 256), QPoint(80, 270));

    CControlView(QWidget* mainWindow, CMemAPIWrapper* model);
    ~CControlView() override;

    void setupKnob(int knob);
    void createKnobLED();
    void createCCNumberEditor();
    void createMIDIChannelEditor();
    void createMaxEditor();
    void createMinEditor();
    void createLEDTypeEditor();
    // Factory settings of this knob into the model and its position to 0;
    // nobody is notified.
    void loadFactoryPreset();

    void copy();
    void paste();
    bool canPaste() const;
    // The context menu, not yet shown: Copy, and Paste enabled by canPaste.
    QMenu* createContextMenu();
    void showContextMenu(const QPoint& globalPosition);

    int knob() const { return m_knob; }
    void setKnob(int knob) { m_knob = knob; }
    int selectionKind() const { return m_kind; }
    QWidget* selectedWidget() const { return m_selected; }
    CKnobLED* knobLED() const { return m_led; }
    CSlideEditor* ccNumberEditor() const { return m_ccNumber; }
    CSlideEditor* midiChannelEditor() const { return m_midiChannel; }
    CSlideEditor* maxEditor() const { return m_max; }
    CSlideEditor* minEditor() const { return m_min; }
    CSlideEditor* ledTypeEditor() const { return m_ledType; }
    // The clipboard type of a selection kind.
    static QString mimeType(int kind);

signals:
    void selected(int numOfKnob);

public slots:
    void sliderSelect(QWidget* slider);
    void knobSelect();

    // A context-menu event over one of the panel's parts selects it and
    // opens the menu; anything else goes on.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    CSlideEditor* createTextEditor(const QRect& rect, int kind, int maximum, int displayOffset);
    void watch(CSlideEditor* editor);

    CMemAPIWrapper* m_model;
    int m_knob = 0;
    CKnobLED* m_led = nullptr;
    CSlideEditor* m_ccNumber = nullptr;
    CSlideEditor* m_midiChannel = nullptr;
    CSlideEditor* m_max = nullptr;
    CSlideEditor* m_min = nullptr;
    CSlideEditor* m_ledType = nullptr;
    int m_kind = WholeKnob;
    QWidget* m_selected = nullptr;
    QWidget* m_mainWindow;
};
