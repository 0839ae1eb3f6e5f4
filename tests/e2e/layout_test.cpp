// The shipped image's file layout (cmake/pack.py rewrites what the linker made): the system's
// loader must map it as it maps the linker's image, relocated, with the same protections, and
// its checksum must be the file's.
#include <gtest/gtest.h>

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

// The addresses (RVAs) the base relocations of a mapped image fix up; each must be a 32-bit one.
std::set<DWORD> fixups(HMODULE module)
{
    std::set<DWORD> addresses;
    const unsigned char* base = reinterpret_cast<const unsigned char*>(module);
    const IMAGE_DATA_DIRECTORY& directory = ntHeaders(base)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    for (DWORD at = 0; at + sizeof(IMAGE_BASE_RELOCATION) <= directory.Size;) {
        const IMAGE_BASE_RELOCATION* block = reinterpret_cast<const IMAGE_BASE_RELOCATION*>(base + directory.VirtualAddress + at);
        if (block->SizeOfBlock < sizeof *block || block->SizeOfBlock > directory.Size - at) {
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

struct Section {
    std::string name;
    DWORD address, size;
};

std::vector<Section> sections(HMODULE module)
{
    std::vector<Section> list;
    const IMAGE_NT_HEADERS32* nt = ntHeaders(module);
    const IMAGE_SECTION_HEADER* header = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++header)
        list.push_back({std::string(reinterpret_cast<const char*>(header->Name), strnlen(reinterpret_cast<const char*>(header->Name), 8)),
                        header->VirtualAddress, header->Misc.VirtualSize});
    return list;
}

DWORD protection(HMODULE module, DWORD address)
{
    MEMORY_BASIC_INFORMATION info = {};
    if (!VirtualQuery(reinterpret_cast<const char*>(module) + address, &info, sizeof info))
        return 0;
    return info.Protect;
}

// A copy of the image marked as a DLL, loaded into this process without its imports or entry
// point; null when it cannot be made or loaded. Wine 8 applies base relocations only to DLLs and
// to a process's main image (not to an EXE loaded as a module), hence the mark.
HMODULE loadAsLibrary(const std::string& image, const std::string& copy)
{
    std::string bytes;
    if (!readFile(image, &bytes) || bytes.size() < sizeof(IMAGE_DOS_HEADER))
        return 0;
    IMAGE_NT_HEADERS32* nt = const_cast<IMAGE_NT_HEADERS32*>(ntHeaders(bytes.data()));
    nt->FileHeader.Characteristics |= IMAGE_FILE_DLL;
    if (!writeFile(copy, bytes))
        return 0;
    return LoadLibraryExW(wide(copy).c_str(), 0, DONT_RESOLVE_DLL_REFERENCES);
}

}  // namespace

// Both images loaded into this process, where the program's preferred base is taken by this
// test program's own image, so the loader has to relocate both (to different bases). Outside the
// headers every byte of every section must then be the same in both, except that the words the
// relocations fix up differ by exactly the difference of the bases; the relocations are the
// same ones, and each section has the protection it had, but the resources', now read-only.
TEST(ShippedImage, MapsAsLinkedAtAnotherBase)
{
    const std::string folder = "C:\\e2e\\ShippedImage.MapsAsLinkedAtAnotherBase";
    removeTree(folder);
    ASSERT_TRUE(makeFolders(folder));
    HMODULE linked = loadAsLibrary(linkedImage(), folder + "\\linked.dll");
    ASSERT_TRUE(linked) << linkedImage() << ", error " << GetLastError();
    HMODULE shipped = loadAsLibrary(uninstallerImage(), folder + "\\shipped.dll");
    ASSERT_TRUE(shipped) << uninstallerImage() << ", error " << GetLastError();
    const DWORD preferred = ntHeaders(shipped)->OptionalHeader.ImageBase;
    ASSERT_EQ(preferred, ntHeaders(linked)->OptionalHeader.ImageBase);
    const DWORD linkedDelta = reinterpret_cast<DWORD>(linked) - preferred;
    const DWORD shippedDelta = reinterpret_cast<DWORD>(shipped) - preferred;
    ASSERT_NE(0u, linkedDelta) << "not relocated: the check needs the base taken";
    ASSERT_NE(0u, shippedDelta) << "not relocated: the check needs the base taken";

    std::set<DWORD> relocated = fixups(shipped);
    ASSERT_FALSE(relocated.empty());
    EXPECT_TRUE(relocated == fixups(linked)) << "the same relocations";
    EXPECT_EQ(ntHeaders(linked)->OptionalHeader.AddressOfEntryPoint, ntHeaders(shipped)->OptionalHeader.AddressOfEntryPoint);
    for (int i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) {
        if (i == IMAGE_DIRECTORY_ENTRY_BASERELOC)
            continue;
        EXPECT_EQ(ntHeaders(linked)->OptionalHeader.DataDirectory[i].VirtualAddress,
                  ntHeaders(shipped)->OptionalHeader.DataDirectory[i].VirtualAddress) << "data directory " << i;
        EXPECT_EQ(ntHeaders(linked)->OptionalHeader.DataDirectory[i].Size,
                  ntHeaders(shipped)->OptionalHeader.DataDirectory[i].Size) << "data directory " << i;
    }

    const IMAGE_DATA_DIRECTORY& moved = ntHeaders(shipped)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    const std::vector<Section> shippedSections = sections(shipped);
    std::vector<Section> linkedSections = sections(linked);
    ASSERT_FALSE(linkedSections.empty());
    EXPECT_EQ(".reloc", linkedSections.back().name);
    linkedSections.pop_back();  // its contents now follow the resources
    ASSERT_EQ(linkedSections.size(), shippedSections.size());
    const unsigned char* a = reinterpret_cast<const unsigned char*>(linked);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(shipped);
    for (size_t i = 0; i < linkedSections.size(); ++i) {
        const Section& s = linkedSections[i];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.name, shippedSections[i].name);
        EXPECT_EQ(s.address, shippedSections[i].address);
        size_t differences = 0;
        for (DWORD rva = s.address; rva < s.address + s.size;) {
            if (relocated.count(rva)) {
                DWORD wordA, wordB;
                memcpy(&wordA, a + rva, 4);
                memcpy(&wordB, b + rva, 4);
                differences += wordA - linkedDelta != wordB - shippedDelta;
                rva += 4;
            } else {
                differences += a[rva] != b[rva];
                ++rva;
            }
        }
        EXPECT_EQ(0u, differences);
        DWORD expected = protection(linked, s.address);
        if (s.name == ".rsrc") {
            EXPECT_EQ(static_cast<DWORD>(PAGE_WRITECOPY), expected) << "the linker's resources are writable (copy on write)";
            expected = PAGE_READONLY;
            // The relocations, where they now lie, are the linker's ones.
            EXPECT_GE(moved.VirtualAddress, s.address + s.size);
            EXPECT_EQ(0, memcmp(b + moved.VirtualAddress,
                                a + ntHeaders(linked)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].VirtualAddress,
                                moved.Size));
            EXPECT_EQ(expected, protection(shipped, moved.VirtualAddress)) << "the relocations";
        }
        EXPECT_EQ(expected, protection(shipped, s.address));
        EXPECT_NE(static_cast<DWORD>(PAGE_EXECUTE_READWRITE), protection(shipped, s.address)) << "never writable and executable";
    }
    FreeLibrary(shipped);
    FreeLibrary(linked);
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
