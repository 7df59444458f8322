/*
 * Mirrors each open dialog of the model in a fixed-size Qt window. Notices from the model arrive
 * on dialog threads and are queued to the GUI thread, where the widgets are built, refreshed or
 * deleted. What the user does goes the other way, as calls into the model that wait until the
 * dialog procedure has handled the message. The model holds the true state: a refresh reads it
 * afresh and overwrites what the widget shows. The applet runner puts the blocking dialog on its
 * own thread so that the event loop can run meanwhile.
 */
#include "dialogview.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include <thread>

namespace plat::win32 {
namespace {

// Dialog units to pixels, about as the system's dialog font gives them.
int px(int units) { return units * 3 / 2; }

// Qt takes a single ampersand in a button's text as a shortcut mark, so each is doubled: "A&B"
// becomes "A&&B" and is drawn as "A&B".
QString qtext(const std::u16string& s)
{
    QString t = QString::fromUtf16(s.data(), qsizetype(s.size()));
    return t.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Turns a QAbstractSlider action into the scroll code a dialog procedure expects; a dragged thumb
// falls to the default.
int scrollCode(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum: return SB_TOP;
    case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
    default: return SB_THUMBTRACK;
    }
}

} // namespace

DialogViews::DialogViews(QObject* parent) : QObject(parent) { dialogs::setObserver(this); }

DialogViews::~DialogViews()
{
    dialogs::setObserver(nullptr);
    for (auto& [h, w] : m_views)
        delete w;
}

QWidget* DialogViews::view(HWND dialog) const
{
    auto it = m_views.find(dialog);
    return it == m_views.end() ? nullptr : it->second;
}

void DialogViews::opened(HWND dialog)
{
    // If this object is destroyed before the queued call runs, Qt drops the call.
    QMetaObject::invokeMethod(this, [this, dialog] { build(dialog); }, Qt::QueuedConnection);
}

void DialogViews::changed(HWND dialog, int id)
{
    // Queued and not waited for: the GUI thread may itself be blocked in a click until this dialog
    // thread finishes, and waiting here would lock both up.
    QMetaObject::invokeMethod(this, [this, dialog, id] { refresh(dialog, id); }, Qt::QueuedConnection);
}

void DialogViews::closed(HWND dialog)
{
    QMetaObject::invokeMethod(this, [this, dialog] {
        auto it = m_views.find(dialog);
        if (it == m_views.end())
            return;
        delete it->second;
        m_views.erase(it);
    }, Qt::QueuedConnection);
}

void DialogViews::build(HWND dialog)
{
    const DialogTemplate* t = dialogs::templateOf(dialog);
    // The dialog may have ended before this queued call ran; then it has no template and no window
    // is made.
    if (!t || m_views.count(dialog))
        return;
    auto* w = new QWidget;
    w->setWindowTitle(qtext(t->title));
    w->setFixedSize(px(t->width), px(t->height));
    w->setAutoFillBackground(true);
    for (const auto& c : t->controls) {
        QWidget* cw = nullptr;
        const int id = c.id;
        switch (c.kind) {
        case ControlKind::Button: {
            auto* b = new QPushButton(qtext(c.text), w);
            // Blocks the GUI thread until the dialog procedure has returned, unless the dialog has
            // ended.
            connect(b, &QPushButton::clicked, this, [dialog, id] { dialogs::click(dialog, id); });
            cw = b;
            break;
        }
        case ControlKind::CheckBox: {
            auto* b = new QCheckBox(qtext(c.text), w);
            connect(b, &QCheckBox::clicked, this, [dialog, id] { dialogs::click(dialog, id); });
            cw = b;
            break;
        }
        case ControlKind::ComboBox: {
            auto* b = new QComboBox(w);
            // activated comes only from the user's choice, not from setCurrentIndex, so a refresh
            // does not come back as a selection.
            connect(b, &QComboBox::activated, this, [dialog, id](int i) { dialogs::selectComboItem(dialog, id, i); });
            cw = b;
            break;
        }
        case ControlKind::HScrollBar:
        case ControlKind::VScrollBar: {
            auto* b = new QScrollBar(c.kind == ControlKind::VScrollBar ? Qt::Vertical : Qt::Horizontal, w);
            // The model keeps a range and a position but no page size, so a page step moves by
            // one.
            b->setPageStep(1);
            connect(b, &QScrollBar::actionTriggered, this, [dialog, id, b](int action) {
                // When actionTriggered arrives, sliderPosition already holds the new place while
                // value() still has the old one.
                dialogs::scroll(dialog, id, scrollCode(action), b->sliderPosition());
            });
            cw = b;
            break;
        }
        case ControlKind::Group: {
            cw = new QGroupBox(qtext(c.text), w);
            // Put beneath its siblings, or a group listed after the controls it frames would cover
            // them and take their clicks.
            cw->lower();
            break;
        }
        case ControlKind::Icon: {
            auto* l = new QLabel(w);
            const IconImage icon = dialogs::icon(dialog, id);
            const QImage image = QImage::fromData(icon.png.data(), int(icon.png.size()), "PNG");
            if (image.isNull()) // an icon that is not there shows as an empty frame
                l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            else
                l->setPixmap(QPixmap::fromImage(image.scaled(px(c.width), px(c.height), Qt::IgnoreAspectRatio,
                                                             Qt::SmoothTransformation)));
            cw = l;
            break;
        }
        case ControlKind::Static: {
            auto* l = new QLabel(qtext(c.text), w);
            // Also the mark by which refresh tells a static from an icon label; without it the
            // text and colour would not be updated.
            l->setAutoFillBackground(true);
            cw = l;
            break;
        }
        }
        cw->setGeometry(px(c.x), px(c.y), px(c.width), px(c.height));
        cw->setProperty("controlId", id);
        cw->setObjectName(QStringLiteral("control%1").arg(id));
    }
    // Stored before the refreshes below, since refresh finds the window through this map.
    m_views[dialog] = w;
    for (const auto& c : t->controls)
        refresh(dialog, c.id);
    w->show();
    emit shown(w);
}

void DialogViews::refresh(HWND dialog, int id)
{
    QWidget* w = view(dialog);
    if (!w)
        return;
    // Finds the widgets by the name build gave them, "control5" for id 5. Direct children only,
    // which leaves out the inner widgets Qt makes for itself.
    for (QWidget* cw : w->findChildren<QWidget*>(QStringLiteral("control%1").arg(id), Qt::FindDirectChildrenOnly)) {
        // The values come from the model, so the widget must not report them as changes of its
        // own.
        const QSignalBlocker block(cw);
        cw->setEnabled(dialogs::enabled(dialog, id));
        cw->setVisible(dialogs::visible(dialog, id));
        const QString text = qtext(dialogs::text(dialog, id));
        if (auto* b = qobject_cast<QCheckBox*>(cw)) {
            b->setText(text);
            b->setChecked(dialogs::checked(dialog, id));
        } else if (auto* p = qobject_cast<QPushButton*>(cw)) {
            p->setText(text);
        } else if (auto* c = qobject_cast<QComboBox*>(cw)) {
            c->clear();
            for (const auto& item : dialogs::comboItems(dialog, id))
                c->addItem(qtext(item));
            c->setCurrentIndex(dialogs::comboSelection(dialog, id));
        } else if (auto* s = qobject_cast<QScrollBar*>(cw)) {
            const auto st = dialogs::scrollState(dialog, id);
            // The range goes first, as setValue clamps to the range in force.
            s->setRange(st.min, st.max);
            s->setValue(st.pos);
        } else if (auto* l = qobject_cast<QLabel*>(cw); l && l->autoFillBackground()) {
            l->setText(text);
            const COLORREF bg = dialogs::background(dialog, id);
            QPalette pal = l->palette();
            // A COLORREF has red in its lowest byte: 0x00FF8000 gives red 0x00, green 0x80 and
            // blue 0xFF.
            pal.setColor(QPalette::Window, QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF));
            l->setPalette(pal);
        }
    }
}

void runAppletDialog(QApplication& app, ControlPanelHost& host,
                     const std::function<void(const std::atomic<bool>& done)>& alongside)
{
    // Both threads use this by reference, so they are joined before the function returns.
    std::atomic<bool> done{false};
    std::thread panel([&] {
        host.open(0);
        done = true;
        // Queued, so a dialog that ends before exec() starts still stops the loop; a direct quit
        // at that point would have no effect.
        QMetaObject::invokeMethod(&app, &QApplication::quit, Qt::QueuedConnection);
    });
    std::thread other;
    if (alongside)
        other = std::thread([&] { alongside(done); });
    app.exec();
    panel.join();
    if (other.joinable())
        other.join();
}

} // namespace plat::win32
