// Devices opened by path ("\\.\NAME") and their I/O controls. A path reaches
// whatever registered it in the device namespace: a simulated driver, or
// the kernel stand-in's device interfaces. CloseHandle closes the handle.
#pragma once

#include "winfile.h"
#include "winsync.h"

#include <functional>
#include <memory>
#include <string_view>

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u

#define ERROR_INVALID_FUNCTION 1L
#define ERROR_GEN_FAILURE 31L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_MORE_DATA 234L
#define ERROR_DEVICE_NOT_CONNECTED 1167L

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Synchronous only (overlapped must be null). `returned` gets the bytes
// written to the output buffer.
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                            DWORD outSize, LPDWORD returned, LPVOID overlapped);

namespace plat::win32 {

// One open handle of a device. Calls may come from several threads at once.
class DeviceFile {
public:
    virtual ~DeviceFile() = default; // the handle was closed
    // ERROR_SUCCESS or the error DeviceIoControl reports.
    virtual DWORD ioControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) = 0;
};

// Opens the device for one CreateFileW; null with *error set refuses it.
using DeviceOpener = std::function<std::shared_ptr<DeviceFile>(DWORD access, DWORD share, DWORD* error)>;

// Paths compare without regard to letter case. A second registration of a
// path replaces the first; open handles stay with the device they opened.
void registerDevice(std::u16string_view path, DeviceOpener opener);
void unregisterDevice(std::u16string_view path);

// Paths nobody registered are offered to the resolver: the kernel
// stand-in's device interfaces answer there (it gives an empty opener for a
// path it does not know). One resolver; null removes it.
using DeviceResolver = std::function<DeviceOpener(std::u16string_view path)>;
void setDeviceResolver(DeviceResolver resolver);

// Makes the next n DeviceIoControl calls fail with `error`, for tests.
void failDeviceIoControl(int n, DWORD error);

} // namespace plat::win32
