/*
 * Lists the library's classes to the host and creates their objects by class ID. The constructor
 * publishes the factory in gPluginFactory, which the static registerClass needs, so a factory must
 * exist before a short record is registered. Both forms of registration end in the same growing
 * table, where each entry holds the 8-bit record and a UTF-16 one derived from it. The
 * getClassInfo calls read that table by index, and createInstance searches it by ID.
 */
#include "pluginfactory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Corvale {

// Holds no reference of its own: the constructor sets it and the destructor clears it.
CPluginFactory* gPluginFactory = nullptr;

namespace {

// Each byte becomes one UTF-16 unit (the library's texts are 7-bit).
void widenField(char16* field, const char8* text, int32 size)
{
    int32 i = 0;
    // The unsigned cast prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. Text that
    // fills the field gets no terminator.
    for (; i < size && text[i]; ++i)
        field[i] = char16(static_cast<unsigned char>(text[i]));
    for (; i < size; ++i)
        field[i] = 0;
}

void deriveUnicode(ClassInfoW& w, const ClassInfo2& info)
{
    std::memcpy(w.cid, info.cid, sizeof w.cid);
    w.cardinality = info.cardinality;
    // The category fields are 8-bit in the wide record too, so they are copied, not widened.
    std::memcpy(w.category, info.category, sizeof w.category);
    widenField(w.name, info.name, 64);
    w.classFlags = info.classFlags;
    std::memcpy(w.subCategories, info.subCategories, sizeof w.subCategories);
    widenField(w.vendor, info.vendor, 64);
    widenField(w.version, info.version, 64);
    widenField(w.sdkVersion, info.sdkVersion, 64);
}

} // namespace

// A null text gives a field of zeros.
void copyField(char8* field, int32 size, const char8* text) { std::strncpy(field, text ? text : "", size_t(size)); }

CPluginFactory::CPluginFactory(const FactoryInfo& info) : m_info(info) { gPluginFactory = this; }

CPluginFactory::~CPluginFactory()
{
    std::free(m_classes);
    // Leaves the pointer alone if another factory has since taken it over.
    if (gPluginFactory == this)
        gPluginFactory = nullptr;
}

tresult CPluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    // One pointer serves all four IDs, as the class has a single interface base.
    if (kFUnknownIID.equals(iid) || kIPluginFactoryIID.equals(iid) || kIPluginFactory2IID.equals(iid) ||
        kIPluginFactory3IID.equals(iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 CPluginFactory::addRef() { return uint32(InterlockedIncrement(&m_refCount)); }

uint32 CPluginFactory::release()
{
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) {
        delete this;
        return 0;
    }
    return uint32(count);
}

tresult CPluginFactory::getFactoryInfo(FactoryInfo* info)
{
    if (info)
        *info = m_info;
    return kResultOk;
}

int32 CPluginFactory::countClasses() { return m_count; }

tresult CPluginFactory::getClassInfo(int32 index, ClassInfo* info)
{
    if (!info || index < 0 || index >= m_count)
        return kInvalidArgument;
    const ClassEntry& entry = m_classes[index];
    // A hidden entry keeps its index and still counts, so the indexes after it do not shift.
    if (entry.hidden) {
        std::memset(info, 0, sizeof *info);
        return kResultFalse;
    }
    // Relies on ClassInfo2 starting with the same layout as ClassInfo, as the short registration
    // does.
    std::memcpy(info, &entry.info8, sizeof *info);
    return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32 index, ClassInfo2* info)
{
    if (!info || index < 0 || index >= m_count)
        return kInvalidArgument;
    const ClassEntry& entry = m_classes[index];
    if (entry.hidden) {
        std::memset(info, 0, sizeof *info);
        return kResultFalse;
    }
    *info = entry.info8;
    return kResultOk;
}

tresult CPluginFactory::getClassInfoUnicode(int32 index, ClassInfoW* info)
{
    if (!info || index < 0 || index >= m_count)
        return kInvalidArgument;
    *info = m_classes[index].info16;
    return kResultOk;
}

tresult CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid)
        return kNoInterface;
    for (int32 i = 0; i < m_count; ++i) {
        const ClassEntry& entry = m_classes[i];
        // The first entry with the ID decides; a later one with the same ID is not tried.
        if (!iidEqual(entry.info8.cid, cid))
            continue;
        FUnknown* instance = entry.create(entry.context);
        if (!instance)
            return kNoInterface;
        // The new object starts with one reference and a successful query adds a second. Releasing
        // the first leaves the caller with exactly one, while after a failed query the same
        // release gives up the only one.
        if (instance->queryInterface(iid, obj) == kResultOk) {
            instance->release(); // the caller owns the reference the query added
            return kResultOk;
        }
        instance->release();
        *obj = nullptr;
        return kNoInterface;
    }
    return kNoInterface;
}

tresult CPluginFactory::setHostContext(FUnknown*) { return kResultOk; }

bool CPluginFactory::registerClass(const ClassInfo2* info, CreateFunction create, void* context)
{
    if (!info || !create)
        return false;
    // Room grows by ten entries, so the nine classes of the table fit in the first block. Growing
    // may move the table, which invalidates pointers to entries, and entries must stay plain data
    // that realloc can move.
    if (m_count == m_capacity) {
        const int32 capacity = m_capacity + 10;
        auto* grown = static_cast<ClassEntry*>(std::realloc(m_classes, sizeof(ClassEntry) * size_t(capacity)));
        // The old table is still intact and in use when growing fails.
        if (!grown)
            return false;
        m_classes = grown;
        m_capacity = capacity;
    }
    ClassEntry& entry = m_classes[m_count];
    // realloc leaves new room uninitialised and no constructor runs for the entry.
    std::memset(&entry, 0, sizeof entry);
    entry.info8 = *info;
    deriveUnicode(entry.info16, entry.info8);
    entry.create = create;
    entry.context = context;
    entry.hidden = 0;
    ++m_count;
    return true;
}

bool CPluginFactory::registerClass(const ClassInfo* info, CreateFunction create, void* context)
{
    if (!gPluginFactory || !info)
        return false;
    ClassInfo2 wide;
    // Fields that the short record lacks, such as the version, are thus reported as empty.
    std::memset(&wide, 0, sizeof wide);
    std::memcpy(&wide, info, sizeof *info);
    return gPluginFactory->registerClass(&wide, create, context);
}

} // namespace Corvale
