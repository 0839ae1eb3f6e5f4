// The shipped image's layout (cmake/pack.py rewrites what the linker made, moving the import
// tables and the resources into the code's section, the DLL names without the words ld puts
// among them): the system's loader must map it as the linker's image would be mapped, every
// byte the loader reads where its table went and every address naming what it named, with
// nothing writable but the two data sections; it must bind the imports into the read-only
// import address table; and its checksum must be the file's.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "driver.h"

#include <imagehlp.h>

using namespace driver;

namespace {

// The linker's image, kept by the build before pack.py rewrites it.
std::string linkedImage()
{
    return buildDir() + "\\tests\\uninst-as-linked.exe";
}

const IMAGE_NT_HEADERS32* ntHeaders(const void* base)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

const IMAGE_DATA_DIRECTORY& directory(const void* base, int entry)
{
    return ntHeaders(base)->OptionalHeader.DataDirectory[entry];
}

DWORD wordAt(const unsigned char* base, DWORD rva)
{
    DWORD value;
    memcpy(&value, base + rva, 4);
    return value;
}

struct Section {
    std::string name;
    DWORD address, size;
};

std::vector<Section> sections(const void* base)
{
    std::vector<Section> list;
    const IMAGE_NT_HEADERS32* nt = ntHeaders(base);
    const IMAGE_SECTION_HEADER* header = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++header)
        list.push_back({std::string(reinterpret_cast<const char*>(header->Name), strnlen(reinterpret_cast<const char*>(header->Name), 8)),
                        header->VirtualAddress, header->Misc.VirtualSize});
    return list;
}

// The linker's image laid out from its file as the loader lays out an image, at its preferred
// base, not relocated: the headers, then each section's file data at its address, zeros beyond.
// Read from the file rather than loaded, since the linker's sections are not adjacent (the
// link leaves room after the code for the tables), which the format does not allow.
std::vector<unsigned char> linkedMemory()
{
    std::string file;
    if (!readFile(linkedImage(), &file) || file.size() < 1024)
        return {};
    const IMAGE_NT_HEADERS32* nt = ntHeaders(file.data());
    std::vector<unsigned char> view(nt->OptionalHeader.SizeOfImage);
    memcpy(view.data(), file.data(), nt->OptionalHeader.SizeOfHeaders);
    const IMAGE_SECTION_HEADER* header = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++header) {
        DWORD size = std::min(header->SizeOfRawData, header->Misc.VirtualSize);
        if (header->PointerToRawData + size > file.size() || header->VirtualAddress + size > view.size())
            return {};
        memcpy(view.data() + header->VirtualAddress, file.data() + header->PointerToRawData, size);
    }
    return view;
}

// The addresses (RVAs) the base relocations of a mapped image fix up; each must be a 32-bit one.
std::set<DWORD> fixups(const unsigned char* base)
{
    std::set<DWORD> addresses;
    const IMAGE_DATA_DIRECTORY& relocations = directory(base, IMAGE_DIRECTORY_ENTRY_BASERELOC);
    for (DWORD at = 0; at + sizeof(IMAGE_BASE_RELOCATION) <= relocations.Size;) {
        const IMAGE_BASE_RELOCATION* block = reinterpret_cast<const IMAGE_BASE_RELOCATION*>(base + relocations.VirtualAddress + at);
        if (block->SizeOfBlock < sizeof *block || block->SizeOfBlock > relocations.Size - at) {
            ADD_FAILURE() << "a damaged relocation block at " << at;
            break;
        }
        const WORD* entries = reinterpret_cast<const WORD*>(block + 1);
        for (DWORD i = 0; i < (block->SizeOfBlock - sizeof *block) / 2; ++i) {
            if (entries[i] >> 12 == IMAGE_REL_BASED_HIGHLOW)
                addresses.insert(block->VirtualAddress + (entries[i] & 0xfff));
            else
                EXPECT_EQ(IMAGE_REL_BASED_ABSOLUTE, entries[i] >> 12) << "entry " << i << " of block " << at;
        }
        at += block->SizeOfBlock;
    }
    return addresses;
}

