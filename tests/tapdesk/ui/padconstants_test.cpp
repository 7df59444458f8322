/*
 * Checks the fixed texts, name tables and rectangles of the pad editor, and then the pictures
 * compiled into the program. The first tests compare each constant with a literal typed here, so
 * an edit to a constant has to be repeated in this place. The picture tests start from pictures(),
 * a list of names and pixel sizes, or from the image name lists, load the files through Qt
 * resources and compare whole images, frames or single pixels. Tests share no changing state, so
 * their order doesn't matter, but storedPicture returns a QPixmap, which needs a running GUI
 * application.
 */
#include "picturestore.h"
#include "productconstants.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

TEST(PadConstants, ProductTextsAndPorts)
{
    EXPECT_EQ(familyText, QStringLiteral("VRX-PD"));
    EXPECT_EQ(versionText, QStringLiteral("VRX-PD PAD_CONTROLLER Editor Ver.1.0.1"));
    EXPECT_FALSE(noticeText.isEmpty());
    EXPECT_EQ(portNameFilter, QStringLiteral("Corvale VRX-PD"));
    EXPECT_EQ(devicePortName, QStringLiteral("Corvale VRX-PD-3"));
    // The full name is the filter plus "-3", so a substring search with the filter finds it.
    // Changing one text alone would break that.
    EXPECT_TRUE(devicePortName.contains(portNameFilter));
    // Without a length, fromUtf16 reads up to a terminating zero, so both names must be
    // zero-terminated UTF-16 arrays.
    EXPECT_EQ(QString::fromUtf16(applicationMessageName), QStringLiteral("Corvale CVRX Tap Desk Message"));
    EXPECT_EQ(QString::fromUtf16(applicationMutexName), QStringLiteral("Corvale CVRX Tap Desk Mutex"));
}

TEST(PadConstants, ManualPathJoinsToAFolderWithoutSeparator)
{
    EXPECT_EQ(manualPath, QStringLiteral(R"(\Corvale\VRX\VRX-PD_Editor_OperationManual.pdf)"));
    // The path brings its own leading backslash, so a folder is joined by plain appending. A
    // folder ending in a backslash would give a doubled separator.
    EXPECT_TRUE(manualPath.startsWith(QLatin1Char('\\')));
    EXPECT_EQ(manualPath.count(QLatin1Char('\\')), 3);
}

TEST(PadConstants, PadTextColours)
{
    EXPECT_EQ(padTextColorActive, QColor(230, 230, 255, 255));
    EXPECT_EQ(padTextColorNormal, QColor(0, 0, 0, 255));
}

TEST(PadConstants, MimeTypes)
{
    EXPECT_EQ(mimeTypeNote, QStringLiteral("application/x-norvane-vrx-pd-note"));
    EXPECT_EQ(mimeTypeVelo, QStringLiteral("application/x-norvane-vrx-pd-velo"));
    EXPECT_EQ(mimeType4VeloBank, QStringLiteral("application/x-norvane-vrx-pd-4velo-bank"));
    EXPECT_EQ(mimeTypeNormalBank, QStringLiteral("application/x-norvane-vrx-pd-normal-bank"));
    EXPECT_EQ(mimeTypeNormalStaticBank, QStringLiteral("application/x-norvane-vrx-pd-normal-static-bank"));
}

TEST(PadConstants, CurveNames)
{
    // List equality covers order as well as content, so moving a curve name fails here even if
    // none is lost.
    const QStringList expected = {"Normal (B)", "A", "A Hard", "C",  "C Hard", "S",  "S Reverse", "4 Step",
                                  "16",         "32", "48",   "64", "80",     "96", "112",       "127"};
    EXPECT_EQ(curveNames, expected);
}

