// What the dialdesk program tests share: the unit log's lines, waiting on
// a running program, and a .XQC document of the given knobs as dialdesk
// saves one.
#pragma once

#include "programrun.h"
#include "qcunit/qccodec.h"
#include "testwait.h"

#include <QFile>
#include <QString>
#include <QTextStream>

namespace dialdesk_e2e {

inline QString line(const char* direction, const sim::Bytes& bytes) { return testsupport::logLine(direction, bytes); }

// Programs take their time to start: 15 s unless said otherwise.
template <typename Pred>
bool waitFor(Pred pred, int ms = 15000)
{
    return testsupport::waitFor(pred, ms);
}

inline const QString keepAliveAnswer = line("tx", sim::qc::systemMessage(sim::qc::KeepAlive));
inline const QString closing = line("rx", sim::qc::systemMessage(sim::qc::Closing));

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
        for (int kind = 1; kind <= 5; ++kind)
            out << "<key" << 1000 + 100 * kind + k << ">" << values[kind - 1] << "</key" << 1000 + 100 * kind + k
                << ">";
        out << "</key" << k << ">\n";
    }
    out << "</controlview>\n</parameters>\n";
    return true;
}

} // namespace dialdesk_e2e
