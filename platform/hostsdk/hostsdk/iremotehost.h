// The host context given to a plug-in, and what it tells about the host.
#pragma once

#include "funknown.h"

namespace Corvale {

// The host context: every host service is obtained through it.
class IRemoteHost : public FUnknown {
public:
    // slot 3: the service with that interface ID, referenced, or null
    // (kNoInterface).
    virtual tresult getHostInterface(const TUID iid, void** obj) = 0;

    CORVALE_DECLARE_IID(0xEEC89683, 0x80DB, 0x4336, 0x91, 0x77, 0x27, 0x3E, 0x13, 0x8A, 0x76, 0x3B);
};

// Answered by the host context itself.
class IHostVersionInfo : public FUnknown {
public:
    virtual const char16* getProductName() = 0; // slot 3, may be null
    virtual const char16* getVersionText() = 0; // slot 4, may be null
    virtual const char16* getBuildText() = 0;   // slot 5, may be null

    CORVALE_DECLARE_IID(0x97E507DA, 0xE559, 0x4EEA, 0xA5, 0xAC, 0x40, 0x42, 0xE4, 0x58, 0xF2, 0xB4);
};

// The host's user-interface language.
class IHostLanguage : public FUnknown {
public:
    enum : int32 { kCodeBufferSize = 12 };
    virtual int32 countLanguages() = 0;                       // slot 3
    virtual const char16* getLanguageName() = 0;              // slot 4
    // slot 5: writes the language code ("us", "de", ...) as 8-bit text into
    // a buffer of kCodeBufferSize bytes.
    virtual tresult getLanguageCode(char8* buffer) = 0;

    CORVALE_DECLARE_IID(0x43634416, 0x41C1, 0x4C3B, 0x85, 0x59, 0x3D, 0xE8, 0xAA, 0x53, 0xE6, 0x52);
};

} // namespace Corvale
