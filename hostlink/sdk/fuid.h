// 16-byte identifiers and the interface IDs the library uses.
#pragma once

#include <hostsdk/ihostobjects.h>
#include <hostsdk/ihostservices.h>
#include <hostsdk/ipluginfactory.h>
#include <hostsdk/iremotedevice.h>
#include <hostsdk/iremotehost.h>

namespace Corvale {

class FUID {
public:
    constexpr FUID() : m_data{} {}
    constexpr explicit FUID(const TUID id) : m_data{}
    {
        for (int i = 0; i < 16; ++i)
            m_data[i] = id[i];
    }
    constexpr virtual ~FUID() = default;

    // Fills the ID with a new identifier from the system; on failure keeps
    // the old value and returns false.
    bool generate();

    const char* data() const { return m_data; }
    operator FIDString() const { return m_data; }
    bool operator==(const FUID& other) const { return iidEqual(m_data, other.m_data); }
    bool equals(FIDString other) const { return other && iidEqual(m_data, other); }

protected:
    TUID m_data;
};

} // namespace Corvale

namespace Corvale {

// The interface IDs, as constants of the library (constant-initialised).
constinit extern const FUID kFUnknownIID;
constinit extern const FUID kIPluginBaseIID;
constinit extern const FUID kIPluginFactoryIID;
constinit extern const FUID kIPluginFactory2IID;
constinit extern const FUID kIPluginFactory3IID;
constinit extern const FUID kIHWRemoteIID;
constinit extern const FUID kIDetectorIID;
constinit extern const FUID kIRemoteHostIID;
constinit extern const FUID kIHostVersionInfoIID;
constinit extern const FUID kIHostLanguageIID;
constinit extern const FUID kIMidiPortListIID;
constinit extern const FUID kIPortBindingIID;
constinit extern const FUID kIRemoteDeviceManagerIID;
constinit extern const FUID kIHostObjectTreeIID;
constinit extern const FUID kIDeviceSettingsIID;
constinit extern const FUID kIHostObjectIID;
constinit extern const FUID kIParameterInfoIID;
constinit extern const FUID kIDependentIID;

} // namespace Corvale
