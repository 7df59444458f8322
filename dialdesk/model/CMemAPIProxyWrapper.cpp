/*
 * Fetches a knob's position from the attached model each time it is asked, keeping no copy here.
 */
#include "CMemAPIProxyWrapper.h"

#include "CMemAPIWrapper.h"

CMemAPIProxyWrapper::CMemAPIProxyWrapper() = default;
CMemAPIProxyWrapper::~CMemAPIProxyWrapper() = default;

int CMemAPIProxyWrapper::knobValueFromModel() const
{
    auto* memory = dynamic_cast<CMemAPIWrapper*>(memAPI());
    return memory ? memory->knobValue(controllerID()) : 0;
}
