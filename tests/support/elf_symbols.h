#pragma once
// The symbols a built 64-bit ELF file defines, read from the file itself: what the plug-in
// libraries export, and what the host programs hold.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace unitarc::test {

enum class SymbolTable {
    Dynamic,  // .dynsym: the global and weak symbols, what the file exports
    Static    // .symtab: every symbol, local ones too (empty once the file is stripped)
};

inline std::set<std::string> definedSymbols(const std::string& path, SymbolTable which) {
    std::ifstream in(path, std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr) || image.compare(0, SELFMAG, ELFMAG) != 0) return names;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    if (header.e_ident[EI_CLASS] != ELFCLASS64) return names;
    const auto section = [&](std::size_t i) {
        Elf64_Shdr s{};
        const std::size_t at = header.e_shoff + i * header.e_shentsize;
        if (at + sizeof s <= image.size()) std::memcpy(&s, image.data() + at, sizeof s);
        return s;
    };
    const unsigned type = which == SymbolTable::Dynamic ? SHT_DYNSYM : SHT_SYMTAB;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr table = section(i);
        if (table.sh_type != type || table.sh_entsize != sizeof(Elf64_Sym)) continue;
        const Elf64_Shdr strings = section(table.sh_link);
        for (std::size_t at = table.sh_offset + sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= table.sh_offset + table.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + at, sizeof sym);
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            const bool exported = bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE;
            if (sym.st_shndx == SHN_UNDEF || (which == SymbolTable::Dynamic && !exported)) continue;
            const std::size_t name = strings.sh_offset + sym.st_name;
            if (name < image.size()) names.insert(std::string(image.c_str() + name));
        }
    }
    return names;
}

}  // namespace unitarc::test
