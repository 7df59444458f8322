// User-interface texts both editors share: menu texts and their shortcuts,
// the interface font families and the fixed message texts. Plain English,
// never passed through translation.
#pragma once

#include <QKeySequence>
#include <QString>

// The ampersand makes the following letter the Alt mnemonic and is not drawn itself. Letters
// should differ within one menu, which is why Save As takes A: S already belongs to Save.
inline const QString MENU_FILE = QStringLiteral("&File");
inline const QString MENU_OPEN = QStringLiteral("&Open");
inline const QString MENU_SAVE = QStringLiteral("&Save");
inline const QString MENU_SAVE_AS = QStringLiteral("Save &As...");
inline const QString MENU_EDIT = QStringLiteral("&Edit");
inline const QString MENU_COPY = QStringLiteral("&Copy");
inline const QString MENU_PASTE = QStringLiteral("&Paste");
inline const QString MENU_REVERT = QStringLiteral("&Revert To Initial State");
inline const QString MENU_FACTORY_PRESET = QStringLiteral("&Load Factory Preset");
inline const QString MENU_HELP = QStringLiteral("&Help");
inline const QString MENU_MANUAL = QStringLiteral("&Manual");
inline const QString MENU_ABOUT = QStringLiteral("&About");

// Each command text above has its shortcut here under the same name ending, so a new command needs
// both.
inline const QKeySequence SHORTCUT_OPEN = QKeySequence(QStringLiteral("Ctrl+O"));
inline const QKeySequence SHORTCUT_SAVE = QKeySequence(QStringLiteral("Ctrl+S"));
// A default-built key sequence is empty: the command has no shortcut and is reached through its
// menu only.
inline const QKeySequence SHORTCUT_SAVE_AS = QKeySequence();
inline const QKeySequence SHORTCUT_COPY = QKeySequence(QStringLiteral("Ctrl+C"));
inline const QKeySequence SHORTCUT_PASTE = QKeySequence(QStringLiteral("Ctrl+V"));
inline const QKeySequence SHORTCUT_REVERT = QKeySequence();
inline const QKeySequence SHORTCUT_FACTORY_PRESET = QKeySequence();
inline const QKeySequence SHORTCUT_MANUAL = QKeySequence(QStringLiteral("F1"));
inline const QKeySequence SHORTCUT_ABOUT = QKeySequence();

// interfaceFontSize compares these family names exactly to choose 7, 8 or 10 points. They must
// also match the names inside the font files, or Qt substitutes another family.
inline const QString FONT_BOLD_7 = QStringLiteral("Norvane RDX7 Bold");
inline const QString FONT_REGULAR_8 = QStringLiteral("Norvane RDX8 Regular");
inline const QString FONT_BOLD_10 = QStringLiteral("Norvane RDX10 Bold");

// Shown as it stands; it has no placeholder for a file name or a cause.
inline const QString MSG_OPEN_FAILED = QStringLiteral("Failed to open the data.");
inline const QString MSG_SAVE_FAILED = QStringLiteral("Failed to save.");
inline const QString MSG_MODIFIED = QStringLiteral("The parameter is modified.\r\nSave?");
// The %1 is filled with QString::arg before display. The quotation marks are part of the text, so
// the name is passed without any.
inline const QString MSG_OVERWRITE =
    QStringLiteral("\"%1\" already exists.\r\nThe data will be overwritten.\r\nContinue?");
inline const QString TITLE_REVERT = QString();
// Speaks of the initial state, while MSG_FACTORY_PRESET speaks of the factory settings. The two
// questions announce different results and cannot stand in for each other.
inline const QString MSG_REVERT =
    QStringLiteral("All parameters will be restored to their initial state.\r\nContinue?");
inline const QString TITLE_FACTORY_PRESET = QString();
inline const QString MSG_FACTORY_PRESET =
    QStringLiteral("All the current parameters will be restored to the factory settings.\r\nContinue?");
// openManual shows this both for a missing file and for a failed open, so the wording names no
// cause.
inline const QString MSG_MANUAL_FAILED = QStringLiteral("Failed to open the manual.");
inline const QString TITLE_READ_INCOMPLETE = QString();
// The adjacent literals join into one string; the line break at the end of the first piece is the
// only separator between the sentences.
inline const QString MSG_READ_INCOMPLETE =
    QStringLiteral("The memory of the device could not be read whole.\r\n"
                   "What was not read is not sent to the device until a file or the factory preset is loaded.");
inline const QString TITLE_LOST_CONNECTION = QString();
// Tells the user to restart the editor, so the wording fits only a state in which the editor does
// not resume by itself.
inline const QString MSG_LOST_CONNECTION = QStringLiteral(
    "Lost the connection.\r\nPlease connect the device properly to the computer, and restart this editor.");
