#pragma once

// Reads what the tests check of a built Windows library from its file, as
// the loader would find it: the names in its export table, the entries of
// its resource tree, its section table (long section names resolved through
// the COFF string table) and how much of the file its parts fill. Throws
// std::runtime_error for a file that is not a well-formed 64-bit image.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace Qel::Testing {

// When namedType or namedId is set, the matching number is the offset of a name string from the
// resource root, not an identifier, so test the flag before comparing the number.
struct PeResource {
    bool namedType = false;  // a type given by name rather than by number
    uint32_t type = 0;
    bool namedId = false;
    uint32_t id = 0;
    uint32_t language = 0;
    std::string data;
};

struct PeSection {
    std::string name;
    uint32_t fileOffset = 0;
    uint32_t fileSize = 0;  // the section's raw data in the file
};

class PeImage {
public:
    explicit PeImage(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + path);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const uint32_t pe = U32(0x3C);
        if (U32(pe) != 0x00004550) throw std::runtime_error(path + " is not a PE image");
        const uint16_t sections = U16(pe + 6);
        const uint32_t symbolTable = U32(pe + 12);
        symbolCount_ = U32(pe + 16);
        const uint16_t optionalSize = U16(pe + 20);
        const size_t optional = pe + 24;
        if (U16(optional) != 0x20B) throw std::runtime_error(path + " is not a 64-bit image");
        headersSize_ = U32(optional + 60);
        // The string table follows the symbols; its first word is its size.
        if (symbolTable != 0) {
            stringTable_ = symbolTable + 18 * static_cast<size_t>(symbolCount_);
            stringTableEnd_ = stringTable_ + U32(stringTable_);
        }
        const uint32_t directories = U32(optional + 108);
        for (uint32_t i = 0; i < directories && i < 16; ++i)
            directories_.push_back({U32(optional + 112 + 8 * i), U32(optional + 116 + 8 * i)});
        const size_t table = optional + optionalSize;
        for (uint16_t i = 0; i < sections; ++i) {
            const size_t s = table + 40 * static_cast<size_t>(i);
            sections_.push_back({U32(s + 12), std::max(U32(s + 8), U32(s + 16)), U32(s + 20)});
            table_.push_back({SectionName(s), U32(s + 20), U32(s + 16)});
        }
    }

    // The section table, in its order.
    const std::vector<PeSection>& Sections() const { return table_; }

    // The raw data of the first section called `name`; throws when there is
    // none.
    std::string SectionData(const std::string& name) const {
        for (const PeSection& section : table_) {
            if (section.name != name) continue;
            if (static_cast<size_t>(section.fileOffset) + section.fileSize > bytes_.size())
                throw std::runtime_error("section " + name + " cut short");
            return std::string(bytes_.data() + section.fileOffset, section.fileSize);
        }
        throw std::runtime_error("no section " + name);
    }

    size_t FileSize() const { return bytes_.size(); }

    // The entries of the COFF symbol table, which no loader reads.
    uint32_t SymbolCount() const { return symbolCount_; }

    // Where the image's own parts end in the file: its headers, its
    // sections' data and the string table of its long section names. Bytes
    // past it are carried by the file without being part of the image.
    size_t ImageEnd() const {
        size_t end = std::max<size_t>(headersSize_, stringTableEnd_);
        for (const PeSection& section : table_)
            if (section.fileSize != 0) end = std::max<size_t>(end, section.fileOffset + section.fileSize);
        return end;
    }

    // The names of the export table, in its (sorted) order.
    std::vector<std::string> ExportNames() const {
        std::vector<std::string> names;
        if (directories_.empty() || directories_[0].size == 0) return names;
        const size_t directory = Offset(directories_[0].rva);
        const uint32_t count = U32(directory + 24);
        const size_t nameTable = Offset(U32(directory + 32));
        for (uint32_t i = 0; i < count; ++i) names.push_back(Text(Offset(U32(nameTable + 4 * i))));
        return names;
    }

    // Every leaf of the resource tree (type, name or id, language).
    std::vector<PeResource> Resources() const {
        std::vector<PeResource> found;
        if (directories_.size() < 3 || directories_[2].size == 0) return found;
        const size_t root = Offset(directories_[2].rva);
        for (const Entry& type : Entries(root, 0)) {
            for (const Entry& id : Entries(root, type.child)) {
                for (const Entry& language : Entries(root, id.child)) {
                    PeResource r{type.named, type.value, id.named, id.value, language.value, {}};
                    // The leaf's record is found by its offset from the resource root, but the
                    // address inside that record counts from the image base and needs Offset.
                    const size_t data = root + language.child;
                    const size_t start = Offset(U32(data));
                    r.data.assign(&bytes_.at(start), U32(data + 4));
                    found.push_back(r);
                }
            }
        }
        return found;
    }

private:
    struct Directory {
        uint32_t rva;
        uint32_t size;
    };
    struct Section {
        uint32_t rva;
        uint32_t size;
        uint32_t file;
    };
    struct Entry {
        bool named;
        uint32_t value;
        uint32_t child;  // offset from the resource root
    };

    uint32_t U32(size_t at) const {
        if (at + 4 > bytes_.size()) throw std::runtime_error("image cut short");
        uint32_t v;
        std::memcpy(&v, &bytes_[at], 4);
        return v;
    }
    uint16_t U16(size_t at) const {
        if (at + 2 > bytes_.size()) throw std::runtime_error("image cut short");
        uint16_t v;
        std::memcpy(&v, &bytes_[at], 2);
        return v;
    }
    // A name of up to eight bytes stands in the entry itself; a longer one
    // is "/" and its decimal offset in the string table.
    std::string SectionName(size_t entry) const {
        std::string name(&bytes_.at(entry), 8);
        name = name.substr(0, name.find('\0'));
        if (name.size() < 2 || name[0] != '/') return name;
        if (stringTable_ == 0) throw std::runtime_error("long section name " + name + " without a string table");
        return Text(stringTable_ + std::stoul(name.substr(1)));
    }
    std::string Text(size_t at) const {
        std::string text;
        while (bytes_.at(at) != '\0') text += bytes_.at(at++);
        return text;
    }
    size_t Offset(uint32_t rva) const {
        for (const Section& s : sections_)
            if (rva >= s.rva && rva < s.rva + s.size) return s.file + (rva - s.rva);
        throw std::runtime_error("address outside every section");
    }
    std::vector<Entry> Entries(size_t root, size_t directory) const {
        const size_t at = root + (directory & 0x7FFFFFFF);
        const uint32_t count = U16(at + 12) + U16(at + 14);
        std::vector<Entry> entries;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t name = U32(at + 16 + 8 * i);
            const uint32_t child = U32(at + 20 + 8 * i);
            entries.push_back({(name & 0x80000000u) != 0, name & 0x7FFFFFFF, child & 0x7FFFFFFF});
        }
        return entries;
    }

    std::vector<char> bytes_;
    std::vector<Directory> directories_;
    std::vector<Section> sections_;
    std::vector<PeSection> table_;
    uint32_t symbolCount_ = 0;
    uint32_t headersSize_ = 0;
    size_t stringTable_ = 0;
    size_t stringTableEnd_ = 0;
};

}  // namespace Qel::Testing
