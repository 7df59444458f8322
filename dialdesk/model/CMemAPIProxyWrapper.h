// The binding base of the knob LED: reads the knob's position, which lives
// outside the parameter set.
#pragma once

#include "CMemAPIProxy.h"

class CMemAPIProxyWrapper : public CMemAPIProxy {
public:
    CMemAPIProxyWrapper();
    ~CMemAPIProxyWrapper() override;

    // The model's position of knob controllerID (1000 + knob); 0 without a
    // quick-control model.
    int knobValueFromModel() const;
};
