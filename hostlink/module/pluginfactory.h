// The plug-in factory: the library's vendor record and its table of classes,
// created by class ID.
#pragma once

#include "core/classtable.h"

#include "sdk/funknownhelpers.h"

#include <windows.h>

namespace Corvale {

class CPluginFactory : public IPluginFactory3 {
public:
    explicit CPluginFactory(const FactoryInfo& info);
    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;
    tresult getFactoryInfo(FactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, ClassInfo* info) override;
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult getClassInfo2(int32 index, ClassInfo2* info) override;
    tresult getClassInfoUnicode(int32 index, ClassInfoW* info) override;
    tresult setHostContext(FUnknown* context) override;
    virtual ~CPluginFactory();

    bool registerClass(const ClassInfo2* info, CreateFunction create, void* context = nullptr);
    // Registers with the global factory, from the short record.
    static bool registerClass(const ClassInfo* info, CreateFunction create, void* context = nullptr);

    int32 refCount() const { return m_refCount; }

private:
    struct ClassEntry {
        ClassInfo2 info8;
        ClassInfoW info16;
        CreateFunction create;
        void* context;
        uint8 hidden;
    };

    volatile LONG m_refCount = 1;
    FactoryInfo m_info;
    ClassEntry* m_classes = nullptr;
    int32 m_count = 0;
    int32 m_capacity = 0;
};

// The one factory of the process while it lives.
extern CPluginFactory* gPluginFactory;

// Builds the factory with the class table (or adds a reference to the
// existing one).
IPluginFactory* getPluginFactory();

// Copies text into a fixed field: NUL-terminated and zero-filled, or cut to
// the field without a terminator.
void copyField(char8* field, int32 size, const char8* text);

} // namespace Corvale
