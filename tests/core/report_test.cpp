#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "common/report.h"
#include "common/text.h"
#include "tests/core/wide.h"

// Each case writes its lines into a file of its own through the real writer and reads the
// bytes back.
class ReportLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t folder[MAX_PATH];
        ASSERT_NE(0u, GetTempPathW(MAX_PATH, folder));
        path = std::wstring(folder) + L"report_test.txt";
        reportFile = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, 0);
        ASSERT_NE(INVALID_HANDLE_VALUE, reportFile);
    }
    void TearDown() override
    {
        CloseHandle(reportFile);
        reportFile = 0;
        DeleteFileW(path.c_str());
    }
    // What the writer has written so far.
    std::string written()
    {
        std::string bytes(GetFileSize(reportFile, 0), '\0');
        OVERLAPPED at = {};
        DWORD got = 0;
        if (!bytes.empty())
            EXPECT_TRUE(ReadFile(reportFile, &bytes[0], static_cast<DWORD>(bytes.size()), &got, &at));
        return bytes.substr(0, got);
    }
    std::wstring path;
};

TEST_F(ReportLines, FieldsAreTabSeparatedUtf8WithControlCharactersAsBlanks)
{
    const struct {
        const char* what;
        std::wstring text;
        std::string expected;
    } cases[] = {
        {"plain", L"C:\\App\\a.txt", "tag\tC:\\App\\a.txt\t7\tno\r\n"},
        {"empty", L"", "tag\t\t7\tno\r\n"},
        // A B line's message holds line breaks and may hold tabs: the line keeps its fields.
        {"tab, line feed, carriage return", L"a\tb\nc\r\x01" L"d", "tag\ta b c  d\t7\tno\r\n"},
        {"Latin, Euro sign, Greek", wide("é€Ω"), "tag\t\xC3\xA9\xE2\x82\xAC\xCE\xA9\t7\tno\r\n"},
        {"outside the Basic Multilingual Plane", wide("𝄞x"), "tag\t\xF0\x9D\x84\x9Ex\t7\tno\r\n"},
        {"CJK", wide("表"), "tag\t\xE8\xA1\xA8\t7\tno\r\n"},
    };
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        report("tag\0snw", c.text.c_str(), 7ul, WORD_ANSWERS + IDNO);
        expected += c.expected;
        EXPECT_EQ(expected, written());
    }
}

TEST_F(ReportLines, NumbersInDecimal)
{
    const unsigned long numbers[] = {0, 9, 10, 32, 1602, 65535, 4294967295ul};
    std::string expected;
    for (unsigned long number : numbers) {
        report("exit\0n", number);
        expected += "exit\t" + std::to_string(number) + "\r\n";
    }
    EXPECT_EQ(expected, written());

    wchar_t buffer[12];
    std::fill(buffer, buffer + 12, L'x');
    EXPECT_EQ(std::wstring(L"4294967295"), std::wstring(formatNumber(buffer, 4294967295ul)));
    EXPECT_EQ(std::wstring(L"0"), std::wstring(formatNumber(buffer, 0)));
}

// A text longer than the longest path is cut, never run past the writer's buffer: its fields
// still end in a tab each and the line in its line break, and a whole path of the longest kind
// still fits.
TEST_F(ReportLines, LongLinesAreCut)
{
    for (size_t length : {size_t(PATH_CAPACITY - 1), size_t(3 * PATH_CAPACITY)}) {
        SCOPED_TRACE("text of " + std::to_string(length));
        std::wstring text(length, L'é');
        report("left\0sn", text.c_str(), 32ul);
        std::string line = written();
        ASSERT_GE(line.size(), 2u);
        EXPECT_EQ("\r\n", line.substr(line.size() - 2));
        EXPECT_EQ(0u, line.find("left\t"));
        EXPECT_EQ(2, std::count(line.begin(), line.end(), '\t'));
        size_t kept = (line.find('\t', 5) - 5) / 2;  // two bytes each
        if (length < PATH_CAPACITY) {
            EXPECT_EQ(length, kept);
            EXPECT_EQ("\t32\r\n", line.substr(line.size() - 5));
        } else {
            EXPECT_LT(kept, length);
            EXPECT_GE(kept, size_t(PATH_CAPACITY - 1));
        }
        // The next line starts afresh.
        SetFilePointer(reportFile, 0, 0, FILE_BEGIN);
        SetEndOfFile(reportFile);
    }
}

