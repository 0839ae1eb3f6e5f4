#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "tests/core/log_fixture.h"
#include "tests/core/wide.h"

using Calls = std::vector<std::string>;

namespace {

// Every hook call as a line: "run L KEY" with the handler's text after a blank when it has
// one, "status ID", "pause MS".
void recordRun(const ActionRecord& record, void* context)
{
    std::string line = "run " + narrow(record.text, 1) + " " + std::to_string(record.key);
    if (record.text[1])
        line += " " + narrow(record.text + 1);
    static_cast<Calls*>(context)->push_back(line);
}

void recordStatus(int stringId, void* context)
{
    static_cast<Calls*>(context)->push_back("status " + std::to_string(stringId));
}

void recordPause(unsigned milliseconds, void* context)
{
    static_cast<Calls*>(context)->push_back("pause " + std::to_string(milliseconds));
}

Calls run(ActionList* list, bool firstStage)
{
    Calls calls;
    RunnerHooks hooks = {recordRun, recordStatus, recordPause, &calls};
    runActions(list, firstStage, hooks);
    return calls;
}

struct Record {
    int key;
    const wchar_t* text;
};

// A sorted list as the loader leaves it; the texts are the records' own copies.
struct Built {
    std::unique_ptr<ActionList> list{new ActionList()};
    std::vector<std::wstring> texts;

    explicit Built(const std::vector<Record>& records)
    {
        for (const Record& r : records)
            texts.push_back(r.text);
        list->count = static_cast<int>(records.size());
        for (unsigned i = 0; i < records.size(); ++i)
            list->records[i] = ActionRecord{records[i].key, &texts[i][0]};
    }
};

}  // namespace

TEST(RunnerStages, SplitAtSecondStageKey)
{
    struct Case {
        const char* what;
        std::vector<Record> records;
        Calls first;
        Calls second;
    } cases[] = {
        {"empty list", {}, {}, {}},
        {"all below 15000",
         {{3999, L"Bb"}, {5001, L"Dd"}, {14999, L"Ee"}},
         {"run B 3999 b", "run D 5001 d", "run E 14999 e"},
         {}},
        {"boundary",
         {{14999, L"Ee"}, {15000, L"Pp"}},
         {"run E 14999 e"},
         {"run P 15000 p"}},
        {"first stage stops before status keys",
         {{3999, L"Bb"}, {19999, L"Jj"}, {30001, L"Pp"}},
         {"run B 3999 b"},
         {"status 54", "run J 19999 j", "status 42", "status 58", "run P 30001 p"}},
        {"F records first, in list order",
         {{1001, L"F1"}, {1001, L"F2"}, {1001, L"F3"}, {3999, L"Bb"}, {7001, L"Ee"}},
         {"run F 1001 1", "run F 1001 2", "run F 1001 3", "run B 3999 b", "run E 7001 e"},
         {}},
        {"F with a second-stage key runs in the pre-pass only",
         {{3999, L"Bb"}, {20000, L"Ff"}, {20001, L"Kk"}},
         {"run F 20000 f", "run B 3999 b"},
         {"run K 20001 k"}},
        {"F with a negative key still runs first",
         {{-7, L"Ff"}, {1001, L"Aa"}, {3999, L"Bb"}},
         {"run F -7 f", "run B 3999 b"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built built(c.records);
        EXPECT_EQ(c.first, run(built.list.get(), true));
        EXPECT_EQ(c.second, run(built.list.get(), false));
    }
}

TEST(RunnerStatus, TiedToKeysNotLetters)
{
    struct Case {
        std::vector<Record> records;
        Calls second;
    } cases[] = {
        {{{30001, L"Ax"}}, {"status 42", "status 58"}},
        {{{19999, L"Ax"}}, {"status 54"}},
        {{{21001, L"Zx"}}, {"status 55"}},
        {{{64999, L"Uu"}}, {"pause 100", "run U 64999 u"}},
        {{{19998, L"Jj"}, {19999, L"Pp"}, {21001, L"Mm"}, {64998, L"Uv"}, {64999, L"Uu"}},
         {"run J 19998 j", "status 54", "run P 19999 p", "status 55", "run M 21001 m",
          "run U 64998 v", "pause 100", "run U 64999 u"}},
        {{{30002, L"Pp"}, {50000, L"Aa"}}, {"run P 30002 p"}},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        Built built(cases[i].records);
        EXPECT_EQ(cases[i].second, run(built.list.get(), false));
    }
}

TEST(RunnerLetters, OnlyLettersWithHandlersRun)
{
    Built firstStage({{2000, L"Aa"}, {3000, L"Bb"}, {4001, L"Cc"}, {5001, L"Dd"}, {6000, L"Zz"},
                      {7001, L"Ee"}, {8000, L"ee"}});
    EXPECT_EQ(Calls({"run B 3000 b", "run C 4001 c", "run D 5001 d", "run E 7001 e"}),
              run(firstStage.list.get(), true));

    Built secondStage({{16000, L"Aa"}, {17000, L"Ff"}, {19000, L"Jj"}, {20001, L"Kk"}, {21002, L"Mm"},
                       {22000, L"Zz"}, {30002, L"Pp"}, {31000, L"pp"}, {64000, L"Uu"}});
    EXPECT_EQ(Calls({"run J 19000 j", "run K 20001 k", "run M 21002 m", "run P 30002 p",
                     "run U 64000 u"}),
              run(secondStage.list.get(), false));
}

TEST(RunnerLetters, LettersAreWholeCharacters)
{
    // Each of these letters has the low byte of a letter with a handler: ņ (U+0146) F, ł B,
    // Ń C, ń D, Ņ E, Ŋ J, ŋ K, ō M, Ő P, ŕ U. None of them is that letter; nor is a full-width
    // Ｅ (U+FF25).
    Built firstStage({{1001, L"ņf"}, {3000, L"łb"}, {4001, L"Ńc"}, {5001, L"ńd"}, {7001, L"Ņe"},
                      {7002, L"Ｅx"}, {8000, L"Ee"}});
    EXPECT_EQ(Calls({"run E 8000 e"}), run(firstStage.list.get(), true));

    Built secondStage({{19000, L"Ŋj"}, {20001, L"ŋk"}, {21002, L"ōm"}, {30002, L"Őp"}, {30003, L"Pp"},
                       {64000, L"ŕu"}});
    EXPECT_EQ(Calls({"run P 30003 p"}), run(secondStage.list.get(), false));
}

TEST(RunnerWorkedExample, BothStages)
{
    ParsedLog parsed(workedExampleLog());
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(Calls({
                  "run F 1001 \"C:\\App\\ask.exe\"",
                  "run B 3999 2,Sample,Please close Sample,3",
                  "run D 5001 C:\\App\\ext.dll,DllUnregisterServer",
                  "run E 7002 C:\\App\\tidy.exe",
              }),
              run(parsed.log.actionList, true));
    EXPECT_EQ(Calls({
                  "run J 19998 2,Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample,",
                  "status 54",
                  "run J 19999 2,Software\\Sample,",
                  "run K 20001 C:\\Windows\\System32\\samp.dll",
                  "status 42",
                  "status 58",
                  "run P 30001 C:\\App\\readme.txt,0",
                  "run P 30002 C:\\App\\app.exe,0",
                  "pause 100",
                  "run U 64999 C:\\App,1",
              }),
              run(parsed.log.actionList, false));
}
