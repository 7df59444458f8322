// Puts the generated pictures together the way the editor shows them, to
// judge the artwork: writes preview_normal.png, preview_4velo.png,
// preview_curve.png and preview_info.png into the current folder.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {
// Folder that img() puts before each path; main sets it before the first picture is loaded.
QString g_root;

QImage img(const QString& path)
{
    QImage i(g_root + QLatin1Char('/') + path);
    // qFatal ends the program, so callers need no null check. A file that exists but cannot be
    // decoded ends up here too.
    if (i.isNull())
        qFatal("missing %s", qPrintable(path));
    return i;
}

QImage cell(const QImage& combined, int rows, int row)
{
    const int h = combined.height() / rows;
    return combined.copy(0, row * h, combined.width(), h);
}

const int padXs[4] = {25, 128, 231, 334};
// Listed from the bottom row upwards, so pad 1 lies at the lower left (25, 401) and pad 16 at the
// upper right (334, 101).
const int padYs[4] = {401, 301, 201, 101};
const int bankXs[8] = {129, 166, 204, 241, 278, 315, 353, 390};

// Draws the whole editor window for one view: 0 is the normal view, 1 the four-velocity view and 2
// the curve view. Other values are not allowed, because mode indexes the table of backgrounds.
// Later drawing covers earlier drawing, so the order runs from background to controls.
QImage window(int mode)
{
    const QString pd = QStringLiteral("tapdesk/resources/images/");
    const QString fw = QStringLiteral("framework/frame/images/");
    QImage out(446, 680, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.drawImage(0, 0, img(fw + "vrx_back.png"));
    p.drawImage(13, 15, cell(img(fw + "vrx_btn_close.png"), 2, 0));
    p.drawImage(38, 15, cell(img(fw + "vrx_btn_minimum.png"), 2, 0));
    p.drawImage(63, 15, cell(img(fw + "vrx_btn_pin.png"), 2, mode == 1 ? 1 : 0));
    p.fillRect(100, 18, 110, 21, Qt::white);
    QFont menuFont(QStringLiteral("DejaVu Sans"));
    menuFont.setPixelSize(10);
    menuFont.setBold(true);
    p.setFont(menuFont);
    p.setPen(Qt::black);
    p.drawText(QRect(100, 18, 110, 21), Qt::AlignVCenter, QStringLiteral("  File   Edit   Help"));
    p.drawImage(403, 6, cell(img(fw + "vrx_led_online.png"), 2, 1));
    // The four-velocity view takes a different tab background and leaves out the curve tab.
    p.drawImage(26, 45, img(pd + (mode == 1 ? "vrx_pd_tab_back_s.png" : "vrx_pd_tab_back_l.png")));
    p.drawImage(26, 45, cell(img(pd + "vrx_pd_4velo_tab.png"), 3, mode == 1 ? 1 : 0));
    if (mode != 1)
        p.drawImage(286, 45, cell(img(pd + "vrx_pd_velo_curve_tab.png"), 3, mode == 2 ? 1 : 0));
    p.drawImage(156, 45, cell(img(pd + "vrx_pd_normal_tab.png"), 3, mode == 0 ? 1 : 0));

    // From here on, y counts from the top of the view's area, so a pad at y 401 lands at 475 in
    // the window.
    p.translate(0, 74);
    const char* back[3] = {"vrx_pd_normal.png", "vrx_pd_4velo_2.png", "vrx_pd_velo_curve.png"};
    p.drawImage(0, 0, img(pd + back[mode]));
    QFont valueFont(QStringLiteral("DejaVu Sans"));
    valueFont.setPixelSize(12);
    valueFont.setBold(true);
    p.setFont(valueFont);
    const QImage spin = img(fw + "vrx_spin.png");
    if (mode == 0) {
        // Two rows of eight share the same x positions. The file names count from 1, so b == 3
        // shows bank 4 in its second state.
        for (int b = 0; b < 16; ++b)
            p.drawImage(bankXs[b % 8], b < 8 ? 7 : 42, cell(img(pd + QStringLiteral("vrx_pd_bank_%1.png").arg(b + 1)), 3, b == 3 ? 1 : 0));
        p.fillRect(27, 491, 391, 13, QColor(55, 55, 55));
        // Cuts a 391-pixel window out of the longer keyboard picture, starting 260 pixels in, to
        // match the width of the strip above it.
        p.drawImage(27, 505, img(pd + "vrx_pd_128key.png").copy(13 * 20, 0, 391, 44));
        p.fillRect(27 + 91 * 2 + 1, 505, 11, 26, QColor(218, 51, 224, 200));
    } else if (mode == 1) {
        for (int b = 0; b < 8; ++b)
            p.drawImage(bankXs[b], 25, cell(img(pd + QStringLiteral("vrx_pd_bank_%1.png").arg(b + 1)), 3, b == 0 ? 1 : 0));
        p.drawImage(335, 64, cell(img(pd + "vrx_pd_on_off_btn.png"), 4, 0));
        // The columns are 103 pixels apart, the same step as the pads above them.
        for (int k = 0; k < 4; ++k) {
            p.setPen(Qt::black);
            p.drawText(QRect(37 + 103 * k, 493, 61, 15), Qt::AlignCenter, QStringLiteral("C#1"));
            p.drawImage(37 + 103 * k + 48, 494, cell(spin, 5, 1));
        }
    } else {
        const QImage graphs = img(pd + "vrx_pd_velo_curve_images.png");
        // The graphs are stacked 45 pixels apart, so this is the one with index 5, the same index
        // as the pad highlighted below.
        p.drawImage(356, 17, graphs.copy(0, 45 * 5, 45, 45));
        QFont nameFont(QStringLiteral("DejaVu Sans"));
        nameFont.setPixelSize(13);
        nameFont.setBold(true);
        p.setFont(nameFont);
        p.setPen(Qt::black);
        p.drawText(164, 44, QStringLiteral("S"));
        p.setFont(valueFont);
    }
    for (int i = 0; i < 16; ++i) {
        const int x = padXs[i % 4], y = padYs[i / 4];
        // Pad 6 shows the second state and pad 10 the third, so one preview covers the three
        // states.
        const int row = i == 5 ? 1 : (i == 9 ? 2 : 0);
        const QString name = mode == 2 ? QStringLiteral("vrx_pd_curve_%1.png") : QStringLiteral("vrx_pd_pad_%1.png");
        p.drawImage(x, y, cell(img(pd + name.arg(i + 1)), 3, mode == 2 ? (i == 5 ? 1 : 0) : row));
        // Curve pads carry no value or spin button.
        if (mode == 2)
            continue;
        // In the third state the text and spin button move one pixel right and down. For pad 10 at
        // (128, 201) the text box starts at (142, 236).
        const int shift = row == 2 ? 1 : 0;
        p.setPen(row ? QColor(230, 230, 255) : Qt::black);
        // Values rise with each row from the bottom: D#1 to D#4 in the normal view, and 31, 63, 95
        // and 127 in the four-velocity view.
        const QString value = mode == 0 ? QStringLiteral("D#%1").arg(i / 4 + 1) : QString::number(31 + 32 * (i / 4));
        p.drawText(QRect(x + 13 + shift, y + 34 + shift, 61, 15), Qt::AlignCenter, value);
        if (mode == 1 || (mode == 0 && true))
            p.drawImage(x + 61 + shift, y + 35 + shift, cell(spin, 5, 1));
    }
    return out;
}

QImage info()
{
    // The conversion gives a format QPainter can draw on, whatever format the file was loaded in.
    QImage out = img(QStringLiteral("tapdesk/resources/images/vrx_pd_info_view.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.drawImage(116, 395, img(QStringLiteral("framework/frame/images/vrx_back_status_bar.png")));
    const QImage bar = img(QStringLiteral("framework/frame/images/vrx_status_bar.png"));
    // Copying the left two thirds imitates a partly filled bar without squeezing the picture.
    p.drawImage(122, 402, bar.copy(0, 0, bar.width() * 2 / 3, bar.height()));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(116, 500, QStringLiteral("VRX-PD"));
    p.drawText(116, 515, QStringLiteral("VRX-PD PAD_CONTROLLER Editor Ver.1.0.1"));
    p.drawText(116, 538, QStringLiteral("Copyright (C) Corvale. All rights reserved."));
    return out;
}
// The small pictures enlarged four times, side by side.
QImage sheet()
{
    const QStringList names = {
        "framework/frame/images/vrx_btn_close.png",     "framework/frame/images/vrx_btn_minimum.png",
        "framework/frame/images/vrx_btn_pin.png",       "framework/frame/images/vrx_btn_close_info.png",
        "framework/frame/images/vrx_led_online.png",    "framework/frame/images/vrx_spin.png",
        "tapdesk/resources/images/vrx_pd_bank_1.png",   "tapdesk/resources/images/vrx_pd_bank_9.png",
        "tapdesk/resources/images/vrx_pd_on_off_btn.png"};
    // The sheet has a fixed size of 1200 by 480, so anything drawn past its edges is cut off. A
    // longer list or taller pictures need a larger one.
    QImage out(4 * 300, 4 * 120, QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(58, 61, 66));
    QPainter p(&out);
    int x = 4;
    for (const QString& name : names) {
        const QImage i = img(name);
        // Smooth scaling is not switched on, so each source pixel becomes a hard-edged block of 4
        // by 4.
        p.drawImage(QRect(x, 4, i.width() * 4, i.height() * 4), i);
        // Advances by the enlarged width plus a gap of 12; a picture 20 pixels wide moves x from 4
        // to 96.
        x += i.width() * 4 + 12;
    }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    // Qt reads this variable while the application object is constructed, so it must be set before
    // that. The offscreen platform allows a run without a display, and a value the user has set is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Needed before any text is drawn, because Qt's font handling depends on it. It also removes
    // Qt's own options from argv, so argv[1] below is the picture folder.
    QGuiApplication app(argc, argv);
    g_root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    window(0).save(QStringLiteral("preview_normal.png"));
    window(1).save(QStringLiteral("preview_4velo.png"));
    window(2).save(QStringLiteral("preview_curve.png"));
    info().save(QStringLiteral("preview_info.png"));
    sheet().save(QStringLiteral("preview_small.png"));
    return 0;
}
