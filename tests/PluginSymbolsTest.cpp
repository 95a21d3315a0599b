// Catches a plug-in that exports more or less than its six entry points: a
// function leaking into the dynamic symbol table (a framework or provider
// routine, a template instance, a C++-mangled entry point) or an entry point
// missing or exported under a decorated name. It reads the built library's
// dynamic symbol table itself. Objects (the exceptions' type information,
// which the host catches by) may be exported.

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/HostTestSupport.h"

namespace Qel::Testing {
namespace {

struct DynamicSymbols {
    std::set<std::string> functions;
    std::set<std::string> objects;
};

template <typename Record>
Record ReadAt(const std::vector<char>& image, std::size_t offset) {
    Record record{};
    if (offset + sizeof(Record) > image.size()) throw std::runtime_error("ELF record past the end of the file");
    std::memcpy(&record, image.data() + offset, sizeof(Record));
    return record;
}

// The defined symbols of a 64-bit ELF file's dynamic symbol table.
DynamicSymbols ReadDynamicSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto header = ReadAt<Elf64_Ehdr>(image, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        throw std::runtime_error(path + " is no 64-bit ELF file");
    }
    DynamicSymbols symbols;
    bool found = false;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const auto section = ReadAt<Elf64_Shdr>(image, header.e_shoff + i * header.e_shentsize);
        if (section.sh_type != SHT_DYNSYM) continue;
        found = true;
        const auto strings = ReadAt<Elf64_Shdr>(image, header.e_shoff + section.sh_link * header.e_shentsize);
        for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
            const auto symbol = ReadAt<Elf64_Sym>(image, section.sh_offset + offset);
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0) continue;
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            if (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) continue;
            if (strings.sh_offset + symbol.st_name >= image.size()) throw std::runtime_error("bad symbol name");
            const std::string name(image.data() + strings.sh_offset + symbol.st_name);
            const unsigned type = ELF64_ST_TYPE(symbol.st_info);
            if (type == STT_FUNC || type == STT_GNU_IFUNC) {
                symbols.functions.insert(name);
            } else {
                symbols.objects.insert(name);
            }
        }
    }
    if (!found) throw std::runtime_error(path + " has no dynamic symbol table");
    return symbols;
}

TEST(PluginSymbolsTest, ExportsExactlyTheSixEntryPointsAsFunctions) {
    const DynamicSymbols symbols = ReadDynamicSymbols(kTestProviderPath);
    const std::set<std::string> expected = {"ProviderApiCreate", "ProviderApiDestroy", "ProviderApiRevision",
                                            "GetDllProperties",  "GetDllVersion",      "GetDllBuildType"};
    EXPECT_EQ(symbols.functions, expected);
}

TEST(PluginSymbolsTest, ExportsTheTypeInformationOfTheExceptionFamily) {
    const DynamicSymbols symbols = ReadDynamicSymbols(kTestProviderPath);
    for (const char* name : {"_ZTIN3Qel12QelExceptionE", "_ZTIN3Qel18FrameworkExceptionE",
                             "_ZTIN3Qel24InvalidArgumentExceptionE", "_ZTIN3Qel13JsonExceptionE",
                             "_ZTIN3Qel17ProviderExceptionE"}) {
        EXPECT_EQ(symbols.objects.count(name), 1u) << name;
    }
}

}  // namespace
}  // namespace Qel::Testing