// Where the RVAs inside the import tables and the resources are: each descriptor's lookup
// table, name and address table, each thunk that imports by name, each resource data entry's
// data. Their values change with the place of the tables; the rest of the tables does not.
std::set<DWORD> tableAddressFields(const unsigned char* base)
{
    std::set<DWORD> fields;
    DWORD at = directory(base, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
    for (;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const IMAGE_IMPORT_DESCRIPTOR* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + at);
        if (!descriptor->Name)
            break;
        fields.insert({at + offsetof(IMAGE_IMPORT_DESCRIPTOR, OriginalFirstThunk), at + offsetof(IMAGE_IMPORT_DESCRIPTOR, Name),
                       at + offsetof(IMAGE_IMPORT_DESCRIPTOR, FirstThunk)});
        for (DWORD table : {descriptor->OriginalFirstThunk, descriptor->FirstThunk})
            for (DWORD thunk = table; wordAt(base, thunk); thunk += 4)
                if (!IMAGE_SNAP_BY_ORDINAL32(wordAt(base, thunk)))
                    fields.insert(thunk);
    }
    const DWORD resources = directory(base, IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress;
    std::vector<DWORD> pending = {0};
    while (!pending.empty()) {
        const IMAGE_RESOURCE_DIRECTORY* folder = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(base + resources + pending.back());
        pending.pop_back();
        const IMAGE_RESOURCE_DIRECTORY_ENTRY* entry = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY_ENTRY*>(folder + 1);
        for (int i = 0; i < folder->NumberOfNamedEntries + folder->NumberOfIdEntries; ++i, ++entry) {
            if (entry->DataIsDirectory)
                pending.push_back(entry->OffsetToDirectory);
            else
                fields.insert(resources + entry->OffsetToData + offsetof(IMAGE_RESOURCE_DATA_ENTRY, OffsetToData));
        }
    }
    return fields;
}

// One part of the linker's tables (a section of its own there, or a piece of one) and how far
// it moved.
struct Move {
    DWORD from, size, delta;
};

// What the loader reads of the import tables, as (address, size): the descriptors and the null
// one after them, each lookup and address table with its null entry, each hint/name entry
// (padded to 2 bytes, as the format has it) and each DLL name. The DLL names are `names`.
std::vector<std::pair<DWORD, DWORD>> importParts(const unsigned char* base, std::vector<std::pair<DWORD, DWORD>>* names)
{
    std::vector<std::pair<DWORD, DWORD>> parts;
    DWORD at = directory(base, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
    for (;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const IMAGE_IMPORT_DESCRIPTOR* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + at);
        parts.push_back({at, sizeof *descriptor});
        if (!descriptor->Name)
            break;
        names->push_back({descriptor->Name, static_cast<DWORD>(strlen(reinterpret_cast<const char*>(base + descriptor->Name)) + 1)});
        for (DWORD table : {descriptor->OriginalFirstThunk, descriptor->FirstThunk}) {
            DWORD thunk = table;
            for (; wordAt(base, thunk); thunk += 4) {
                const DWORD entry = wordAt(base, thunk);
                if (!IMAGE_SNAP_BY_ORDINAL32(entry))
                    parts.push_back({entry, (3 + static_cast<DWORD>(strlen(reinterpret_cast<const char*>(base + entry + 2))) + 1) & ~1u});
            }
            parts.push_back({table, thunk + 4 - table});
        }
    }
    parts.insert(parts.end(), names->begin(), names->end());
    return parts;
}

DWORD movedAddress(const std::vector<Move>& moves, DWORD rva)
{
    for (const Move& move : moves)
        if (rva - move.from < move.size)
            return rva + move.delta;
    return rva;
}

DWORD protection(HMODULE module, DWORD address)
{
    MEMORY_BASIC_INFORMATION info = {};
    if (!VirtualQuery(reinterpret_cast<const char*>(module) + address, &info, sizeof info))
        return 0;
    return info.Protect;
}

// A copy of the image marked as a DLL, loaded into this process; null when it cannot be made or
// loaded. Wine 8 applies base relocations only to DLLs and to a process's main image (not to an
// EXE loaded as a module), hence the mark. Where its imports are bound, the copy has no entry
// point (documented as optional for a DLL), so that nothing of the program runs.
HMODULE loadAsLibrary(const std::string& image, const std::string& copy, DWORD flags)
{
    std::string bytes;
    if (!readFile(image, &bytes) || bytes.size() < sizeof(IMAGE_DOS_HEADER))
        return 0;
    IMAGE_NT_HEADERS32* nt = const_cast<IMAGE_NT_HEADERS32*>(ntHeaders(bytes.data()));
    nt->FileHeader.Characteristics |= IMAGE_FILE_DLL;
    if (!(flags & DONT_RESOLVE_DLL_REFERENCES))
        nt->OptionalHeader.AddressOfEntryPoint = 0;
    if (!writeFile(copy, bytes))
        return 0;
    return LoadLibraryExW(wide(copy).c_str(), 0, flags);
}

}  // namespace

