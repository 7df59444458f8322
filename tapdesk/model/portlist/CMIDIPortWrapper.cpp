// Built into both editor programs (vrx_add_editor_piece, PIECE portlist),
// each against its own productconstants.h.
#include "CMIDIPortWrapper.h"

#include <productconstants.h>

#include <windows.h>
#include <mmsystem.h>

CMIDIPortWrapper::CMIDIPortWrapper() = default;
CMIDIPortWrapper::~CMIDIPortWrapper() = default;

void CMIDIPortWrapper::updateInputPorts()
{
    // Emptied first, so a device that has been unplugged does not stay listed.
    m_inputNames.clear();
    const int count = int(midiInGetNumDevs());
    for (int i = 0; i < count; ++i) {
        const QString name = inputDeviceName(i);
        // A match is stored under its system device number, not its place among the matches: if
        // only devices 1 and 3 match, the numbers are 1 and 3.
        if (name.contains(portNameFilter, Qt::CaseSensitive))
            m_inputNames.insert(i, name);
    }
}

void CMIDIPortWrapper::updateOutputPorts()
{
    // Windows numbers outputs apart from inputs, so one unit may have different numbers in the two
    // lists.
    m_outputNames.clear();
    const int count = int(midiOutGetNumDevs());
    for (int i = 0; i < count; ++i) {
        const QString name = outputDeviceName(i);
        if (name.contains(portNameFilter, Qt::CaseSensitive))
            m_outputNames.insert(i, name);
    }
}