TEST(PadConstants, NoteNames)
{
    // The index is the note number: the name is number % 12 and the octave is number / 12 - 2.
    // Note 61 gives remainder 1 and 5 - 2, so C#3.
    const QStringList expected = QStringLiteral(
        "C-2 C#-2 D-2 D#-2 E-2 F-2 F#-2 G-2 G#-2 A-2 A#-2 B-2 C-1 C#-1 D-1 D#-1 E-1 F-1 F#-1 G-1 G#-1 A-1 A#-1 "
        "B-1 C0 C#0 D0 D#0 E0 F0 F#0 G0 G#0 A0 A#0 B0 C1 C#1 D1 D#1 E1 F1 F#1 G1 G#1 A1 A#1 B1 C2 C#2 D2 D#2 E2 "
        "F2 F#2 G2 G#2 A2 A#2 B2 C3 C#3 D3 D#3 E3 F3 F#3 G3 G#3 A3 A#3 B3 C4 C#4 D4 D#4 E4 F4 F#4 G4 G#4 A4 A#4 "
        "B4 C5 C#5 D5 D#5 E5 F5 F#5 G5 G#5 A5 A#5 B5 C6 C#6 D6 D#6 E6 F6 F#6 G6 G#6 A6 A#6 B6 C7 C#7 D7 D#7 E7 "
        "F7 F#7 G7 G#7 A7 A#7 B7 C8 C#8 D8 D#8 E8 F8 F#8 G8")
                                     .split(QLatin1Char(' '));
    // Checks the typed list itself: split keeps empty parts, so a doubled space in the literal
    // would add an entry and shift the names after it.
    ASSERT_EQ(expected.size(), 128);
    EXPECT_EQ(noteNames, expected);
    EXPECT_EQ(noteNames.at(0), QStringLiteral("C-2"));
    EXPECT_EQ(noteNames.at(59), QStringLiteral("B2"));
    EXPECT_EQ(noteNames.at(60), QStringLiteral("C3"));
    EXPECT_EQ(noteNames.at(127), QStringLiteral("G8"));
    // value() returns an empty default beyond the end, where at() requires a valid index.
    EXPECT_EQ(noteNames.value(128), QString());
}

TEST(PadConstants, StaticPadLabelsFollowTheNotesFromE2)
{
    ASSERT_EQ(staticPadLabels.size(), 128);
    // Label k is the name of note k + 4: label 0 is note 4, E-2, and label 111 is note 115, G7.
    for (int k = 0; k < 112; ++k)
        EXPECT_EQ(staticPadLabels.at(k), noteNames.at(k + 4)) << k;
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(staticPadLabels.at(112 + k), QStringLiteral("Func %1").arg(k + 1));
        // A function label must not equal a note name, so looking it up among the notes finds
        // nothing.
        EXPECT_EQ(noteNames.indexOf(staticPadLabels.at(112 + k)), -1);
    }
    EXPECT_EQ(staticPadLabels.at(0), QStringLiteral("E-2"));
    EXPECT_EQ(staticPadLabels.at(111), QStringLiteral("G7"));
    EXPECT_EQ(staticPadLabels.at(112), QStringLiteral("Func 1"));
}

TEST(PadConstants, StaticBanksByLabelRange)
{
    struct Bank {
        int bank;
        const char* first;
        const char* last;
    };
    const Bank banks[] = {
        {8, "E-2", "G-1"}, {9, "G#-1", "B0"}, {10, "C1", "D#2"}, {11, "E2", "G3"},
        {12, "G#3", "B4"}, {13, "C5", "D#6"}, {14, "E6", "G7"},  {15, "Func 1", "Func 16"},
    };
    for (const Bank& b : banks) {
        // Banks 8 to 15 each take 16 labels in a row. Bank 10 covers indexes 32 to 47, which are
        // notes 36 to 51, C1 to D#2.
        EXPECT_EQ(staticPadLabels.at((b.bank - 8) * 16), QString::fromLatin1(b.first)) << b.bank;
        EXPECT_EQ(staticPadLabels.at((b.bank - 8) * 16 + 15), QString::fromLatin1(b.last)) << b.bank;
    }
}

TEST(PadConstants, ImageNames)
{
    EXPECT_EQ(fourVeloImage, QStringLiteral(":images/vrx_pd_4velo.png"));
    // The sizes are fatal checks because at() below must not be given an index past the end.
    ASSERT_EQ(fourVeloLineImages.size(), 4);
    ASSERT_EQ(bankImages.size(), 16);
    ASSERT_EQ(padImages.size(), 16);
    ASSERT_EQ(curveImages.size(), 16);
    EXPECT_EQ(fourVeloLineImages.at(0), QStringLiteral(":images/vrx_pd_4velo_1.png"));
    EXPECT_EQ(fourVeloLineImages.at(3), QStringLiteral(":images/vrx_pd_4velo_4.png"));
    for (int i = 0; i < 16; ++i) {
        // File numbers start at 1 and list indexes at 0, so entry 0 ends in _1 and entry 15 in
        // _16.
        EXPECT_EQ(bankImages.at(i), QStringLiteral(":images/vrx_pd_bank_%1.png").arg(i + 1));
        EXPECT_EQ(padImages.at(i), QStringLiteral(":images/vrx_pd_pad_%1.png").arg(i + 1));
        EXPECT_EQ(curveImages.at(i), QStringLiteral(":images/vrx_pd_curve_%1.png").arg(i + 1));
    }
}

