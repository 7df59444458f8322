// The main window's page for normal mode: sixteen bank buttons, the sixteen
// pads of the selected bank and the 128-key keyboard with its scroll bar.
// Banks 0-7 are user banks whose pads edit their notes; banks 8-15 are
// static banks whose pads only show fixed labels. Copies and pastes banks
// and notes through the clipboard.
#pragma once

#include "cframe.h"
#include "ui_normalview.h"

class CBankButtonGroup;
class CKeyboard;
class CMemAPIWrapper;
class CNotePad;
class CPadButtonGroup;
class CRadioButton;
class CStaticPad;

class CNormalView : public CFrame, public Ui::NormalView {
    Q_OBJECT
public:
    // What Copy and Paste act on.
    enum FocusKind { UserBank = 0, NotePad = 2, StaticBank = 3, StaticPad = 4 };

    CNormalView(QWidget* parent, CMemAPIWrapper* memAPI);
    ~CNormalView() override;

    void initialize();
    // Factory notes into banks 0-7 and bank 3 selected; nothing is sent.
    void loadFactoryPreset();
    // Asks the unit for banks 0-7 of normal mode, up to the first failure.
    bool requestAllBanks();

    void copy();
    void paste();
    bool canCopy() const;
    bool canPaste() const;

    CKeyboard* keyboard() const { return m_keyboard; }
    CPadButtonGroup* notePadGroup() const { return m_notePadGroup; }
    CPadButtonGroup* staticPadGroup() const { return m_staticPadGroup; }
    CBankButtonGroup* bankGroup() const { return m_bankGroup; }
    int focusKind() const { return m_focusKind; }
    QWidget* focusWidget() const { return m_focusWidget; }
    QWidget* notePadArea() const { return m_notePadArea; }
    QWidget* staticPadArea() const { return m_staticPadArea; }
    CNotePad* notePad(int pad) const;
    CStaticPad* staticPad(int pad) const;
    CRadioButton* bankButton(int bank) const;

public slots:
    void slideKeyboard();
    void padClicked(int id);
    void staticPadClicked(int id);
    void bankClicked(int id);
    void updatedBank();
    void calledNoteChanged(int note);
    void calledSlideKeyboard(int steps);
    void updateView();
    void padValueChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    // The view draws only its background (its pads and keys are widgets).
    bool drawsOnlyBackground() const override { return true; }

private:
    void createBankButtons();
    void createNotePads();
    void createStaticPads();
    void createKeyboard();
    int checkedBank() const;

    CMemAPIWrapper* m_memAPI = nullptr;
    CKeyboard* m_keyboard = nullptr;
    CPadButtonGroup* m_notePadGroup = nullptr;
    CPadButtonGroup* m_staticPadGroup = nullptr;
    CBankButtonGroup* m_bankGroup = nullptr;
    int m_focusKind = 0;
    QWidget* m_focusWidget = nullptr;
    QWidget* m_notePadArea = nullptr;
    QWidget* m_staticPadArea = nullptr;
};
