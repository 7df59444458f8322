// The pad-controller editor's fixed vocabulary: product texts, port names,
// clipboard types, note and curve names, picture names, shared layout.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>

// Product texts.
inline const QString familyText = QStringLiteral("VRX-PD");
inline const QString versionText = QStringLiteral("VRX-PD PAD_CONTROLLER Editor Ver.1.0.1");
inline const QString noticeText = QStringLiteral("Copyright (C) Corvale. All rights reserved.");
inline const QString portNameFilter = QStringLiteral("Corvale VRX-PD");
inline const QString devicePortName = QStringLiteral("Corvale VRX-PD-3");
// Joined straight to the Program Files folder, so it starts with a separator.
inline const QString manualPath = QStringLiteral("\\Corvale\\VRX\\VRX-PD_Editor_OperationManual.pdf");

// Value text of a pad while pressed or checked, and otherwise.
inline const QColor padTextColorActive = QColor(230, 230, 255, 255);
inline const QColor padTextColorNormal = QColor(0, 0, 0, 255);

// Clipboard types.
inline const QString mimeTypeNote = QStringLiteral("application/x-norvane-vrx-pd-note");
inline const QString mimeTypeVelo = QStringLiteral("application/x-norvane-vrx-pd-velo");
inline const QString mimeType4VeloBank = QStringLiteral("application/x-norvane-vrx-pd-4velo-bank");
inline const QString mimeTypeNormalBank = QStringLiteral("application/x-norvane-vrx-pd-normal-bank");
inline const QString mimeTypeNormalStaticBank = QStringLiteral("application/x-norvane-vrx-pd-normal-static-bank");

namespace padconstants_detail {
QStringList makeNoteNames();
QStringList makeStaticPadLabels();
QStringList makeImageNames(const char* stem, int count);
} // namespace padconstants_detail

// Velocity curves by curve value 0-15.
inline constexpr int curveCount = 16; // padunit.h: pad::Curves
inline const QStringList curveNames = {
    QStringLiteral("Normal (B)"), QStringLiteral("A"),  QStringLiteral("A Hard"), QStringLiteral("C"),
    QStringLiteral("C Hard"),     QStringLiteral("S"),  QStringLiteral("S Reverse"), QStringLiteral("4 Step"),
    QStringLiteral("16"),         QStringLiteral("32"), QStringLiteral("48"),     QStringLiteral("64"),
    QStringLiteral("80"),         QStringLiteral("96"), QStringLiteral("112"),    QStringLiteral("127"),
};

// MIDI note names 0-127: "C-2" ... "G8" (note 60 is "C3").
inline const QStringList noteNames = padconstants_detail::makeNoteNames();

// Labels of the normal view's static pads for static banks 8-15, indexed by
// (bank - 8) * 16 + pad: the names of notes 4-115, then "Func 1" ... "Func 16".
inline const QStringList staticPadLabels = padconstants_detail::makeStaticPadLabels();

// Picture names. A colon directly followed by "images/" is looked up from
// the resource root, the same file as ":/images/...".
inline const QString fourVeloImage = QStringLiteral(":images/vrx_pd_4velo.png");
inline const QStringList fourVeloLineImages = padconstants_detail::makeImageNames("vrx_pd_4velo_", 4);
inline const QStringList bankImages = padconstants_detail::makeImageNames("vrx_pd_bank_", 16);
inline const QStringList padImages = padconstants_detail::makeImageNames("vrx_pd_pad_", 16);
inline const QStringList curveImages = padconstants_detail::makeImageNames("vrx_pd_curve_", 16);

// Layout shared by the views (x, y, width, height in the view).
inline constexpr QRect fourVeloBankRects[8] = {
    QRect(129, 25, 31, 31), QRect(166, 25, 31, 31), QRect(204, 25, 31, 31), QRect(241, 25, 31, 31),
    QRect(278, 25, 31, 31), QRect(315, 25, 31, 31), QRect(353, 25, 31, 31), QRect(390, 25, 31, 31),
};
inline constexpr QRect normalBankRects[16] = {
    QRect(129, 7, 31, 31),  QRect(166, 7, 31, 31),  QRect(204, 7, 31, 31),  QRect(241, 7, 31, 31),
    QRect(278, 7, 31, 31),  QRect(315, 7, 31, 31),  QRect(353, 7, 31, 31),  QRect(390, 7, 31, 31),
    QRect(129, 42, 31, 31), QRect(166, 42, 31, 31), QRect(204, 42, 31, 31), QRect(241, 42, 31, 31),
    QRect(278, 42, 31, 31), QRect(315, 42, 31, 31), QRect(353, 42, 31, 31), QRect(390, 42, 31, 31),
};
// Pad 0 bottom left, pad 15 top right.
inline constexpr QRect padRects[16] = {
    QRect(25, 401, 91, 91),  QRect(128, 401, 91, 91), QRect(231, 401, 91, 91), QRect(334, 401, 91, 91),
    QRect(25, 301, 91, 91),  QRect(128, 301, 91, 91), QRect(231, 301, 91, 91), QRect(334, 301, 91, 91),
    QRect(25, 201, 91, 91),  QRect(128, 201, 91, 91), QRect(231, 201, 91, 91), QRect(334, 201, 91, 91),
    QRect(25, 101, 91, 91),  QRect(128, 101, 91, 91), QRect(231, 101, 91, 91), QRect(334, 101, 91, 91),
};
// The value editor or label inside a pad, in the pad's coordinates.
inline constexpr QRect padValueRect = QRect(13, 34, 61, 15);
