// The library's dynamic symbol table exports exactly the host's three entry
// points.
#include "sim/host/simhost.h"

#include <elfsymbols.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Compares the library's whole list of defined dynamic symbols, so an extra export fails just like
// a missing one, then loads it and calls the shared entry point.
TEST(HostlinkExports, DynamicSymbolTableDefinesExactlyTheThreeEntryPoints)
{
    EXPECT_EQ(testsupport::definedDynamicSymbols(HOSTLINK_PATH),
              (std::vector<std::string>{"ExitDll", "GetPluginFactory", "InitDll"}));
}

TEST(HostlinkExports, InitAndExitShareOneBodyAndReturnTrue)
{
    HMODULE m = LoadLibraryA(HOSTLINK_PATH);
    ASSERT_NE(m, nullptr);
    auto init = GetProcAddress(m, "InitDll");
    auto exit = GetProcAddress(m, "ExitDll");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init, exit);
    // The generic pointer must be cast to the real signature before the call.
    EXPECT_TRUE(reinterpret_cast<bool (*)()>(reinterpret_cast<void (*)()>(init))());
    EXPECT_TRUE(FreeLibrary(m));
}
