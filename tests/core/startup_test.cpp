#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "common/state.h"
#include "startup/startup.h"
#include "tests/core/wide.h"

// The report's path, which these cases do not look at.
static wchar_t reportPath[REPORT_PATH_CAPACITY];

TEST(CommandLine, SwitchesAndArgument)
{
    struct Case {
        const wchar_t* line;
        int mode;
        const wchar_t* argument;
        unsigned firstStage;  // the handle handed over, 0 for none
    } cases[] = {
        {L"\"C:\\App\\uninst.exe\"", MODE_INTERACTIVE, L""},
        {L"C:\\App\\uninst.exe -s", MODE_SILENT, L""},
        {L"C:\\App\\uninst.exe -S", MODE_SILENT, L""},
        {L"\"C:\\TEMP\\delstub.exe\" -s \"C:\\Program Files\\App\\uninstal.ini\"", MODE_SILENT,
         L"C:\\Program Files\\App\\uninstal.ini"},
        {L"\"C:\\TEMP\\delstub.exe\" \"C:\\Program Files\\App\\uninstal.ini\"", MODE_INTERACTIVE,
         L"C:\\Program Files\\App\\uninstal.ini"},
        // What the first stage passes on to its copy when unattended.
        {L"\"C:\\TEMP\\delstub.exe\" /quiet \"C:\\Program Files\\App\\uninstal.ini\"", MODE_UNATTENDED,
         L"C:\\Program Files\\App\\uninstal.ini"},
        // An unquoted path with a blank splits there.
        {L"C:\\Program Files\\App\\uninst.exe", MODE_INTERACTIVE, L"Files\\App\\uninst.exe"},
        // Anything starting with the two characters is the switch; the scan goes on after it.
        {L"uninst.exe -silent", MODE_SILENT, L""},
        {L"uninst.exe -s -s   log.ini", MODE_SILENT, L"log.ini"},
        // Blanks and quotes after the separating blank are skipped; a tab is ordinary.
        {L"uninst.exe   \"\"log.ini\"", MODE_INTERACTIVE, L"log.ini"},
        {L"uninst.exe\tlog.ini", MODE_INTERACTIVE, L""},
        {L"uninst.exe ", MODE_INTERACTIVE, L""},
        {L"", MODE_INTERACTIVE, L""},
        // Paths in other scripts come through whole.
        {L"\"C:\\Temp\\delstub.exe\" -s \"C:\\Program Files\\Łódź\\日本\\uninstal.ini\"", MODE_SILENT,
         L"C:\\Program Files\\Łódź\\日本\\uninstal.ini"},
        {L"\"C:\\Программы\\uninst.exe\" \"C:\\\xD840\xDC00\\log.ini\"", MODE_INTERACTIVE, L"C:\\\xD840\xDC00\\log.ini"},
        // Only the blank separates: not a no-break space, not an ideographic one.
        {L"uninst.exe\u00A0log.ini", MODE_INTERACTIVE, L""},
        {L"uninst.exe\u3000log.ini", MODE_INTERACTIVE, L""},
        // «-ś» is not the switch.
        {L"uninst.exe -ś log.ini", MODE_INTERACTIVE, L"-ś log.ini"},
        // The administrators' switches: whole words in any case, quoted or not; the strongest
        // one counts, in any order.
        {L"uninst.exe /S", MODE_SILENT, L""},
        {L"uninst.exe /s", MODE_SILENT, L""},
        {L"uninst.exe /silent", MODE_SILENT, L""},
        {L"uninst.exe /SILENT \"C:\\App\\uninstal.ini\"", MODE_SILENT, L"C:\\App\\uninstal.ini"},
        {L"uninst.exe /VerySilent", MODE_UNATTENDED, L""},
        {L"uninst.exe /QUIET", MODE_UNATTENDED, L""},
        {L"uninst.exe \"/quiet\"", MODE_UNATTENDED, L""},
        {L"uninst.exe /verysilent -s /S", MODE_UNATTENDED, L""},
        {L"uninst.exe -s /quiet \"C:\\App\\log.ini\"", MODE_UNATTENDED, L"C:\\App\\log.ini"},
        {L"uninst.exe /S \"C:\\App\\uninstal.ini\"", MODE_SILENT, L"C:\\App\\uninstal.ini"},
        // Not whole words of them: the argument, as a log's path always was.
        {L"uninst.exe /SS", MODE_INTERACTIVE, L"/SS"},
        {L"uninst.exe /", MODE_INTERACTIVE, L"/"},
        {L"uninst.exe /silently", MODE_INTERACTIVE, L"/silently"},
        {L"uninst.exe /quiet2 /S", MODE_INTERACTIVE, L"/quiet2 /S"},
        {L"uninst.exe /ſilent", MODE_INTERACTIVE, L"/ſilent"},
        // Only letters have a small form: «O» (the capital '/' + 32) is no slash.
        {L"uninst.exe OS", MODE_INTERACTIVE, L"OS"},
        {L"uninst.exe oquiet", MODE_INTERACTIVE, L"oquiet"},
        // The letters are compared as ASCII: a dotless «ı» is not an «i».
        {L"uninst.exe /quıet", MODE_INTERACTIVE, L"/quıet"},
        // After the argument nothing is a switch: it is all the log's path.
        {L"uninst.exe log.ini /S", MODE_INTERACTIVE, L"log.ini /S"},
        // The first stage's handle, a word of its own before the log: a star and the number.
        {L"\"C:\\T\\delstub.exe\" /quiet *124 \"C:\\App\\log.ini\"", MODE_UNATTENDED,
         L"C:\\App\\log.ini", 124},
        {L"delstub.exe *4294967292 log.ini", MODE_INTERACTIVE, L"log.ini", 4294967292u},
        {L"delstub.exe -s *8 \"log.ini\"", MODE_SILENT, L"log.ini", 8},
        // A star elsewhere: the argument.
        {L"delstub.exe log*8", MODE_INTERACTIVE, L"log*8"},
        {L"delstub.exe log.ini *8", MODE_INTERACTIVE, L"log.ini *8"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": «" + narrow(c.line) + "»");
        int mode = MODE_INTERACTIVE;
        unsigned firstStage = 0;
        wchar_t argument[512];
        std::fill(argument, argument + std::size(argument), L'x');
        EXPECT_TRUE(parseCommandLine(c.line, &mode, &firstStage, argument, std::size(argument), reportPath));
        EXPECT_EQ(c.mode, mode);
        EXPECT_EQ(std::wstring(c.argument), std::wstring(argument));
        EXPECT_EQ(c.firstStage, firstStage);
    }
}

