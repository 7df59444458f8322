// The library's exported factory with the classes of the class table.
#include "pluginfactory.h"

#include "core/classtable.h"

#include <cstring>
#include <new>

namespace Corvale {

namespace {

// Built once per process and reused by every later factory. A class with a
// version is registered from its full record, the others from the short.
struct ClassRecords {
    FactoryInfo factory;
    ClassInfo2 full[kClassCount];
    ClassInfo brief[kClassCount];
};

const ClassRecords& classRecords()
{
    static const ClassRecords records = [] {
        ClassRecords r;
        std::memset(&r, 0, sizeof r);
        copyField(r.factory.vendor, sizeof r.factory.vendor, "Norvane Corporation");
        r.factory.flags = FactoryInfo::kUnicode;
        for (int32 i = 0; i < kClassCount; ++i) {
            const ClassRow& row = *kClassTable[i];
            ClassInfo& info = r.brief[i];
            std::memcpy(info.cid, row.cid, sizeof info.cid);
            info.cardinality = row.cardinality;
            copyField(info.category, sizeof info.category, row.category);
            copyField(info.name, sizeof info.name, row.name);
            if (row.version) {
                std::memcpy(&r.full[i], &info, sizeof info);
                copyField(r.full[i].version, sizeof r.full[i].version, row.version);
            }
        }
        return r;
    }();
    return records;
}

} // namespace

IPluginFactory* getPluginFactory()
{
    if (gPluginFactory) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    const ClassRecords& records = classRecords();
    auto* factory = new (std::nothrow) CPluginFactory(records.factory);
    if (!factory)
        return nullptr;
    for (int32 i = 0; i < kClassCount; ++i) {
        const ClassRow& row = *kClassTable[i];
        if (row.version)
            factory->registerClass(&records.full[i], row.create);
        else
            CPluginFactory::registerClass(&records.brief[i], row.create);
    }
    return factory;
}

} // namespace Corvale
