// Shared pieces of the widget kit's tests: a parameter memory that records
// what it would send, state pictures with one plain colour per cell, and a
// shown window to put widgets in.
#pragma once

#include "CMemAPI.h"
#include "CParamManager.h"
#include "doublebuffer.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace wtest {

// The framework's memory with a parameter set of its own; sends are recorded
// and succeed or fail as the test says. With notifyOnStore false it stores
// without telling the bindings, as the products' memories do.
class FakeMemory : public CMemAPI {
public:
    struct Sent {
        QString port;
        int type;
        int id;
        int value; // the stored value when the message was built
    };

    FakeMemory() { setParamManager(&params); }
    ~FakeMemory() override { setParamManager(nullptr); }

    void setParameter(int id, int value) override
    {
        ++stores;
        if (notifyOnStore)
            CMemAPI::setParameter(id, value);
        else if (id != 0)
            params.setParameter(id, value);
    }
    bool sendMessage(const QString& port, int type, int arg) override
    {
        sent.push_back({port, type, arg, getParameter(arg)});
        return sendResult;
    }

    CParamManager params;
    bool notifyOnStore = true;
    bool sendResult = true;
    int stores = 0;
    std::vector<Sent> sent;
};

inline const QString kPort = QStringLiteral("Corvale VRX-PD-3");

// The colour of cell (column, row) of a test state picture.
inline QColor cellColour(int column, int row)
{
    return QColor::fromHsv((row * 70 + column * 25) % 360, 200, 100 + 30 * column);
}

// A state picture of columns x rows cells of the given size, each one plain
// colour.
inline QPixmap statePicture(int columns, int rows, QSize cell)
{
    QImage image(cell.width() * columns, cell.height() * rows, QImage::Format_ARGB32);
    QPainter painter(&image);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            painter.fillRect(QRect(QPoint(c * cell.width(), r * cell.height()), cell), cellColour(c, r));
    painter.end();
    return QPixmap::fromImage(image);
}

// What the widget's buffer holds now (drawn again when it is marked).
inline QImage drawn(DoubleBuffer& buffer)
{
    buffer.render();
    return buffer.bufferPixmap().toImage();
}

// The row of a test picture whose colour lies at `point` of the buffer, or -1.
inline int drawnRow(DoubleBuffer& buffer, QPoint point, int rows, int column = 0)
{
    const QImage image = drawn(buffer);
    if (!image.valid(point))
        return -1;
    const QColor colour = image.pixelColor(point);
    for (int r = 0; r < rows; ++r)
        if (colour.rgb() == cellColour(column, r).rgb() && colour.alpha() == 255)
            return r;
    return -1;
}

inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// A shown, active window at a fixed place on the desktop.
class Host : public QWidget {
public:
    Host()
    {
        setGeometry(100, 100, 400, 300);
        show();
        activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
        settle();
    }
};

// Puts the pointer over `local` of the widget, as the desktop reports it.
inline void pointTo(QWidget* widget, QPoint local)
{
    QCursor::setPos(widget->mapToGlobal(local));
    settle();
}

} // namespace wtest
