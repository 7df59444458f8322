/*
 * Keeps install sessions and records in one process-wide table and hands out numbers for them.
 * Each call locks the table, resolves its handle to a session or a record, and works on it under
 * that lock. A message copies a record's fields into the session's list and then asks the
 * session's answer function for the result. The functions in plat::msi play the installer's side:
 * they open the session, set its answers and failures, and read back what it received.
 */
#include "msi.h"

#include <cstring>
#include <memory>
#include <mutex>

namespace {

struct Session {
    std::map<std::u16string, std::u16string> properties; // by name, case-sensitive as the installer has them
    std::vector<plat::msi::Message> messages;
    std::function<int(const plat::msi::Message&)> answer;
    // Counts the property reads still to fail; each failed read takes one off.
    int failGet = 0;
};

struct Record {
    std::vector<plat::msi::Field> fields; // index 0 .. count
};

// Just one of the two pointers is set, so using a record handle as a session finds null and fails
// like an unknown handle.
struct Object {
    std::shared_ptr<Session> session; // a session handle
    std::shared_ptr<Record> record;   // or a record handle
};

// The mutex guards the table and also the contents of the sessions and records in it.
struct Handles {
    std::mutex mutex;
    std::map<MSIHANDLE, Object> objects;
    // Starting at 1 leaves 0 free as the null handle, which MsiCreateRecord returns on failure.
    MSIHANDLE next = 1;
};

Handles& handles()
{
    // Allocated and not freed, so calls made while the process shuts down still find the table.
    static auto* h = new Handles;
    return *h;
}

// The caller must hold h.mutex; the same goes for sessionOf and recordOf.
MSIHANDLE insert(Handles& h, Object o)
{
    const MSIHANDLE id = h.next++;
    h.objects[id] = std::move(o);
    return id;
}

std::shared_ptr<Session> sessionOf(Handles& h, MSIHANDLE id)
{
    auto it = h.objects.find(id);
    return it == h.objects.end() ? nullptr : it->second.session;
}

std::shared_ptr<Record> recordOf(Handles& h, MSIHANDLE id)
{
    auto it = h.objects.find(id);
    return it == h.objects.end() ? nullptr : it->second.record;
}

UINT setField(MSIHANDLE record, UINT field, plat::msi::Field value)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> g(h.mutex);
    auto r = recordOf(h, record);
    if (!r)
        return ERROR_INVALID_HANDLE;
    // Field 0 is allowed: a record created with 2 fields takes indexes 0 to 2.
    if (field >= r->fields.size())
        return ERROR_INVALID_PARAMETER;
    r->fields[field] = std::move(value);
    return ERROR_SUCCESS;
}

} // namespace

UINT WINAPI MsiGetPropertyW(MSIHANDLE install, LPCWSTR name, LPWSTR value, LPDWORD len)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> g(h.mutex);
    auto s = sessionOf(h, install);
    if (!s)
        return ERROR_INVALID_HANDLE;
    if (!name || (value && !len))
        return ERROR_INVALID_PARAMETER;
    if (s->failGet > 0) {
        --s->failGet;
        return ERROR_INVALID_HANDLE;
    }
    auto it = s->properties.find(name);
    // A property that is not set reads as an empty value with ERROR_SUCCESS, not as an error.
    const std::u16string text = it == s->properties.end() ? std::u16string() : it->second;
    if (!value) {
        if (len)
            *len = DWORD(text.size());
        return ERROR_SUCCESS;
    }
    // The buffer size must be saved first, because *len is then overwritten with the full length
    // of the value.
    const DWORD room = *len;
    *len = DWORD(text.size());
    // A short buffer gets as much as fits, with a NUL. For "abcd" and room 3 it receives "ab",
    // *len becomes 4 and the result is ERROR_MORE_DATA. With room 0 nothing is written.
    if (room < text.size() + 1) {
        if (room > 0) {
            const size_t n = room - 1;
            std::memcpy(value, text.data(), n * sizeof(WCHAR));
            value[n] = 0;
        }
        return ERROR_MORE_DATA;
    }
    std::memcpy(value, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return ERROR_SUCCESS;
}