// An action's line names the strongest outcome met while it ran, with that outcome's number.
TEST_F(ReportLines, ActionLineTakesTheStrongestOutcome)
{
    wchar_t text[] = L"PC:\\App\\a.txt,0";
    ActionRecord record = {30001, text};
    const struct {
        const char* what;
        std::vector<std::pair<unsigned, unsigned long>> outcomes;
        const char* expected;
    } cases[] = {
        {"nothing", {}, "not found\t0"},
        {"removed", {{ACTION_REMOVED, 0}}, "removed\t0"},
        {"asked, then removed", {{ACTION_ASKED, IDYES}, {ACTION_REMOVED, 0}}, "removed\t0"},
        {"asked and kept", {{ACTION_ASKED, IDNO}}, "asked\t7"},
        {"removed, then left", {{ACTION_REMOVED, 0}, {ACTION_LEFT, 32}, {ACTION_REMOVED, 0}}, "left\t32"},
        {"run, then cancelled", {{ACTION_RUN, 65535}, {ACTION_CANCELLED, 0}}, "cancelled\t0"},
        {"called", {{ACTION_CALLED, 1}}, "called\t1"},
        {"counted", {{ACTION_COUNTED, 2}}, "counted\t2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFilePointer(reportFile, 0, 0, FILE_BEGIN);
        SetEndOfFile(reportFile);
        beginAction(record);
        for (const auto& outcome : c.outcomes)
            reportOutcome(outcome.first, outcome.second);
        endAction();
        EXPECT_EQ(std::string("action\t30001\tP\tC:\\App\\a.txt,0\t") + c.expected + "\r\n", written());
    }
}

// A deletion's error: a missing key or file is nothing found, any other is left, with a line
// of its own and a count for the exit code.
TEST_F(ReportLines, DeletionErrors)
{
    wchar_t text[] = L"J1,Software\\x,";
    ActionRecord record = {15001, text};
    const struct {
        long error;
        const char* left;
        const char* expected;
    } cases[] = {
        {ERROR_SUCCESS, "", "removed\t0"},
        {ERROR_FILE_NOT_FOUND, "", "not found\t0"},
        {ERROR_PATH_NOT_FOUND, "", "not found\t0"},
        {ERROR_ACCESS_DENIED, "left\tSoftware\\x\t5\r\n", "left\t5"},
        {ERROR_SHARING_VIOLATION, "left\tSoftware\\x\t32\r\n", "left\t32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("error " + std::to_string(c.error));
        SetFilePointer(reportFile, 0, 0, FILE_BEGIN);
        SetEndOfFile(reportFile);
        removalResult = EXIT_DONE;
        beginAction(record);
        reportError(c.error, L"Software\\x");
        endAction();
        EXPECT_EQ(std::string(c.left) + "action\t15001\tJ\t1,Software\\x,\t" + c.expected + "\r\n", written());
        EXPECT_EQ(c.left[0] ? EXIT_LEFT : EXIT_DONE, removalOutcome());
    }
    removalResult = EXIT_DONE;
}

// The exit line: the code and the outcome it stands for, and nothing written after it.
TEST_F(ReportLines, ExitLineIsTheLast)
{
    const struct {
        unsigned code, outcome;
        const char* expected;
    } cases[] = {
        {EXIT_DONE, EXIT_DONE, "exit\t0\tdone\r\n"},
        {EXIT_LEFT, EXIT_LEFT, "exit\t1\tleft\r\n"},
        {EXIT_CANCELLED, EXIT_CANCELLED, "exit\t1602\tcancelled\r\n"},
        {EXIT_FAILED, EXIT_FAILED, "exit\t1603\tfailed\r\n"},
        // Outside the unattended mode every run ends with 0, whatever became of it.
        {0, EXIT_LEFT, "exit\t0\tleft\r\n"},
        {0, EXIT_FAILED, "exit\t0\tfailed\r\n"},
    };
    HANDLE file = reportFile;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        reportFile = file;
        SetFilePointer(reportFile, 0, 0, FILE_BEGIN);
        SetEndOfFile(reportFile);
        reportExit(c.code, c.outcome);
        EXPECT_TRUE(reportFile == nullptr);
        reportExit(EXIT_FAILED, EXIT_FAILED);
        noteLeft(L"C:\\App\\a.txt", 32);
        reportFile = file;
        EXPECT_EQ(c.expected, written());
    }
    removalResult = EXIT_DONE;
}
