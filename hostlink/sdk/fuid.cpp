/*
 * Creates new 16-byte identifiers through the system and defines the interface ID constants that
 * the library compares against in its interface queries.
 */
#include "fuid.h"

#include <windows.h>

namespace Corvale {

bool FUID::generate()
{
    // Filled as a local first, so a failed call leaves m_data untouched.
    GUID guid;
    if (FAILED(CoCreateGuid(&guid)))
        return false;
    // GUID memory layout: little-endian fields, then the eight bytes.
    const uint32 d1 = guid.Data1;
    // The shifts fix the byte order whatever the compiler does: a Data1 of 0x12345678 is stored as
    // 78 56 34 12, and a Data2 of 0xABCD as CD AB.
    m_data[0] = char(d1 & 0xFF);
    m_data[1] = char((d1 >> 8) & 0xFF);
    m_data[2] = char((d1 >> 16) & 0xFF);
    m_data[3] = char((d1 >> 24) & 0xFF);
    m_data[4] = char(guid.Data2 & 0xFF);
    m_data[5] = char(guid.Data2 >> 8);
    m_data[6] = char(guid.Data3 & 0xFF);
    m_data[7] = char(guid.Data3 >> 8);
    for (int i = 0; i < 8; ++i)
        m_data[8 + i] = char(guid.Data4[i]);
    return true;
}

// constinit makes the compiler reject an initialiser that would need to run at load. The IDs are
// thus usable from the static initialisers of other source files, in whatever order those run.
constinit const FUID kFUnknownIID(FUnknown::iid);
constinit const FUID kIPluginBaseIID(IPluginBase::iid);
constinit const FUID kIPluginFactoryIID(IPluginFactory::iid);
constinit const FUID kIPluginFactory2IID(IPluginFactory2::iid);
constinit const FUID kIPluginFactory3IID(IPluginFactory3::iid);
constinit const FUID kIHWRemoteIID(IHWRemote::iid);
constinit const FUID kIDetectorIID(IDetector::iid);
constinit const FUID kIRemoteHostIID(IRemoteHost::iid);
constinit const FUID kIHostVersionInfoIID(IHostVersionInfo::iid);
constinit const FUID kIHostLanguageIID(IHostLanguage::iid);
constinit const FUID kIMidiPortListIID(IMidiPortList::iid);
constinit const FUID kIPortBindingIID(IPortBinding::iid);
constinit const FUID kIRemoteDeviceManagerIID(IRemoteDeviceManager::iid);
constinit const FUID kIHostObjectTreeIID(IHostObjectTree::iid);
constinit const FUID kIDeviceSettingsIID(IDeviceSettings::iid);
constinit const FUID kIHostObjectIID(IHostObject::iid);
constinit const FUID kIParameterInfoIID(IParameterInfo::iid);
constinit const FUID kIDependentIID(IDependent::iid);

} // namespace Corvale
