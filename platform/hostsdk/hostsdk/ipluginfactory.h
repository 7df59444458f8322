// The plug-in factory a host takes from a plug-in library, with the records
// it hands out. Record layouts are the host's, byte for byte.
#pragma once

#include "funknown.h"

namespace Corvale {

struct FactoryInfo {
    enum : int32 { kUnicode = 0x10 };
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};
static_assert(sizeof(FactoryInfo) == 452);

struct ClassInfo {
    enum : int32 { kManyInstances = 0x7FFFFFFF };
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};
static_assert(sizeof(ClassInfo) == 116);

struct ClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};
static_assert(sizeof(ClassInfo2) == 440);

struct ClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};
static_assert(sizeof(ClassInfoW) == 696);

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(FactoryInfo* info) = 0;                            // slot 3
    virtual int32 countClasses() = 0;                                                   // slot 4
    virtual tresult getClassInfo(int32 index, ClassInfo* info) = 0;                    // slot 5
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;       // slot 6

    CORVALE_DECLARE_IID(0x7A4D811C, 0x5211, 0x4A1F, 0xAE, 0xD9, 0xD2, 0xEE, 0x0B, 0x43, 0xBF, 0x9F);
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, ClassInfo2* info) = 0; // slot 7

    CORVALE_DECLARE_IID(0x0007B650, 0xF24B, 0x4C0B, 0xA4, 0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB);
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32 index, ClassInfoW* info) = 0; // slot 8
    virtual tresult setHostContext(FUnknown* context) = 0;                    // slot 9

    CORVALE_DECLARE_IID(0x4555A2AB, 0xC123, 0x4E57, 0x9B, 0x12, 0x29, 0x10, 0x36, 0x87, 0x89, 0x31);
};

// The library's exports, as the host looks them up.
typedef IPluginFactory* (*GetFactoryProc)();
typedef bool (*InitModuleProc)();
typedef bool (*ExitModuleProc)();

} // namespace Corvale
