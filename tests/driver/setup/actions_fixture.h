// A simulated machine and the installer that runs the custom actions on it.
#pragma once

#include "installer.h"
#include "machine.h"
#include "setupapi.h"

#include "registry/store.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace drvsetup_test {

using sim::installer::ActionRun;
using sim::installer::Installer;
using sim::installer::Machine;

// Both places that make an Installer give it this value as ProductCode. The rerun tests expect it,
// braces included, at the end of the run-once command.
inline const char16_t kProductCode[] = u"{6F1D2C3B-8A4E-4C5D-9B7A-1E2F3A4B5C6D}";
inline const char16_t kStateKey[] = u"HKEY_LOCAL_MACHINE\\Software\\Norvane\\USB-MIDI Driver Installer";
inline const char16_t kRunOnceKey[] = u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The last two parts stay 0, so v(1, 3) shows in the report as 1.3.0.0.
inline uint64_t v(unsigned a, unsigned b) { return plat::win32::fileVersion(a, b, 0, 0); }

// Members are built in declaration order, so the simulated machine exists before the installer is
// created on it; TearDown and newMachine let go of them in the reverse order.
struct ActionsTest : ::testing::Test {
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    std::unique_ptr<Installer> installer = std::make_unique<Installer>(DRVSETUP_PATH);

    void SetUp() override
    {
        ASSERT_TRUE(installer->loaded());
        installer->setProperty(u"ProductCode", kProductCode);
    }
    void TearDown() override
    {
        // Failures are injected into the registry store, not into the fixture's Machine, so they
        // need a call of their own to end with the test.
        plat::registry::machine().clearFailures();
        installer.reset();
        machine.reset();
        // Registers the export again after each test, so the next one finds it whatever this one
        // did to it.
        plat::win32::addSystemLibraryExport(
            "setupapi.dll", "SetupUninstallOEMInfW",
            reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SetupUninstallOEMInfW)));
    }

    // Starts over on a new machine with this Windows version (cases of a table).
    void newMachine(unsigned major = 10, unsigned minor = 0)
    {
        // Both old objects go before a new one is made. Assigning make_unique directly would build
        // the second Machine while the first still exists.
        installer.reset();
        machine.reset();
        machine = std::make_unique<Machine>();
        installer = std::make_unique<Installer>(DRVSETUP_PATH);
        // Properties belong to the Installer, so a new one needs its product code again.
        installer->setProperty(u"ProductCode", kProductCode);
        machine->setWindows(major, minor);
    }
    ActionRun run(const char* action, const std::u16string& list = {})
    {
        // An empty list leaves CustomActionData untouched. On the same Installer a list from an
        // earlier run therefore stays in force until a test sets the property to an empty string
        // itself.
        if (!list.empty())
            installer->setProperty(u"CustomActionData", list);
        return installer->run(action);
    }
    std::vector<std::string> report() const { return machine->report(); }
    bool has(const std::string& line) const
    {
        const auto r = report();
        return std::find(r.begin(), r.end(), line) != r.end();
    }
    // Lines of the report that start with the prefix.
    std::vector<std::string> lines(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& l : report())
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    // Gives nullopt when the query fails, but an empty string for a value that exists without
    // text, so tests can tell the two apart.
    static std::optional<std::u16string> value(const std::u16string& key, const std::u16string& name)
    {
        plat::registry::ValueData d;
        if (plat::registry::machine().queryValue(key, name, &d) != plat::registry::Status::Success)
            return std::nullopt;
        std::u16string s(reinterpret_cast<const char16_t*>(d.data.data()), d.data.size() / 2);
        // Stored strings carry their terminator, which has to go before a comparison with a
        // literal.
        while (!s.empty() && s.back() == 0)
            s.pop_back();
        return s;
    }
    static std::optional<std::u16string> state(const std::u16string& name) { return value(kStateKey, name); }
    static void setState(const std::u16string& name, const std::u16string& text)
    {
        plat::registry::machine().createKey(kStateKey, true);
        // The size is in bytes and includes the terminator: the 6 characters of C:\Pkg are stored
        // as 14 bytes.
        plat::registry::machine().setValue(kStateKey, name, REG_SZ, text.c_str(), (text.size() + 1) * 2);
    }
};

} // namespace drvsetup_test
