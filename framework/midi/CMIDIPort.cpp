/*
 * Keeps one snapshot each of the input and output devices, as maps from device index to name. The
 * lookups search only these maps, so they find nothing before the matching update has run and do
 * not notice devices that come or go after it.
 */
#include "CMIDIPort.h"

#include <windows.h>
#include <mmsystem.h>

namespace {

QString nameFrom(const WCHAR* text)
{
    // The bound comes before the read, so a name that fills its array without a terminator is not
    // read past its end.
    int n = 0;
    while (n < MAXPNAMELEN && text[n] != 0)
        ++n;
    return QString::fromUtf16(text, n);
}

int findIndex(const QMap<int, QString>& names, const QString& name)
{
    // An empty name can match too: it finds a device whose name query failed.
    int found = -1;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() == name)
            found = it.key();   // keys ascend, so the last match is the highest
    }
    return found;
}

} // namespace

CMIDIPort::CMIDIPort() = default;
CMIDIPort::~CMIDIPort() = default;

void CMIDIPort::updateInputPorts()
{
    m_inputNames.clear();
    const int count = int(midiInGetNumDevs());
    // A device whose query fails still gets an entry, with an empty name, so the keys run from 0
    // to count - 1 without gaps.
    for (int i = 0; i < count; ++i)
        m_inputNames.insert(i, inputDeviceName(i));
}

void CMIDIPort::updateOutputPorts()
{
    m_outputNames.clear();
    const int count = int(midiOutGetNumDevs());
    for (int i = 0; i < count; ++i)
        m_outputNames.insert(i, outputDeviceName(i));
}

QString CMIDIPort::inputDeviceName(int index)
{
    MIDIINCAPSW caps = {};
    // A negative index is refused before the cast, which would turn it into a huge unsigned device
    // number.
    if (index < 0 || midiInGetDevCapsW(UINT_PTR(index), &caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return QString();
    return nameFrom(caps.szPname);
}

QString CMIDIPort::outputDeviceName(int index)
{
    MIDIOUTCAPSW caps = {};
    if (index < 0 || midiOutGetDevCapsW(UINT_PTR(index), &caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return QString();
    return nameFrom(caps.szPname);
}

int CMIDIPort::findInputIndex(const QString& name) const
{
    return findIndex(m_inputNames, name);
}

int CMIDIPort::findOutputIndex(const QString& name) const
{
    return findIndex(m_outputNames, name);
}