TEST(CommandLine, ArgumentThatDoesNotFitIsRefusedNotCut)
{
    // The capacity counts UTF-16 units: 16 here, so 15 fit with the terminator.
    wchar_t argument[16];
    int mode = MODE_INTERACTIVE;
    struct Case { std::wstring argument; bool fits; } cases[] = {
        {L"0123456789abcde", true},
        {L"0123456789abcdef", false},
        {std::wstring(15, L'ł'), true},
        {std::wstring(16, L'ł'), false},
        // Seven characters outside the Basic Multilingual Plane and one inside are 15 units.
        {L"\xD840\xDC00\xD840\xDC01\xD840\xDC02\xD840\xDC03\xD840\xDC04\xD840\xDC05\xD840\xDC06" L"a", true},
        {L"\xD840\xDC00\xD840\xDC01\xD840\xDC02\xD840\xDC03\xD840\xDC04\xD840\xDC05\xD840\xDC06\xD840\xDC07", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("argument «" + narrow(c.argument) + "»");
        std::fill(argument, argument + std::size(argument), L'x');
        std::wstring line = L"x " + c.argument;
        unsigned firstStage = 0;
        EXPECT_EQ(c.fits, parseCommandLine(line.c_str(), &mode, &firstStage, argument, std::size(argument), reportPath));
        EXPECT_EQ(c.fits ? c.argument : std::wstring(), std::wstring(argument));
    }
}

// «/LOG=FILE» in any case, the path without its quotes, among the switches, and the second
// stage's «/LOG=|M» the same way beside its «*N»; neither is a switch once the argument has
// begun.
TEST(CommandLine, ReportPath)
{
    const struct Case {
        const wchar_t* line;
        int mode;
        const wchar_t* argument;
        const wchar_t* report;
        unsigned firstStage;  // the handle handed over, 0 for none
    } cases[] = {
        {L"uninst.exe", MODE_INTERACTIVE, L"", L""},
        {L"uninst.exe /LOG=C:\\r.txt", MODE_INTERACTIVE, L"", L"C:\\r.txt"},
        {L"uninst.exe /log=\"C:\\a b\\r.txt\" /quiet", MODE_UNATTENDED, L"", L"C:\\a b\\r.txt"},
        {L"uninst.exe /VERYSILENT /Log=x.txt \"C:\\App\\uninstal.ini\"", MODE_UNATTENDED, L"C:\\App\\uninstal.ini",
         L"x.txt"},
        {L"uninst.exe /LOG=", MODE_INTERACTIVE, L"", L""},
        {L"\"C:\\T\\delstub.exe\" -s *36 /LOG=|124 \"C:\\App\\l.ini\"", MODE_SILENT, L"C:\\App\\l.ini", L"|124", 36},
        {L"delstub.exe /quiet *4294967292 /LOG=|4294967288 l.ini", MODE_UNATTENDED, L"l.ini", L"|4294967288",
         4294967292u},
        // No report handed over: 0, or no «/LOG=» word.
        {L"delstub.exe *36 /LOG=|0 l.ini", MODE_INTERACTIVE, L"l.ini", L"|0", 36},
        {L"delstub.exe *36 l.ini", MODE_INTERACTIVE, L"l.ini", L"", 36},
        // The handle word is the first stage's process alone: what follows its digits is no report.
        {L"delstub.exe *36|124 l.ini", MODE_INTERACTIVE, L"l.ini", L"", 36},
        // A «|» word of its own is not the hand-over: the argument.
        {L"delstub.exe |124 l.ini", MODE_INTERACTIVE, L"|124 l.ini", L""},
        // Not the switch: an argument, as any other word.
        {L"uninst.exe /LOG", MODE_INTERACTIVE, L"/LOG", L""},
        {L"uninst.exe /LOGS=x", MODE_INTERACTIVE, L"/LOGS=x", L""},
        {L"uninst.exe log.ini /LOG=x", MODE_INTERACTIVE, L"log.ini /LOG=x", L""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": «" + narrow(c.line) + "»");
        int mode = MODE_INTERACTIVE;
        wchar_t argument[512];
        unsigned firstStage = 0;
        std::fill(reportPath, reportPath + REPORT_PATH_CAPACITY, L'x');
        EXPECT_TRUE(parseCommandLine(c.line, &mode, &firstStage, argument, std::size(argument), reportPath));
        EXPECT_EQ(c.mode, mode);
        EXPECT_EQ(std::wstring(c.argument), std::wstring(argument));
        EXPECT_EQ(std::wstring(c.report), std::wstring(reportPath));
        EXPECT_EQ(c.firstStage, firstStage);
    }
    // A path that does not fit is no report: never a cut one.
    std::wstring line = L"uninst.exe /LOG=" + std::wstring(REPORT_PATH_CAPACITY, L'a') + L" /quiet";
    int mode = MODE_INTERACTIVE;
    unsigned firstStage = 0;
    wchar_t argument[16];
    EXPECT_TRUE(parseCommandLine(line.c_str(), &mode, &firstStage, argument, std::size(argument), reportPath));
    EXPECT_EQ(std::wstring(), std::wstring(reportPath));
    EXPECT_EQ(MODE_UNATTENDED, mode);
}

static std::string nameOf(const unsigned char* trailer)
{
    char name[TRAILER_NAME_CAPACITY];
    memset(name, 'x', sizeof name);
    trailerName(trailer, name);
    return name;
}

TEST(Trailer, NameIsReadFromTheEnd)
{
    unsigned char trailer[TRAILER_SIZE] = {};
    EXPECT_EQ("", nameOf(trailer)) << "all zeros: no name";
    memcpy(trailer + 255 - 8, "logs.ini", 8);
    EXPECT_EQ("logs.ini", nameOf(trailer));
    // Without a terminator at 255 that byte is the name's last character.
    memset(trailer, 0, sizeof trailer);
    memcpy(trailer + 256 - 7, "abc.ini", 7);
    EXPECT_EQ("abc.ini", nameOf(trailer));
    // No zero among bytes 1 to 253: the name starts at byte 1; byte 0 is never read.
    memset(trailer, 'n', sizeof trailer);
    trailer[255] = 0;
    EXPECT_EQ(std::string(254, 'n'), nameOf(trailer));
    trailer[255] = 'n';
    EXPECT_EQ(std::string(255, 'n'), nameOf(trailer));
    // Byte 254 zero means no name whatever else is there.
    trailer[254] = 0;
    EXPECT_EQ("", nameOf(trailer));
}

TEST(Trailer, WrittenNamesReadBack)
{
    for (size_t length : {1u, 12u, 253u, 254u}) {
        std::string name(length, 'a');
        name[0] = 'L';
        unsigned char trailer[TRAILER_SIZE];
        memset(trailer, 0xcc, sizeof trailer);
        ASSERT_TRUE(writeTrailerName(trailer, name.c_str())) << length;
        EXPECT_EQ(name, nameOf(trailer)) << length;
        EXPECT_EQ(0, trailer[255]) << length;
    }
    unsigned char trailer[TRAILER_SIZE];
    memset(trailer, 0xcc, sizeof trailer);
    EXPECT_FALSE(writeTrailerName(trailer, std::string(255, 'a').c_str()));
    EXPECT_EQ(0xcc, trailer[254]) << "a refused name leaves the trailer as it was";
    ASSERT_TRUE(writeTrailerName(trailer, ""));
    EXPECT_EQ("", nameOf(trailer)) << "an empty name clears it";
}

TEST(Trailer, LocatedBeforeTheCertificateTable)
{
    const unsigned image = 23040;  // an unsigned image: whole 512-byte blocks
    struct Case {
        const char* what;
        unsigned tableOffset, tableSize, fileSize, expected;
    } cases[] = {
        {"unsigned", 0, 0, image, image - 256},
        {"signed: the table ends the file", image, 1500, image + 1500, image - 256},
        {"signed, bytes appended after the table", image, 1500, image + 4000, image - 256},
        {"a table right after the first 256 bytes", 256, 8, 264, 0},
        {"a table that ends exactly at 4 GiB", 0xffffff00u, 0xff, 0xffffffffu, 0xfffffe00u},
        // Directory values that do not fit the file: its last 256 bytes.
        {"table one byte past the end", image, 1500, image + 1499, image + 1499 - 256},
        {"table beyond the file", image + 8, 8, image, image - 256},
        {"table before byte 256", 255, 8, image, image - 256},
        {"size that wraps past 4 GiB", image, 0xfffffff0u, image + 1500, image + 1500 - 256},
        {"offset without a size", image, 0, image + 1500, image + 1500 - 256},
        {"a file of the trailer alone", 0, 0, 256, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, trailerOffset(c.tableOffset, c.tableSize, c.fileSize)) << c.what;
}

// PE32 headers as a linker writes them: "MZ" with e_lfanew 0x80, then "PE\0\0", a file header
// (SizeOfOptionalHeader 224) and an optional header with 16 data directories, the security
// directory (the fifth) holding `tableOffset` and `tableSize`.
static std::vector<unsigned char> peHeaders(unsigned tableOffset, unsigned tableSize)
{
    std::vector<unsigned char> headers(1024, 0);
    auto put = [&](size_t at, unsigned value, int width) {
        for (int i = 0; i < width; ++i)
            headers[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(0, 0x5a4d, 2);
    put(0x3c, 0x80, 4);
    put(0x80, 0x4550, 4);
    put(0x80 + 20, 224, 2);
    put(0x98, 0x10b, 2);
    put(0x98 + 92, 16, 4);
    put(0x98 + 96 + 4 * 8, tableOffset, 4);
    put(0x98 + 96 + 4 * 8 + 4, tableSize, 4);
    return headers;
}

// The first `size` bytes of `bytes` at the very end of a readable page, a no-access page after
// them: a read past them faults instead of passing unseen.
class GuardedBytes {
public:
    GuardedBytes(const std::vector<unsigned char>& bytes, size_t size)
    {
        base_ = static_cast<unsigned char*>(VirtualAlloc(0, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        EXPECT_TRUE(VirtualProtect(base_ + page, page, PAGE_NOACCESS, &old));
        data_ = base_ + page - size;
        memcpy(data_, bytes.data(), size);
    }
    ~GuardedBytes() { VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const unsigned char* data() const { return data_; }

private:
    static const size_t page = 4096;
    unsigned char* base_;
    unsigned char* data_;
};

TEST(Trailer, CertificateTableFromTheHeaders)
{
    auto with = [](std::vector<unsigned char> headers, size_t at, unsigned char value) {
        headers[at] = value;
        return headers;
    };
    auto lfanew = [](unsigned value) {
        std::vector<unsigned char> headers = peHeaders(23040, 1500);
        memcpy(&headers[0x3c], &value, 4);
        return headers;
    };
    const std::vector<unsigned char> signedHeaders = peHeaders(23040, 1500);
    struct Case {
        const char* what;
        std::vector<unsigned char> headers;
        unsigned headersSize;
        bool found;
        unsigned offset, size;
    } cases[] = {
        {"signed", signedHeaders, 1024, true, 23040, 1500},
        {"unsigned: an empty directory", peHeaders(0, 0), 1024, false, 0, 0},
        {"an offset without a size", peHeaders(23040, 0), 1024, false, 23040, 0},
        // A directory that names something is a table, sane or not: the stamp tool refuses to
        // change such an image, and trailerOffset decides whether it fits the file.
        {"values beyond any file", peHeaders(0xffffff00u, 0xffffff00u), 1024, true, 0xffffff00u, 0xffffff00u},
        // Headers that are not those of a PE32 image with a security directory.
        {"four data directories only", with(signedHeaders, 0x98 + 92, 4), 1024, false, 0, 0},
        {"PE32+ optional header", with(signedHeaders, 0x99, 0x02), 1024, false, 0, 0},
        {"no PE signature", with(signedHeaders, 0x81, 'X'), 1024, false, 0, 0},
        {"no MZ", with(signedHeaders, 0, 'X'), 1024, false, 0, 0},
        {"e_lfanew past the headers", lfanew(0x1000), 1024, false, 0, 0},
        {"e_lfanew that wraps", lfanew(0xfffffff8u), 1024, false, 0, 0},
        // Headers cut short: exactly up to the end of the security directory, and one byte less.
        {"headers end with the directory", signedHeaders, 0x80 + 160, true, 23040, 1500},
        {"headers end one byte early", signedHeaders, 0x80 + 159, false, 0, 0},
        {"only the MZ header", signedHeaders, 64, false, 0, 0},
        {"no headers", signedHeaders, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuardedBytes headers(c.headers, c.headersSize);
        unsigned offset = 0xdeadbeef, size = 0xdeadbeef;
        EXPECT_EQ(c.found, certificateTable(headers.data(), c.headersSize, &offset, &size));
        EXPECT_EQ(c.offset, offset);
        EXPECT_EQ(c.size, size);
    }
}
