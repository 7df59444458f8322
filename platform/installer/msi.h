// Windows Installer: handles, properties of an install session, records and
// the messages a custom action sends to the installer. A session is opened
// by the installer (the simulated one in sim/); the custom actions it loads
// see its properties and their messages are recorded in it.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

typedef DWORD MSIHANDLE;

#define ERROR_INSTALL_FAILURE 1603L
#define ERROR_INVALID_HANDLE_STATE 1609L
#define MSI_NULL_INTEGER ((int)0x80000000)

enum INSTALLMESSAGE : DWORD {
    INSTALLMESSAGE_FATALEXIT = 0x00000000,
    INSTALLMESSAGE_ERROR = 0x01000000,
    INSTALLMESSAGE_WARNING = 0x02000000,
    INSTALLMESSAGE_USER = 0x03000000,
    INSTALLMESSAGE_INFO = 0x04000000,
};

// len is in characters without the NUL: in, the buffer's size; out, the
// value's length. A buffer too small (the NUL counts) gives ERROR_MORE_DATA.
UINT WINAPI MsiGetPropertyW(MSIHANDLE install, LPCWSTR name, LPWSTR value, LPDWORD len);
UINT WINAPI MsiSetPropertyW(MSIHANDLE install, LPCWSTR name, LPCWSTR value);
MSIHANDLE WINAPI MsiCreateRecord(UINT fields);
UINT WINAPI MsiRecordSetInteger(MSIHANDLE record, UINT field, int value);
UINT WINAPI MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value);
int WINAPI MsiRecordGetInteger(MSIHANDLE record, UINT field);
UINT WINAPI MsiRecordGetFieldCount(MSIHANDLE record);
// The installer's answer to the message (IDOK, ...; 0 when it shows none),
// -1 for a bad handle.
int WINAPI MsiProcessMessage(MSIHANDLE install, INSTALLMESSAGE type, MSIHANDLE record);
UINT WINAPI MsiCloseHandle(MSIHANDLE handle);

namespace plat::msi {

// One field of a record as the installer received it.
struct Field {
    bool isInteger = false;
    int integer = MSI_NULL_INTEGER;
    std::u16string text;
    bool operator==(const Field&) const = default;
};
struct Message {
    DWORD type = 0;
    std::vector<Field> fields; // field 1 first (field 0, the template, is not kept)
};

// Opens an install session with these properties; the handle is what
// custom actions get.
MSIHANDLE openSession(const std::map<std::u16string, std::u16string>& properties);
// The messages the session has received, in order.
std::vector<Message> sessionMessages(MSIHANDLE install);
// The installer's answer to each message (default 0).
void setMessageAnswer(MSIHANDLE install, std::function<int(const Message&)> answer);
// Makes the next n MsiGetPropertyW calls of the session fail with
// ERROR_INVALID_HANDLE (a broken session).
void failGetProperty(MSIHANDLE install, int n);
// Handles of any kind not closed yet.
int openHandleCount();

} // namespace plat::msi