// The shipped image loaded into this process, where the program's preferred base is taken by
// this test program's own image, so the loader has to relocate it. Every byte of the linker's
// image (read from its file) must then be in the loaded one, at its table's new place where it
// lay in the import or resource section; each word the relocations fix up must name what it
// named, moved the same way, at the new base; each RVA in the tables must name what it named;
// the relocations must be the same ones. The code's section holds the tables, read-only and
// executable like the code; only the shared counter's section and the zero-filled globals are
// writable.
TEST(ShippedImage, MapsAsLinkedAtAnotherBase)
{
    const std::string folder = "C:\\e2e\\ShippedImage.MapsAsLinkedAtAnotherBase";
    removeTree(folder);
    ASSERT_TRUE(makeFolders(folder));
    HMODULE module = loadAsLibrary(uninstallerImage(), folder + "\\shipped.dll", DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_TRUE(module) << uninstallerImage() << ", error " << GetLastError();
    const std::vector<unsigned char> linkedView = linkedMemory();
    ASSERT_FALSE(linkedView.empty()) << linkedImage();
    const unsigned char* linked = linkedView.data();
    const unsigned char* shipped = reinterpret_cast<const unsigned char*>(module);
    const DWORD preferred = ntHeaders(linked)->OptionalHeader.ImageBase;
    ASSERT_EQ(preferred, ntHeaders(shipped)->OptionalHeader.ImageBase);
    const DWORD base = reinterpret_cast<DWORD>(module);
    ASSERT_NE(preferred, base) << "not relocated: the check needs the base taken";

    const std::vector<Section> shippedSections = sections(shipped);
    const std::vector<Section> linkedSections = sections(linked);
    std::vector<std::string> names;
    for (const Section& s : linkedSections)
        names.push_back(s.name);
    ASSERT_EQ((std::vector<std::string>{".text", ".shared", ".bss", ".idata", ".rsrc", ".reloc"}), names);
    ASSERT_EQ(3u, shippedSections.size());
    for (size_t i = 0; i < shippedSections.size(); ++i) {
        EXPECT_EQ(linkedSections[i].name, shippedSections[i].name);
        EXPECT_EQ(linkedSections[i].address, shippedSections[i].address) << linkedSections[i].name;
    }
    const Section& code = shippedSections[0];

    // The import directory and its address table move together, each DLL name on its own, the
    // resources on their own; every other directory (but the relocations' and the imports',
    // whose size is that of the tables kept) is the linker's.
    for (int i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) {
        if (i == IMAGE_DIRECTORY_ENTRY_BASERELOC || i == IMAGE_DIRECTORY_ENTRY_IMPORT)
            continue;
        EXPECT_EQ(directory(linked, i).Size, directory(shipped, i).Size) << "data directory " << i;
        if (i != IMAGE_DIRECTORY_ENTRY_IAT && i != IMAGE_DIRECTORY_ENTRY_RESOURCE)
            EXPECT_EQ(directory(linked, i).VirtualAddress, directory(shipped, i).VirtualAddress) << "data directory " << i;
    }
    const DWORD importDelta = directory(shipped, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress -
                              directory(linked, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
    EXPECT_EQ(importDelta, directory(shipped, IMAGE_DIRECTORY_ENTRY_IAT).VirtualAddress -
                               directory(linked, IMAGE_DIRECTORY_ENTRY_IAT).VirtualAddress);
    std::vector<std::pair<DWORD, DWORD>> dllNames;
    const std::vector<std::pair<DWORD, DWORD>> importsRead = importParts(linked, &dllNames);
    ASSERT_FALSE(dllNames.empty());
    // ld puts the DLL names after every other import table: those move with the descriptors.
    DWORD importsEnd = directory(linked, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
    for (const auto& part : importsRead)
        if (std::find(dllNames.begin(), dllNames.end(), part) == dllNames.end())
            importsEnd = std::max(importsEnd, part.first + part.second);
    std::vector<Move> moves = {{linkedSections[3].address, importsEnd - linkedSections[3].address, importDelta}};
    DWORD shippedImportsEnd = moves[0].from + moves[0].size + importDelta;
    for (size_t i = 0; i < dllNames.size(); ++i) {
        const DWORD field = directory(linked, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress + i * sizeof(IMAGE_IMPORT_DESCRIPTOR) +
                            offsetof(IMAGE_IMPORT_DESCRIPTOR, Name);
        const DWORD place = wordAt(shipped, field + importDelta);
        EXPECT_GE(dllNames[i].first, importsEnd) << "DLL name " << i;
        moves.push_back({dllNames[i].first, dllNames[i].second, place - dllNames[i].first});
        shippedImportsEnd = std::max(shippedImportsEnd, place + dllNames[i].second);
    }
    EXPECT_EQ(shippedImportsEnd - directory(shipped, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress,
              directory(shipped, IMAGE_DIRECTORY_ENTRY_IMPORT).Size) << "the import directory is the tables kept";
    moves.push_back({linkedSections[4].address, linkedSections[4].size,
                     directory(shipped, IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress - linkedSections[4].address});
    for (size_t i = 0; i < moves.size(); ++i) {
        const Move& move = moves[i];
        EXPECT_GE(move.from + move.delta, code.address + linkedSections[0].size) << "after the code, part " << i;
        EXPECT_LE(move.from + move.delta + move.size, code.address + code.size) << "in the code's section, part " << i;
        for (size_t j = 0; j < i; ++j)
            EXPECT_TRUE(move.from + move.delta >= moves[j].from + moves[j].delta + moves[j].size ||
                        moves[j].from + moves[j].delta >= move.from + move.delta + move.size) << "parts " << j << " and " << i << " apart";
    }
    const IMAGE_DATA_DIRECTORY& relocations = directory(shipped, IMAGE_DIRECTORY_ENTRY_BASERELOC);
    EXPECT_GE(relocations.VirtualAddress, moves.back().from + moves.back().delta + moves.back().size);
    EXPECT_LE(relocations.VirtualAddress + relocations.Size, code.address + code.size);

    const std::set<DWORD> relocated = fixups(linked);
    ASSERT_FALSE(relocated.empty());
    std::set<DWORD> movedRelocations;
    for (DWORD rva : relocated)
        movedRelocations.insert(movedAddress(moves, rva));
    EXPECT_TRUE(movedRelocations == fixups(shipped)) << "the same relocations";
    const std::set<DWORD> addressFields = tableAddressFields(linked);
    EXPECT_GT(addressFields.size(), 20u);
    EXPECT_EQ(ntHeaders(linked)->OptionalHeader.AddressOfEntryPoint, ntHeaders(shipped)->OptionalHeader.AddressOfEntryPoint);

    // What lies in the import section but in none of its parts is dropped: nothing the loader
    // reads, and nothing names it.
    const Section& imports = linkedSections[3];
    auto dropped = [&](DWORD rva) {
        return rva - imports.address < imports.size &&
               std::none_of(moves.begin(), moves.end(), [rva](const Move& move) { return rva - move.from < move.size; });
    };
    size_t droppedBytes = 0;
    for (size_t i = 0; i < 5; ++i) {
        const Section& s = linkedSections[i];
        SCOPED_TRACE(s.name);
        size_t differences = 0, intoTables = 0;
        for (DWORD rva = s.address; rva < s.address + s.size;) {
            const DWORD place = movedAddress(moves, rva);
            if (dropped(rva)) {
                for (const auto& part : importsRead)
                    differences += rva - part.first < part.second;
                ++droppedBytes;
                ++rva;
            } else if (relocated.count(rva)) {
                const DWORD target = wordAt(linked, rva) - preferred;
                intoTables += movedAddress(moves, target) != target;
                differences += dropped(target) || wordAt(shipped, place) != movedAddress(moves, target) + base;
                rva += 4;
            } else if (addressFields.count(rva)) {
                differences += dropped(wordAt(linked, rva)) || wordAt(shipped, place) != movedAddress(moves, wordAt(linked, rva));
                rva += 4;
            } else {
                differences += linked[rva] != shipped[place];
                ++rva;
            }
        }
        EXPECT_EQ(0u, differences);
        if (s.name == ".text")
            EXPECT_GT(intoTables, 50u) << "the calls through the import address table";
    }
    EXPECT_EQ(directory(linked, IMAGE_DIRECTORY_ENTRY_IMPORT).Size - droppedBytes, directory(shipped, IMAGE_DIRECTORY_ENTRY_IMPORT).Size)
        << "the import directory drops what the import section drops";

    for (DWORD page = code.address; page < code.address + code.size; page += 0x1000)
        EXPECT_EQ(static_cast<DWORD>(PAGE_EXECUTE_READ), protection(module, page)) << "the code's page at " << page;
    // Writable and not executable: the zero-filled globals copy on write, as every private
    // writable page of an image. Windows maps the shared section read-write (the pages are not
    // copied); Wine 8 reports it as copy on write too, though two processes of one file do
    // share it.
    EXPECT_EQ(static_cast<DWORD>(PAGE_WRITECOPY), protection(module, shippedSections[2].address)) << ".bss";
    const DWORD shared = protection(module, shippedSections[1].address);
    EXPECT_TRUE(shared == PAGE_READWRITE || shared == PAGE_WRITECOPY) << ".shared: " << shared;
    const WORD wanted = IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_NX_COMPAT;
    EXPECT_EQ(wanted, ntHeaders(shipped)->OptionalHeader.DllCharacteristics & wanted) << "ASLR and NX";
    FreeLibrary(module);
    removeTree(folder);
}

// Loaded with its imports at another base: every slot of the import address table, which is
// in the code's read-only section, holds the function its lookup entry names, as the system
// finds it; the slots are exactly the IAT directory, through which Windows makes them
// writable while it binds; and the loader leaves those pages as read-only as the code. (Wine's
// loader makes each DLL's slots writable by the lookup table instead of the directory, and
// puts the protection back the same way.)
TEST(ShippedImage, BindsImportsIntoTheCodeSection)
{
    const std::string folder = "C:\\e2e\\ShippedImage.BindsImportsIntoTheCodeSection";
    removeTree(folder);
    ASSERT_TRUE(makeFolders(folder));
    HMODULE module = loadAsLibrary(uninstallerImage(), folder + "\\shipped.dll", 0);
    ASSERT_TRUE(module) << uninstallerImage() << ", error " << GetLastError();
    const unsigned char* base = reinterpret_cast<const unsigned char*>(module);
    ASSERT_NE(ntHeaders(base)->OptionalHeader.ImageBase, reinterpret_cast<DWORD>(module)) << "not relocated";
    const Section code = sections(base).front();
    const IMAGE_DATA_DIRECTORY iat = directory(base, IMAGE_DIRECTORY_ENTRY_IAT);
    EXPECT_GE(iat.VirtualAddress, code.address);
    EXPECT_LE(iat.VirtualAddress + iat.Size, code.address + code.size);

    std::set<DWORD> slots;
    size_t functions = 0;
    const IMAGE_IMPORT_DESCRIPTOR* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
        base + directory(base, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
    for (; descriptor->Name; ++descriptor) {
        const char* dll = reinterpret_cast<const char*>(base + descriptor->Name);
        SCOPED_TRACE(dll);
        HMODULE library = GetModuleHandleA(dll);
        ASSERT_TRUE(library) << "loaded for the image";
        DWORD lookup = descriptor->OriginalFirstThunk, slot = descriptor->FirstThunk;
        for (; wordAt(base, lookup); lookup += 4, slot += 4) {
            const DWORD entry = wordAt(base, lookup);
            const char* name = IMAGE_SNAP_BY_ORDINAL32(entry)
                                   ? MAKEINTRESOURCEA(IMAGE_ORDINAL32(entry))
                                   : reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + entry)->Name;
            FARPROC function = GetProcAddress(library, name);
            EXPECT_TRUE(function) << (IS_INTRESOURCE(name) ? "an ordinal" : name);
            EXPECT_EQ(reinterpret_cast<DWORD>(function), wordAt(base, slot)) << (IS_INTRESOURCE(name) ? "an ordinal" : name);
            slots.insert(slot);
            ++functions;
        }
        EXPECT_EQ(0u, wordAt(base, slot)) << "the table's end";
        slots.insert(slot);
    }
    EXPECT_GT(functions, 50u);
    std::set<DWORD> directorySlots;
    for (DWORD slot = iat.VirtualAddress; slot < iat.VirtualAddress + iat.Size; slot += 4)
        directorySlots.insert(slot);
    EXPECT_TRUE(slots == directorySlots) << "the IAT directory is the slots, " << slots.size() << " of them";
    for (DWORD page = iat.VirtualAddress & ~0xfffu; page < iat.VirtualAddress + iat.Size; page += 0x1000)
        EXPECT_EQ(static_cast<DWORD>(PAGE_EXECUTE_READ), protection(module, page)) << "the page at " << page;
    FreeLibrary(module);
    removeTree(folder);
}

TEST(ShippedImage, ChecksumMatchesTheFile)
{
    for (const std::string& image : {uninstallerImage(), linkedImage()}) {
        SCOPED_TRACE(image);
        DWORD header = 0xdeadbeef, computed = 0xdeadbeef;
        ASSERT_EQ(static_cast<DWORD>(CHECKSUM_SUCCESS), MapFileAndCheckSumA(image.c_str(), &header, &computed));
        EXPECT_NE(0u, header);
        EXPECT_EQ(computed, header);
    }
}
