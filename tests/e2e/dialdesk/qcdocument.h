// A .XQC document of the given knobs, as dialdesk saves one, for the
// hand-over tests.
#pragma once

#include "qcunit/qccodec.h"

#include <QFile>
#include <QString>
#include <QTextStream>

namespace dialdesk_e2e {

// Writes the knobs of a memory as an XML document, one element per knob with its five values
// nested inside, and answers false only if the file cannot be opened.
inline bool writeDocument(const QString& path, const sim::qc::Memory& memory)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "<!DOCTYPE VRXDialDesk>\n<parameters version=\"1.0\">\n<controlview>\n";
    for (int k = 0; k < sim::qc::kKnobs; ++k) {
        const sim::qc::KnobData& d = memory.knobs[size_t(k)];
        out << "<key" << k << ">";
        const int values[5] = {d.cc, d.channel, d.maximum, d.minimum, d.ledType};
        // The tag number is 1000 + 100 * kind + knob, so the channel of knob 3, kind 2, goes into
        // key1203.
        for (int kind = 1; kind <= 5; ++kind)
            out << "<key" << 1000 + 100 * kind + k << ">" << values[kind - 1] << "</key" << 1000 + 100 * kind + k
                << ">";
        out << "</key" << k << ">\n";
    }
    out << "</controlview>\n</parameters>\n";
    return true;
}

} // namespace dialdesk_e2e
