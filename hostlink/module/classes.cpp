// The library's exported factory with its nine classes.
#include "pluginfactory.h"

#include "core/classids.h"
#include "core/service.h"
#include "core/classes.h"

#include <cstring>
#include <new>

namespace Corvale {

namespace {

PClassInfo makeInfo(const TUID cid, int32 cardinality, const char8* category, const char8* name)
{
    PClassInfo info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.cid, cid, sizeof info.cid);
    info.cardinality = cardinality;
    copyField(info.category, sizeof info.category, category);
    copyField(info.name, sizeof info.name, name);
    return info;
}

// Built once per process and reused by every later factory.
struct ClassRecords {
    PFactoryInfo factory;
    PClassInfo2 service;
    PClassInfo others[8];
    CreateFunction create[8];
};

const ClassRecords& classRecords()
{
    static const ClassRecords records = [] {
        ClassRecords r;
        std::memset(&r, 0, sizeof r);
        copyField(r.factory.vendor, sizeof r.factory.vendor, "Norvane Corporation");
        r.factory.flags = PFactoryInfo::kUnicode;

        const PClassInfo service =
            makeInfo(kServiceClassId, PClassInfo::kManyInstances, "Service", "Corvale VRX Extension");
        std::memcpy(&r.service, &service, sizeof service);
        copyField(r.service.version, sizeof r.service.version, "1.0.1.16");

        const int32 many = PClassInfo::kManyInstances;
        r.others[0] = makeInfo(kFaderClassId, many, "Remote Devices", kFaderModelName);
        r.others[1] = makeInfo(kQuickControlClassId, many, "Remote Devices", kQuickControlModelName);
        r.others[2] = makeInfo(kPadClassId, many, "Remote Devices", kPadModelName);
        r.others[3] = makeInfo(kTransportClassId, many, "Remote Devices", kTransportModelName);
        r.others[4] = makeInfo(kChannelClassId, many, "Remote Devices", kChannelModelName);
        r.others[5] = makeInfo(kHVClassId, many, "Remote Devices", kHVModelName);
        r.others[6] = makeInfo(kFaderInstallerClassId, many, "Private", kFaderInstallerName);
        r.others[7] = makeInfo(kDetectorClassId, 1, "Device Detection", "");
        r.create[0] = &createFaderRemote;
        r.create[1] = &createQuickControlRemote;
        r.create[2] = &createPadRemote;
        r.create[3] = &createTransportRemote;
        r.create[4] = &createChannelRemote;
        r.create[5] = &createHVRemote;
        r.create[6] = &createFaderInstaller;
        r.create[7] = &createDetector;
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
    factory->registerClass(&records.service, &CVRX_HKX::createInstance);
    for (int32 i = 0; i < 8; ++i)
        CPluginFactory::registerClass(&records.others[i], records.create[i]);
    return factory;
}

} // namespace Corvale