TEST(PadConstants, LayoutRectangles)
{
    // The step between columns is 37 or 38 pixels, so the positions are listed, not computed.
    const int xs[8] = {129, 166, 204, 241, 278, 315, 353, 390};
    for (int b = 0; b < 8; ++b) {
        EXPECT_EQ(fourVeloBankRects[b], QRect(xs[b], 25, 31, 31)) << b;
        EXPECT_EQ(normalBankRects[b], QRect(xs[b], 7, 31, 31)) << b;
        // Banks 8 to 15 form a second row under the first, in the same columns.
        EXPECT_EQ(normalBankRects[b + 8], QRect(xs[b], 42, 31, 31)) << b;
    }
    const int padXs[4] = {25, 128, 231, 334};
    // Rows count upwards from the bottom: pad 0 is bottom left and pad 15 top right. Pad 6 has
    // column 2 and row 1, so it lies at 231, 301.
    const int padYs[4] = {401, 301, 201, 101};
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ(padRects[pad], QRect(padXs[pad % 4], padYs[pad / 4], 91, 91)) << pad;
    EXPECT_EQ(padValueRect, QRect(13, 34, 61, 15));
}

// ---- the editor's picture set ----

struct Picture {
    // Bare name; the tests add the resource folder and ".png".
    QString name;
    // Size of the whole file, including all frames stacked in it.
    QSize size;
};

// Lists every expected picture: 48 numbered ones from the loop, 7 views, 3 tabs and 6 single
// entries, 64 in all. A new picture needs an entry here and a new total in the size test.
std::vector<Picture> pictures()
{
    std::vector<Picture> all;
    for (int i = 1; i <= 16; ++i) {
        // 273 is three faces of 91 pixels, one above the other; the bank pictures likewise hold
        // three of 31.
        all.push_back({QStringLiteral("vrx_pd_pad_%1").arg(i), QSize(91, 273)});
        all.push_back({QStringLiteral("vrx_pd_curve_%1").arg(i), QSize(91, 273)});
        all.push_back({QStringLiteral("vrx_pd_bank_%1").arg(i), QSize(31, 93)});
    }
    for (const char* view : {"vrx_pd_normal", "vrx_pd_4velo", "vrx_pd_4velo_1", "vrx_pd_4velo_2", "vrx_pd_4velo_3",
                             "vrx_pd_4velo_4", "vrx_pd_velo_curve"})
        all.push_back({QString::fromLatin1(view), QSize(446, 606)});
    all.push_back({QStringLiteral("vrx_pd_128key"), QSize(976, 44)});
    // Sixteen graphs of 45 by 45 pixels, stacked.
    all.push_back({QStringLiteral("vrx_pd_velo_curve_images"), QSize(45, 720)});
    all.push_back({QStringLiteral("vrx_pd_on_off_btn"), QSize(84, 116)});
    for (const char* tab : {"vrx_pd_normal_tab", "vrx_pd_4velo_tab", "vrx_pd_velo_curve_tab"})
        all.push_back({QString::fromLatin1(tab), QSize(133, 84)});
    all.push_back({QStringLiteral("vrx_pd_tab_back_l"), QSize(393, 29)});
    all.push_back({QStringLiteral("vrx_pd_tab_back_s"), QSize(264, 29)});
    all.push_back({QStringLiteral("vrx_pd_info_view"), QSize(421, 580)});
    return all;
}

TEST(PadPictures, AllSixtyFourAreCompiledInAtTheirSizes)
{
    const auto all = pictures();
    ASSERT_EQ(all.size(), 64u);
    for (const Picture& picture : all) {
        const QImage image(QStringLiteral(":/images/%1.png").arg(picture.name));
        ASSERT_FALSE(image.isNull()) << picture.name.toStdString();
        EXPECT_EQ(image.size(), picture.size) << picture.name.toStdString();
    }
}

