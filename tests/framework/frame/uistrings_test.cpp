/*
 * Pins the interface texts, font family names and key sequences to literal values, so that an
 * unintended edit of a constant fails a test. Two tests walk tables that pair a constant with its
 * literal, and a third splits and fills two of the messages the way a caller would. The tests
 * share no state and can run in any order.
 */
#include "uistrings.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The name is there for the failure message alone: the loop below has one assertion line for all
// rows, so the line number would not tell which text differs.
struct TextCase {
    const char* name;
    // A reference, so whatever it is bound to must outlive the loop over the table.
    const QString& value;
    const char* expected;
};

TEST(UiStrings, TextsAreExact)
{
    const TextCase cases[] = {
        {"MENU_FILE", MENU_FILE, "&File"},
        {"MENU_OPEN", MENU_OPEN, "&Open"},
        {"MENU_SAVE", MENU_SAVE, "&Save"},
        {"MENU_SAVE_AS", MENU_SAVE_AS, "Save &As..."},
        {"MENU_EDIT", MENU_EDIT, "&Edit"},
        {"MENU_COPY", MENU_COPY, "&Copy"},
        {"MENU_PASTE", MENU_PASTE, "&Paste"},
        {"MENU_REVERT", MENU_REVERT, "&Revert To Initial State"},
        {"MENU_FACTORY_PRESET", MENU_FACTORY_PRESET, "&Load Factory Preset"},
        {"MENU_HELP", MENU_HELP, "&Help"},
        {"MENU_MANUAL", MENU_MANUAL, "&Manual"},
        {"MENU_ABOUT", MENU_ABOUT, "&About"},
        {"FONT_BOLD_7", FONT_BOLD_7, "Norvane RDX7 Bold"},
        {"FONT_REGULAR_8", FONT_REGULAR_8, "Norvane RDX8 Regular"},
        {"FONT_BOLD_10", FONT_BOLD_10, "Norvane RDX10 Bold"},
        {"MSG_OPEN_FAILED", MSG_OPEN_FAILED, "Failed to open the data."},
        {"MSG_SAVE_FAILED", MSG_SAVE_FAILED, "Failed to save."},
        {"MSG_MODIFIED", MSG_MODIFIED, "The parameter is modified.\r\nSave?"},
        {"MSG_OVERWRITE", MSG_OVERWRITE, "\"%1\" already exists.\r\nThe data will be overwritten.\r\nContinue?"},
        {"TITLE_REVERT", TITLE_REVERT, ""},
        {"MSG_REVERT", MSG_REVERT, "All parameters will be restored to their initial state.\r\nContinue?"},
        {"TITLE_FACTORY_PRESET", TITLE_FACTORY_PRESET, ""},
        {"MSG_FACTORY_PRESET", MSG_FACTORY_PRESET,
         "All the current parameters will be restored to the factory settings.\r\nContinue?"},
        {"MSG_MANUAL_FAILED", MSG_MANUAL_FAILED, "Failed to open the manual."},
        {"TITLE_READ_INCOMPLETE", TITLE_READ_INCOMPLETE, ""},
        {"MSG_READ_INCOMPLETE", MSG_READ_INCOMPLETE,
         "The memory of the device could not be read whole.\r\n"
         "What was not read is not sent to the device until a file or the factory preset is loaded."},
        {"TITLE_LOST_CONNECTION", TITLE_LOST_CONNECTION, ""},
        {"MSG_LOST_CONNECTION", MSG_LOST_CONNECTION,
         "Lost the connection.\r\nPlease connect the device properly to the computer, and restart this editor."},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists every text
    // that differs.
    for (const TextCase& c : cases)
        EXPECT_EQ(c.value, QString::fromUtf8(c.expected)) << c.name;
}

TEST(UiStrings, ShortcutsAreExact)
{
    // A default-made QKeySequence as the expected value means that the command has no shortcut.
    const std::pair<const QKeySequence&, QKeySequence> cases[] = {
        {SHORTCUT_OPEN, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {SHORTCUT_SAVE, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {SHORTCUT_SAVE_AS, QKeySequence()},
        {SHORTCUT_COPY, QKeySequence(Qt::CTRL | Qt::Key_C)},
        {SHORTCUT_PASTE, QKeySequence(Qt::CTRL | Qt::Key_V)},
        {SHORTCUT_REVERT, QKeySequence()},
        {SHORTCUT_FACTORY_PRESET, QKeySequence()},
        {SHORTCUT_MANUAL, QKeySequence(Qt::Key_F1)},
        {SHORTCUT_ABOUT, QKeySequence()},
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual, expected) << expected.toString().toStdString();
    EXPECT_TRUE(SHORTCUT_SAVE_AS.isEmpty());
}

TEST(UiStrings, MessageLinesBreakWithCarriageReturnLineFeed)
{
    // One break gives two parts. With a bare line feed in the text the split would find no
    // separator and give one part.
    EXPECT_EQ(MSG_MODIFIED.split(QStringLiteral("\r\n")).size(), 2);
    // arg() puts the file name in place of %1, between the quotes that belong to the message
    // itself.
    EXPECT_EQ(MSG_OVERWRITE.arg(QStringLiteral("a.XPD")).split(QStringLiteral("\r\n")).first(),
              QStringLiteral("\"a.XPD\" already exists."));
}

} // namespace
