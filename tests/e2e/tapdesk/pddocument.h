// A VRX-PD document for the program tests to hand over.
#pragma once

#include "pdunit/pdcodec.h"

#include <QFile>
#include <QString>
#include <QTextStream>

namespace tapdesk_e2e {

// A document with every value that the unit can hold.
inline sim::pd::Memory writeDocument(const QString& path)
{
    sim::pd::Memory m = sim::pd::Memory::factory();
    // Neighbouring pads get notes 3 apart and neighbouring banks 5 apart, so swapping two of them
    // would change the message the tests compare. Bank 2, pad 3 gets 10 + 9 + 40 = 59; the
    // highest, bank 7, pad 15, is 120, still below 128.
    for (int b = 0; b < 8; ++b)
        for (int p = 0; p < 16; ++p)
            m.normal[size_t(b)].notes[size_t(p)] = uint8_t((5 * b + 3 * p + 40) % 128);
    // The closing elements below spell these values out again, with the 3 under key3100, so a
    // change here has to be made there too.
    m.state = sim::pd::State{0, 0, 3, 0, 0};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return m;
    // Declared after the file and so destroyed before it, which flushes the buffered text while
    // the file is still open.
    QTextStream out(&file);
    out << "<!DOCTYPE VRXTapDesk>\n<parameters version=\"1.0\">\n<bankData>\n";
    for (int mode : {0, 1}) {
        out << "<key" << mode << ">\n";
        for (int b = 0; b < 8; ++b) {
            out << "<key" << b << ">";
            if (mode == 0) {
                for (int p = 0; p < 16; ++p)
                    out << "<key" << 3000 + p << ">" << int(m.normal[size_t(b)].notes[size_t(p)]) << "</key" << 3000 + p << ">";
            } else {
                // These banks keep their factory values; only the normal notes were changed above.
                const auto& fv = m.fourVelo[size_t(b)];
                for (int p = 0; p < 16; ++p)
                    out << "<key" << 2000 + p << ">" << int(fv.velocities[size_t(p)]) << "</key" << 2000 + p << ">";
                for (int k = 0; k < 4; ++k)
                    out << "<key" << 2100 + k << ">" << int(fv.lineNotes[size_t(k)]) << "</key" << 2100 + k << ">";
                out << "<key2300>" << int(fv.editType) << "</key2300>";
            }
            out << "</key" << b << ">\n";
        }
        out << "</key" << mode << ">\n";
    }
    out << "</bankData>\n"
        << "<currentmode><key1000>0</key1000></currentmode>\n"
        << "<currentbank><key0><key3100>3</key3100></key0><key1><key2200>0</key2200></key1></currentbank>\n"
        << "<currentpad><key1100>0</key1100></currentpad>\n"
        << "<currentcurve><key4000>0</key4000></currentcurve>\n"
        << "</parameters>\n";
    return m;
}

} // namespace tapdesk_e2e
