// Two VRX-QC (one USB product, so instances 0 and 1) and a VRX-FD plugged
// into the simulated bus behind the `wirekrnw` driver module.
#pragma once

bool plugUsbUnits();
void unplugUsbUnits();