UINT WINAPI MsiSetPropertyW(MSIHANDLE install, LPCWSTR name, LPCWSTR value)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> g(h.mutex);
    auto s = sessionOf(h, install);
    if (!s)
        return ERROR_INVALID_HANDLE;
    if (!name || !*name)
        return ERROR_INVALID_PARAMETER;
    // Setting an empty value removes the property; MsiGetPropertyW cannot tell the two apart.
    if (!value || !*value)
        s->properties.erase(name);
    else
        s->properties[name] = value;
    return ERROR_SUCCESS;
}

MSIHANDLE WINAPI MsiCreateRecord(UINT fields)
{
    if (fields > 65535)
        return 0;
    Handles& h = handles();
    std::lock_guard<std::mutex> g(h.mutex);
    auto r = std::make_shared<Record>();
    // One more than asked for, to hold field 0.
    r->fields.resize(fields + 1);
    return insert(h, Object{nullptr, r});
}

UINT WINAPI MsiRecordSetInteger(MSIHANDLE record, UINT field, int value)
{
    // Storing MSI_NULL_INTEGER leaves a field that is not an integer and has no text, so it reads
    // as null.
    return setField(record, field, plat::msi::Field{value != MSI_NULL_INTEGER, value, {}});
}

UINT WINAPI MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value)
{
    return setField(record, field, plat::msi::Field{false, MSI_NULL_INTEGER, value ? value : u""});
}

int WINAPI MsiRecordGetInteger(MSIHANDLE record, UINT field)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> g(h.mutex);
    auto r = recordOf(h, record);
    // A bad handle, a field out of range and a text field all give the same null value.
    if (!r || field >= r->fields.size() || !r->fields[field].isInteger)
        return MSI_NULL_INTEGER;
    return r->fields[field].integer;
}

UINT WINAPI MsiRecordGetFieldCount(MSIHANDLE record)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> g(h.mutex);
    auto r = recordOf(h, record);
    return r ? UINT(r->fields.size() - 1) : UINT(-1);
}

int WINAPI MsiProcessMessage(MSIHANDLE install, INSTALLMESSAGE type, MSIHANDLE record)
{
    std::function<int(const plat::msi::Message&)> answer;
    plat::msi::Message m;
    {
        // The inner block ends the lock before the answer function runs. That function may call
        // back into this API, and the mutex is not recursive, so holding it would deadlock.
        Handles& h = handles();
        std::lock_guard<std::mutex> g(h.mutex);
        auto s = sessionOf(h, install);
        auto r = recordOf(h, record);
        if (!s || !r)
            return -1;
        m.type = DWORD(type);
        m.fields.assign(r->fields.begin() + 1, r->fields.end());
        // Recorded before the answer is asked for, so the answer function already sees this
        // message in sessionMessages.
        s->messages.push_back(m);
        answer = s->answer;
    }
    return answer ? answer(m) : 0;
}

UINT WINAPI MsiCloseHandle(MSIHANDLE handle)
{
    if (handle == 0)
        return ERROR_SUCCESS;
    Handles& h = handles();
    std::lock_guard<std::mutex> g(h.mutex);
    // A session's messages and properties go with its handle, so they must be read before closing
    // it.
    return h.objects.erase(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace plat::msi {

MSIHANDLE openSession(const std::map<std::u16string, std::u16string>& properties)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> g(h.mutex);
    auto s = std::make_shared<Session>();
    s->properties = properties;
    return insert(h, Object{s, nullptr});
}

std::vector<Message> sessionMessages(MSIHANDLE install)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> g(h.mutex);
    auto s = sessionOf(h, install);
    return s ? s->messages : std::vector<Message>{};
}

void setMessageAnswer(MSIHANDLE install, std::function<int(const Message&)> answer)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> g(h.mutex);
    if (auto s = sessionOf(h, install))
        s->answer = std::move(answer);
}

// Replaces the count left over from an earlier call; 0 ends the failures.
void failGetProperty(MSIHANDLE install, int n)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> g(h.mutex);
    if (auto s = sessionOf(h, install))
        s->failGet = n;
}

int openHandleCount()
{
    Handles& h = handles();
    std::lock_guard<std::mutex> g(h.mutex);
    return int(h.objects.size());
}

} // namespace plat::msi
