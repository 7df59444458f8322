// The main window's page for four-velocity mode: eight bank buttons, the
// sixteen pads with their velocity editors, a note editor under each pad
// column and the edit-type button. While the edit type is on, the four pads
// of a row share one velocity and the background marks the selected row.
// Copies and pastes banks, velocities and notes through the clipboard.
#pragma once

#include "CMemAPIProxyWrapper.h"
#include "cframe.h"
#include "doublebuffer.h"
#include "ui_fourvelosetupview.h"

#include <QPixmap>
#include <QPushButton>
#include <QRecursiveMutex>

class CBankButtonGroup;
class CMemAPIWrapper;
class CPad;
class CPadButtonGroup;
class CRadioButton;
class CSlideEditor;

// The edit-type button: on, a row's pads share one velocity. A Shift-click
// sets the edit type of every bank, a plain click that of the current bank.
class CEditTypeButton : public QPushButton, public DoubleBuffer, public CMemAPIProxyWrapper {
    Q_OBJECT
public:
    // The view given as parent hears of every press (veloModeChanged).
    explicit CEditTypeButton(QWidget* parent = nullptr);
    ~CEditTypeButton() override;

    QPixmap image() const { return m_buttonImage; }
    void setImage(const QPixmap& image);
    // Shift was held at the last press of the mouse or of a key, the input
    // that toggles the button.
    bool allBanks() const { return m_allBanks; }
    // The picture strip shown now: 0 on, 1 on and pressed, 2 off, 3 off and
    // pressed.
    int imageRow() const;

    void paintBuffer(QPainter* painter) override;
    void updateFromParam() override;

public slots:
    void checkUpdate();

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    QPixmap m_buttonImage;
    bool m_allBanks = false;
};

class C4VeloSetupView : public CFrame, public Ui::FourVeloSetupView {
    Q_OBJECT
public:
    // What Copy and Paste act on.
    enum FocusKind { Bank = 0, Pad = 1, NoteEditor = 2 };

    // Placement of the column note editors and the edit-type button.
    static const QRect lineEditorRects[4];
    static const QRect editTypeRect;

    C4VeloSetupView(QWidget* parent, CMemAPIWrapper* memAPI);
    ~C4VeloSetupView() override;

    void initialize();
    // Factory velocities, line notes and edit type into banks 0-7 and bank 0
    // selected; nothing is sent.
    void loadFactoryPreset();
    // Asks the unit for banks 0-7 of four-velocity mode, up to the first
    // failure.
    bool requestAllBanks();

    void copy();
    void paste();
    bool canPaste() const;

    CBankButtonGroup* bankGroup() const { return m_bankGroup; }
    CPadButtonGroup* padGroup() const { return m_padGroup; }
    CEditTypeButton* editTypeButton() const { return m_editTypeButton; }
    int focusKind() const { return m_focusKind; }
    QWidget* focusWidget() const { return m_focusWidget; }
    CPad* pad(int pad) const;
    CRadioButton* bankButton(int bank) const;
    CSlideEditor* lineEditor(int line) const;

public slots:
    void padClicked(int id);
    void bankClicked(int id);
    void updatedBank();
    void veloModeChanged();
    void padValueChanged();
    void calledSliderSelected(QWidget* widget);
    void updateView();
    // Copies velocities along the pad rows while the edit type is on: from
    // each row's leftmost pad, or from the checked pad to its row mates.
    void syncParamOfItemsOnLine(bool fromLeftmost);

    void setVisible(bool visible) override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    // The view starts hidden behind the normal view: its own pictures (the
    // background and the edit-type button) are decoded when it is first
    // shown. Until then the background chosen is only remembered.
    void showPictures();
    void setBackgroundPicture(const QString& path);
    void createBankButtons();
    void createPads();
    void createLineEditors();
    void createEditTypeButton();

    CMemAPIWrapper* m_memAPI = nullptr;
    CBankButtonGroup* m_bankGroup = nullptr;
    CPadButtonGroup* m_padGroup = nullptr;
    CEditTypeButton* m_editTypeButton = nullptr;
    CSlideEditor* m_lineEditors[4] = {};
    int m_focusKind = 0;
    QWidget* m_focusWidget = nullptr;
    bool m_syncing = false;
    QRecursiveMutex m_syncMutex;
    bool m_refreshing = false;
    bool m_picturesShown = false;
    QString m_background;
};
