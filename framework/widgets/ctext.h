// A double-buffered static text label in the palette's text colour.
#pragma once

#include "doublebuffer.h"

#include <QWidget>

// Stores a text and its alignment, which paintBuffer reads at each redraw.
class CText : public QWidget, public DoubleBuffer {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
public:
    explicit CText(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CText() override;

    QString text() const { return m_text; }
    void setText(const QString& text);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    void paintBuffer(QPainter* painter) override;
    QSize sizeHint() const override;
    // Zero lets a layout squeeze the label below the size of its text, which neither hint
    // measures.
    QSize minimumSizeHint() const override;

protected:
    // The buffer is offered each event first; what it does not take goes to QWidget.
    bool event(QEvent* e) override;

private:
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