TEST(PadPictures, TheStoreShowsEachAsTheToolkitReadsIt)
{
    // The first frame's pictures are in the fast stored form, the others in
    // the compressed one: both come out of the store as the toolkit reads them.
    for (const Picture& picture : pictures()) {
        const QString path = QStringLiteral(":/images/%1.png").arg(picture.name);
        const QPixmap stored = storedPicture(path);
        ASSERT_FALSE(stored.isNull()) << picture.name.toStdString();
        // QImage equality also compares the pixel format, so both sides are brought to ARGB32
        // first.
        EXPECT_EQ(stored.toImage().convertToFormat(QImage::Format_ARGB32),
                  QImage(path).convertToFormat(QImage::Format_ARGB32))
            << picture.name.toStdString();
    }
}

TEST(PadPictures, HeaderNamesLoadTheSameFileAsWithSlash)
{
    QStringList names = bankImages + padImages + curveImages + fourVeloLineImages;
    names.append(fourVeloImage);
    for (const QString& name : names) {
        ASSERT_TRUE(name.startsWith(QStringLiteral(":images/")));
        const QImage withoutSlash(name);
        // mid(1) drops the colon, turning ":images/a.png" into ":/images/a.png".
        const QImage withSlash(QStringLiteral(":/") + name.mid(1));
        // Two null images compare equal, so a missing file has to be caught before the comparison.
        ASSERT_FALSE(withoutSlash.isNull()) << name.toStdString();
        EXPECT_EQ(withoutSlash, withSlash) << name.toStdString();
    }
}

TEST(PadPictures, StatesDifferRowByRow)
{
    // Pads and banks: released, checked and pressed faces are distinct; the
    // edit-type button's on and off faces too.
    for (const QString& name : padImages + bankImages + curveImages) {
        const QImage image(name);
        // One face is a third of the height: 91 for pads and curves, 31 for banks.
        const int h = image.height() / 3;
        const QImage released = image.copy(0, 0, image.width(), h);
        const QImage checked = image.copy(0, h, image.width(), h);
        const QImage pressed = image.copy(0, 2 * h, image.width(), h);
        EXPECT_NE(released, checked) << name.toStdString();
        EXPECT_NE(checked, pressed) << name.toStdString();
    }
    const QImage onOff(QStringLiteral(":/images/vrx_pd_on_off_btn.png"));
    // The button picture holds rows of 29 pixels; this compares the rows at 0 and 58.
    EXPECT_NE(onOff.copy(0, 0, 84, 29), onOff.copy(0, 58, 84, 29));
}

TEST(PadPictures, KeyboardKeysMatchTheHitRectangles)
{
    // White keys are light and black keys dark inside their rectangles; the
    // gap between two white keys is dark.
    const QImage keys(QStringLiteral(":/images/vrx_pd_128key.png"));
    auto lightness = [&](int x, int y) { return keys.pixelColor(x, y).lightness(); };
    for (int octave = 0; octave < 11; ++octave) {
        // An octave is 91 pixels wide and the first starts at x = 1, so octave 10 starts at 911.
        const int x0 = 91 * octave + 1;
        // Height 28 is below the black keys, and height 15 is level with them.
        EXPECT_GT(lightness(x0 + 5, 28), 150) << "C of octave " << octave;   // C lower part
        EXPECT_GT(lightness(x0 + 3, 15), 150) << "C upper of octave " << octave;
        EXPECT_LT(lightness(x0 + 11, 35), 80) << "gap C|D of octave " << octave;
        EXPECT_LT(lightness(x0 + 12, 15), 90) << "C# of octave " << octave;
    }
    // This is x = 972, in the upper part of note 127.
    EXPECT_GT(lightness(91 * 10 + 1 + 61, 10), 150); // the last G reaches x offset 62
    EXPECT_LT(lightness(0, 30), 80);                  // x = 0 is no key
}

TEST(PadPictures, CurveGraphStripsAreAllDifferent)
{
    const QImage graphs(QStringLiteral(":/images/vrx_pd_velo_curve_images.png"));
    // Starting b at a + 1 compares each pair once, 120 in all, and never a graph with itself.
    for (int a = 0; a < 16; ++a)
        for (int b = a + 1; b < 16; ++b)
            EXPECT_NE(graphs.copy(0, a * 45, 45, 45), graphs.copy(0, b * 45, 45, 45)) << a << " " << b;
}

} // namespace
