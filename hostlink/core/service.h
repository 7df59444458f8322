// The service object: keeps the host context for the whole library, reads
// which host product, version and language is running, and accepts only
// known products at or above their minimum version.
#pragma once

#include "sdk/funknownhelpers.h"

#include <windows.h>

namespace Corvale {

// The running host, as far as it could be read.
class DAWInfo {
public:
    enum : int32 { kUnknownProduct = 8, kUnknownLanguage = 6 };
    virtual ~DAWInfo();

    int32 product = kUnknownProduct; // index into the product table
    int32 major = -1;
    int32 minor = -1;
    int32 sub = -1;
    int32 build = -1;
    int32 language = kUnknownLanguage; // index into the language table
};

// The process-wide host record; null before the first initialize and after
// terminate.
DAWInfo* hostRecord();
// A copy of the host record, or an unknown host when there is none.
DAWInfo currentHostInfo();
// Destroys the host record (terminate, and a library unloaded without it).
void releaseHostRecord();

struct HostGateRow {
    uint8 enabled;
    int32 minimumMajor;
    int32 minimumMinor;
};
static_assert(sizeof(HostGateRow) == 12);

enum : int32 { kHostProductCount = 8, kHostLanguageCount = 6 };
extern const char8* const kHostProductNames[kHostProductCount];
extern const HostGateRow kHostGate[kHostProductCount];
extern const char8* const kHostLanguageCodes[kHostLanguageCount];

// True when the library works with this product and version.
bool hostAccepted(const DAWInfo& info);

class NHKX : public IPluginBase {
public:
    NHKX() = default;
    NHKX(const NHKX&) = delete;
    NHKX& operator=(const NHKX&) = delete;

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;
    virtual ~NHKX();

private:
    volatile LONG m_refCount = 1;
    int32 m_state = 1;
};

class CVRX_HKX : public NHKX {
public:
    // Create function of factory class 1.
    static FUnknown* createInstance(void* context);
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;
};

} // namespace Corvale
