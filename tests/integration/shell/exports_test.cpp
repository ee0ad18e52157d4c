// What the built plug-in libraries export, read from their dynamic symbol tables: the
// shipped one its entry only, the scripted variant the entry and the prompt hook.
#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/paths.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names of the defined global and weak symbols of a 64-bit ELF file's .dynsym.
std::set<std::string> definedExports(const std::string& path) {
    const std::string image = readAll(path);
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
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr table = section(i);
        if (table.sh_type != SHT_DYNSYM || table.sh_entsize != sizeof(Elf64_Sym)) continue;
        const Elf64_Shdr strings = section(table.sh_link);
        for (std::size_t at = table.sh_offset + sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= table.sh_offset + table.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + at, sizeof sym);
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE))
                continue;
            const std::size_t name = strings.sh_offset + sym.st_name;
            if (name < image.size()) names.insert(std::string(image.c_str() + name));
        }
    }
    return names;
}

TEST(PluginExports, theShippedLibraryExportsItsEntryOnly) {
    EXPECT_EQ(definedExports(UNITARC_HOST_DIR "/libUNITARC.so"), (std::set<std::string>{"RunAppEvn"}));
}

TEST(PluginExports, theScriptedVariantAddsThePromptHook) {
    EXPECT_EQ(definedExports(UNITARC_HOST_DIR "/libUNITARC_scripted.so"),
              (std::set<std::string>{"RunAppEvn", "UnitarcInstallPrompt"}));
}

}  // namespace
