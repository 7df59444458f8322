// The library's dynamic symbol table exports exactly the host's three entry
// points.
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> definedDynamicSymbols(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM)
            continue;
        const Elf64_Shdr& strtab = sh[sh[i].sh_link];
        const auto* syms = reinterpret_cast<const Elf64_Sym*>(file.data() + sh[i].sh_offset);
        const size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
        for (size_t s = 0; s < count; ++s) {
            const int bind = ELF64_ST_BIND(syms[s].st_info);
            if (syms[s].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE))
                continue;
            names.emplace_back(file.data() + strtab.sh_offset + syms[s].st_name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(HostlinkExports, DynamicSymbolTableDefinesExactlyTheThreeEntryPoints)
{
    EXPECT_EQ(definedDynamicSymbols(HOSTLINK_PATH),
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
    EXPECT_TRUE(reinterpret_cast<bool (*)()>(reinterpret_cast<void (*)()>(init))());
    EXPECT_TRUE(FreeLibrary(m));
}
