/*
 * Reads the running host's product, version, build and language into one process-wide record and
 * judges from it whether the host is accepted. CVRX_HKX::initialize stores the host context if
 * none is set, has fillRecord fill the record, and returns the verdict of hostAccepted. Later
 * initialize calls reuse the record until terminate or releaseHostRecord deletes it.
 */
#include "service.h"

#include "sdk/fstring.h"

#include <cstring>
#include <new>

namespace Corvale {

namespace {

// Owned here. A pointer obtained from hostRecord dies with releaseHostRecord, while
// currentHostInfo gives a copy that outlives it.
DAWInfo* g_hostRecord = nullptr;

// Stops at the first non-digit, so "12b" gives 12 and an empty piece gives 0. The check after each
// digit caps the value before int64 could overflow.
int32 readNumber(const char8* s)
{
    int64 n = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        n = n * 10 + (*s - '0');
        if (n > 0x7FFFFFFF)
            return 0x7FFFFFFF;
    }
    return int32(n);
}

const char8* firstDigit(const char8* s)
{
    for (; *s; ++s)
        if (*s >= '0' && *s <= '9')
            return s;
    return nullptr;
}

void readVersion(DAWInfo& info, const char8* text)
{
    const char8* digit = firstDigit(text);
    if (!digit || std::strlen(text) >= 256)
        return;
    char8 copy[256];
    std::strncpy(copy, digit, 255);
    copy[255] = 0;
    int32* const fields[3] = {&info.major, &info.minor, &info.sub};
    // Every "." starts a piece, an empty one too (it reads as 0): "5..6" is
    // 5.0.6, not 5.6.
    char8* token = copy;
    for (int piece = 0; piece < 3 && token; ++piece) {
        char8* dot = std::strchr(token, '.');
        if (dot)
            *dot = 0;
        *fields[piece] = readNumber(token);
        token = dot ? dot + 1 : nullptr;
    }
}

// Each field is read on its own, and one that is missing or not recognised keeps its "unknown"
// default.
void fillRecord(DAWInfo& info, IHostVersionInfo* version)
{
    if (const char16* product = version->getProductName()) {
        String name(product);
        const char8* text = name.text8();
        for (int32 i = 0; i < kHostProductCount; ++i) {
            // Compares whole names, because "Lodestar" is also the start of other products' names.
            if (std::strcmp(text, kHostProductNames[i]) == 0) {
                info.product = i;
                break;
            }
        }
    }
    if (const char16* versionText = version->getVersionText()) {
        String text(versionText);
        readVersion(info, text.text8());
    }
    if (const char16* buildText = version->getBuildText()) {
        String text(buildText);
        if (const char8* digit = firstDigit(text.text8()))
            info.build = readNumber(digit);
    }
    if (IHostLanguage* language = getHostInterface<IHostLanguage>()) {
        char8 code[IHostLanguage::kCodeBufferSize] = {};
        language->getLanguageCode(code);
        // The host may fill all twelve bytes.
        code[IHostLanguage::kCodeBufferSize - 1] = 0;
        for (int32 i = 0; i < kHostLanguageCount; ++i) {
            if (std::strcmp(code, kHostLanguageCodes[i]) == 0) {
                info.language = i;
                break;
            }
        }
        language->release();
    }
}

} // namespace

// The position is the product number in DAWInfo and also the index into kHostGate, so both tables
// must keep the same order.
const char8* const kHostProductNames[kHostProductCount] = {
    "Tidewell",       "Lodestar",    "Lodestar Canvas", "Lodestar Forge",
    "Lodestar Prime", "Lodestar Basis", "Lodestar HV",  "Lodestar GO",
};

const HostGateRow kHostGate[kHostProductCount] = {
    {1, 5, 0}, {1, 5, 5}, {1, 6, 0}, {1, 5, 5}, {1, 6, 0}, {1, 5, 1}, {1, 5, 1}, {1, 5, 1},
};

const char8* const kHostLanguageCodes[kHostLanguageCount] = {"us", "de", "fr", "es", "it", "jp"};

DAWInfo::~DAWInfo() = default;

DAWInfo* hostRecord() { return g_hostRecord; }

// Harmless without a record, so a library unload may follow terminate.
void releaseHostRecord()
{
    delete g_hostRecord;
    g_hostRecord = nullptr;
}

// Copies field by field, so a new DAWInfo field must be added here too.
DAWInfo currentHostInfo()
{
    DAWInfo copy;
    if (const DAWInfo* record = g_hostRecord) {
        copy.product = record->product;
        copy.major = record->major;
        copy.minor = record->minor;
        copy.sub = record->sub;
        copy.build = record->build;
        copy.language = record->language;
    }
    return copy;
}

bool hostAccepted(const DAWInfo& info)
{
    // kUnknownProduct equals kHostProductCount, so an unknown host is turned down before the table
    // is indexed.
    if (info.product < 0 || info.product >= kHostProductCount)
        return false;
    const HostGateRow& row = kHostGate[info.product];
    if (!row.enabled)
        return false;
    // A higher major version passes whatever its minor. With a minimum of 5.5, 6.0 and 5.5 pass
    // but 5.4 does not, and neither does an unread version of -1.
    if (row.minimumMajor < info.major)
        return true;
    return row.minimumMajor == info.major && info.minor >= row.minimumMinor;
}

// NHKX

NHKX::~NHKX() = default;

tresult NHKX::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    if (kFUnknownIID.equals(iid) || kIPluginBaseIID.equals(iid)) {
        addRef();
        *obj = static_cast<IPluginBase*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 NHKX::addRef() { return uint32(InterlockedIncrement(&m_refCount)); }

uint32 NHKX::release()
{
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) {
        delete this;
        return 0;
    }
    return uint32(count);
}

tresult NHKX::initialize(FUnknown*) { return kResultOk; }
tresult NHKX::terminate() { return kResultOk; }

// CVRX_HKX

FUnknown* CVRX_HKX::createInstance(void*) { return new (std::nothrow) CVRX_HKX; }

tresult CVRX_HKX::initialize(FUnknown* context)
{
    if (!hostContext()) {
        IRemoteHost* host = queryInterfaceOf<IRemoteHost>(context);
        if (!host)
            return kResultFalse;
        setHostContext(host); // kept for the life of the library
    }
    if (!g_hostRecord) {
        IHostVersionInfo* version = queryInterfaceOf<IHostVersionInfo>(context);
        g_hostRecord = new (std::nothrow) DAWInfo;
        if (!g_hostRecord) {
            releaseIfNotNull(version);
            return kResultFalse;
        }
        // The record stays with its unknown defaults, so later calls are rejected too until
        // terminate removes it.
        if (!version)
            return kResultFalse;
        fillRecord(*g_hostRecord, version);
        version->release();
    }
    return hostAccepted(*g_hostRecord) ? kResultOk : kResultFalse;
}

// Drops the record but not the host context, so the next initialize reads the host afresh.
tresult CVRX_HKX::terminate()
{
    releaseHostRecord();
    return kResultOk;
}

} // namespace Corvale
