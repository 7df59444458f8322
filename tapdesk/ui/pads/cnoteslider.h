// A text slider for MIDI notes: it shows its value 0-127 as a note name
// ("C3" is 60) and takes a typed note name or number.
#pragma once

#include "ctextslider.h"

class CNoteSlider : public CTextSlider {
    Q_OBJECT
public:
    explicit CNoteSlider(QWidget* parent = nullptr);
    ~CNoteSlider() override;

    // Inside a note pad the drag cursor goes on the slider's parent instead
    // of over the whole application.
    bool cursorOnParent() const { return m_cursorOnParent; }
    void setCursorOnParent(bool onParent) { m_cursorOnParent = onParent; }

    void setDragCursor(const QCursor& cursor) override;
    void restoreDragCursor() override;
    void paintBuffer(QPainter* painter) override;

    // The note a typed text names: a number 0-127, or a note name in any
    // letter case; -1 for anything else.
    static int parseNote(const QString& text);

public slots:
    void acceptEdit() override;

protected:
    void prepareLineEdit(CLineEdit* line) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    bool m_cursorOnParent = false;
};
