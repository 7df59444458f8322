// USB driver interface: handles the USB stack gives a client driver.
#pragma once

#include "usbspec.h"

typedef PVOID USBD_PIPE_HANDLE;
typedef PVOID USBD_CONFIGURATION_HANDLE;
typedef struct _USBD_INTERFACE_INFORMATION* PUSBD_INTERFACE_INFORMATION;
