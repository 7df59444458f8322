// The names a shared library defines in its dynamic symbol table: what a
// loader can find in it.
#pragma once

#include <elf.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

// The names come back sorted, and a name defined twice is listed twice. A file that can't be
// opened reads as no bytes, so it gives the same empty list as one shorter than an ELF header.
inline std::vector<std::string> definedDynamicSymbols(const std::string& path)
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
        // For a dynamic symbol section, sh_link is the index of its string table, and st_name
        // counts from the start of that table.
        const Elf64_Shdr& strtab = sh[sh[i].sh_link];
        const auto* syms = reinterpret_cast<const Elf64_Sym*>(file.data() + sh[i].sh_offset);
        const size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
        for (size_t s = 0; s < count; ++s) {
            const int bind = ELF64_ST_BIND(syms[s].st_info);
            // Undefined entries are imports and local ones can't be looked up from outside. Unique
            // binding is a GNU form of global, so it counts as defined.
            if (syms[s].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE))
                continue;
            names.emplace_back(file.data() + strtab.sh_offset + syms[s].st_name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testsupport
