// The multimedia MIDI devices by name. Products derive a port list that keeps
// only their own units' devices.
#pragma once

#include <QMap>
#include <QString>

class CMIDIPort {
public:
    CMIDIPort();
    virtual ~CMIDIPort();
    virtual void updateInputPorts();
    virtual void updateOutputPorts();

    static QString inputDeviceName(int index);
    static QString outputDeviceName(int index);

    // Device index whose name equals `name` exactly (highest when several
    // do); -1 when none.
    int findInputIndex(const QString& name) const;
    int findOutputIndex(const QString& name) const;

    const QMap<int, QString>& inputNames() const { return m_inputNames; }
    const QMap<int, QString>& outputNames() const { return m_outputNames; }

protected:
    QMap<int, QString> m_inputNames;
    QMap<int, QString> m_outputNames;
};
