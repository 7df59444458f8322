/*
 * Fills the text lists that the header defines as inline constants. The pad labels call
 * makeNoteNames themselves, so they do not depend on noteNames being initialised first.
 */
#include "padconstants.h"

namespace padconstants_detail {

QStringList makeNoteNames()
{
    static const char* const letters[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    QStringList names;
    names.reserve(128);
    // For n = 61, 61 % 12 = 1 gives "C#" and 61 / 12 - 2 = 3 the octave: "C#3".
    for (int n = 0; n < 128; ++n)
        names.append(QString::fromLatin1(letters[n % 12]) + QString::number(n / 12 - 2));
    return names;
}

QStringList makeStaticPadLabels()
{
    // Static banks 8-14 carry the notes 4-115 in pad order; bank 15 the
    // function pads.
    const QStringList notes = makeNoteNames();
    QStringList labels;
    labels.reserve(128);
    // k = 0 takes note 4, "E-2"; k = 111 takes note 115, "G7".
    for (int k = 0; k < 112; ++k)
        labels.append(notes.at(k + 4));
    for (int k = 1; k <= 16; ++k)
        labels.append(QStringLiteral("Func %1").arg(k));
    return labels;
}

QStringList makeImageNames(const char* stem, int count)
{
    QStringList names;
    // File numbers start at 1, so list index 0 names picture 1.
    for (int i = 1; i <= count; ++i)
        names.append(QStringLiteral(":images/%1%2.png").arg(QLatin1String(stem)).arg(i));
    return names;
}

} // namespace padconstants_detail
