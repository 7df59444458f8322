// Test helper: a plug-in factory standing in for the library's, creating a
// plain remote for each class it is given (so that every model can be
// created), or nothing for a class it does not know.
#pragma once

#include "sdk/nhwremote.h"

#include <hostsdk/ipluginfactory.h>

#include <cstring>
#include <string>
#include <vector>

class FakeFactory final : public Corvale::IPluginFactory {
public:
    struct Entry {
        std::string cid;
        std::string name;
    };
    void add(const char* cid, const char* name) { m_entries.push_back({std::string(cid, 16), name}); }

    Corvale::tresult queryInterface(const Corvale::TUID, void** obj) override
    {
        *obj = nullptr;
        return Corvale::kNoInterface;
    }
    Corvale::uint32 addRef() override { return ++m_refs; }
    Corvale::uint32 release() override { return --m_refs; } // lives on the test's stack
    Corvale::tresult getFactoryInfo(Corvale::FactoryInfo*) override { return Corvale::kResultOk; }
    Corvale::int32 countClasses() override { return Corvale::int32(m_entries.size()); }
    Corvale::tresult getClassInfo(Corvale::int32 index, Corvale::ClassInfo* info) override
    {
        if (index < 0 || index >= countClasses())
            return Corvale::kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, m_entries[size_t(index)].cid.data(), 16);
        std::strncpy(info->name, m_entries[size_t(index)].name.c_str(), sizeof info->name - 1);
        return Corvale::kResultOk;
    }
    Corvale::tresult createInstance(Corvale::FIDString cid, Corvale::FIDString iid, void** obj) override
    {
        *obj = nullptr;
        for (const Entry& e : m_entries) {
            if (std::memcmp(e.cid.data(), cid, 16) != 0)
                continue;
            auto* remote = new Corvale::NHWRemote;
            const Corvale::tresult r = remote->queryInterface(iid, obj);
            remote->release();
            return r;
        }
        return Corvale::kNoInterface;
    }

private:
    std::vector<Entry> m_entries;
    Corvale::uint32 m_refs = 1;
};
