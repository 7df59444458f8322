// What the dialog of both control panels shows, checked on its Qt rendering:
// every icon drawn at its size, and the word before an OUT or IN row only on
// the rows inside the cable count, as the row's number.
#pragma once

#include <dialogview.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTest>

#include <algorithm>
#include <string>

namespace paneltest {

inline QLabel* label(QWidget* window, int id)
{
    return window->findChild<QLabel*>(QStringLiteral("control%1").arg(id));
}

// Something is drawn: some pixels not transparent, and not all alike.
inline bool drawn(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    bool opaque = false, varied = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            opaque = opaque || qAlpha(image.pixel(x, y)) > 0;
            varied = varied || image.pixel(x, y) != image.pixel(0, 0);
        }
    return opaque && varied;
}

// Every icon control of the dialog shows its icon: the picture at its own
// 48 pixels, the 24 arrows at 10/32 of their 32.
inline void expectIconsDrawn(QWidget* window, HWND dialog)
{
    struct Icon {
        std::u16string name;
        int size;  // of the icon
        int shown; // in the dialog
    };
    const Icon icons[] = {{u"#102", 48, 48}, {u"#103", 32, 10}, {u"#104", 32, 10}, {u"#105", 32, 10}, {u"#106", 32, 10}};
    const plat::win32::DialogTemplate* t = plat::win32::dialogs::templateOf(dialog);
    ASSERT_NE(t, nullptr);
    int count = 0;
    for (const plat::win32::ControlTemplate& c : t->controls) {
        if (c.kind != plat::win32::ControlKind::Icon)
            continue;
        SCOPED_TRACE(testing::Message() << "icon control " << c.id);
        ++count;
        const auto icon = std::find_if(std::begin(icons), std::end(icons), [&](const Icon& i) { return i.name == c.text; });
        ASSERT_NE(icon, std::end(icons)) << "names no icon of the dialog";
        const plat::win32::IconImage image = plat::win32::dialogs::icon(dialog, c.id);
        EXPECT_EQ(image.width, icon->size);
        EXPECT_EQ(image.height, icon->size);
        QLabel* shown = label(window, c.id);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->pixmap().size(), QSize(icon->shown, icon->shown));
        EXPECT_TRUE(drawn(shown->pixmap()));
    }
    EXPECT_EQ(count, 25);
}

// The word before each OUT and IN row shows exactly while the row's number
// does; `hiddenRows` rows of the two matrices lie beyond the cable count.
inline void expectRowWordsFollowNumbers(QWidget* window, HWND dialog, int hiddenRows)
{
    const plat::win32::DialogTemplate* t = plat::win32::dialogs::templateOf(dialog);
    ASSERT_NE(t, nullptr);
    int words = 0, hidden = 0;
    for (const plat::win32::ControlTemplate& word : t->controls) {
        if (word.kind != plat::win32::ControlKind::Static || (word.text != u"OUT" && word.text != u"IN"))
            continue;
        // The row's number stands just right of the word, on its line.
        const auto number = std::find_if(t->controls.begin(), t->controls.end(), [&](const auto& c) {
            return c.kind == plat::win32::ControlKind::Static && c.y == word.y && c.x >= word.x + word.width &&
                   c.x <= word.x + word.width + 4;
        });
        ASSERT_NE(number, t->controls.end());
        SCOPED_TRACE(testing::Message() << "row number " << number->id);
        ++words;
        QLabel* w = label(window, word.id);
        QLabel* n = label(window, number->id);
        ASSERT_TRUE(w && n);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->isHidden() == n->isHidden(); }, 2000));
        hidden += n->isHidden() ? 1 : 0;
    }
    EXPECT_EQ(words, 8);
    EXPECT_EQ(hidden, hiddenRows);
}

} // namespace paneltest
