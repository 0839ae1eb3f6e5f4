#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "tests/core/log_fixture.h"

using Calls = std::vector<std::string>;

namespace {

// Every hook call as a line: "run L KEY" with the handler's text after a blank when it has
// one, "status ID", "pause MS".
void recordRun(const ActionRecord& record, void* context)
{
    std::string line = std::string("run ") + record.text[0] + " " + std::to_string(record.key);
    if (record.text[1])
        line += std::string(" ") + (record.text + 1);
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
    const char* text;
};

// A sorted list as the loader leaves it; the texts are the records' own copies.
struct Built {
    std::unique_ptr<ActionList> list{new ActionList()};
    std::vector<std::string> texts;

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
         {{3999, "Bb"}, {5001, "Dd"}, {14999, "Ee"}},
         {"run B 3999 b", "run D 5001 d", "run E 14999 e"},
         {}},
        {"boundary",
         {{14999, "Ee"}, {15000, "Pp"}},
         {"run E 14999 e"},
         {"run P 15000 p"}},
        {"first stage stops before status keys",
         {{3999, "Bb"}, {19999, "Jj"}, {30001, "Pp"}},
         {"run B 3999 b"},
         {"status 54", "run J 19999 j", "status 42", "status 58", "run P 30001 p"}},
        {"F records first, in list order",
         {{1001, "F1"}, {1001, "F2"}, {1001, "F3"}, {3999, "Bb"}, {7001, "Ee"}},
         {"run F 1001 1", "run F 1001 2", "run F 1001 3", "run B 3999 b", "run E 7001 e"},
         {}},
        {"F with a second-stage key runs in the pre-pass only",
         {{3999, "Bb"}, {20000, "Ff"}, {20001, "Kk"}},
         {"run F 20000 f", "run B 3999 b"},
         {"run K 20001 k"}},
        {"F with a negative key still runs first",
         {{-7, "Ff"}, {1001, "Aa"}, {3999, "Bb"}},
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
        {{{30001, "Ax"}}, {"status 42", "status 58"}},
        {{{19999, "Ax"}}, {"status 54"}},
        {{{21001, "Zx"}}, {"status 55"}},
        {{{64999, "Uu"}}, {"pause 100", "run U 64999 u"}},
        {{{19998, "Jj"}, {19999, "Pp"}, {21001, "Mm"}, {64998, "Uv"}, {64999, "Uu"}},
         {"run J 19998 j", "status 54", "run P 19999 p", "status 55", "run M 21001 m",
          "run U 64998 v", "pause 100", "run U 64999 u"}},
        {{{30002, "Pp"}, {50000, "Aa"}}, {"run P 30002 p"}},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof *cases; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        Built built(cases[i].records);
        EXPECT_EQ(cases[i].second, run(built.list.get(), false));
    }
}

TEST(RunnerLetters, OnlyLettersWithHandlersRun)
{
    Built firstStage({{2000, "Aa"}, {3000, "Bb"}, {4001, "Cc"}, {5001, "Dd"}, {6000, "Zz"},
                      {7001, "Ee"}, {8000, "ee"}});
    EXPECT_EQ(Calls({"run B 3000 b", "run C 4001 c", "run D 5001 d", "run E 7001 e"}),
              run(firstStage.list.get(), true));

    Built secondStage({{16000, "Aa"}, {17000, "Ff"}, {19000, "Jj"}, {20001, "Kk"}, {21002, "Mm"},
                       {22000, "Zz"}, {30002, "Pp"}, {31000, "pp"}, {64000, "Uu"}});
    EXPECT_EQ(Calls({"run J 19000 j", "run K 20001 k", "run M 21002 m", "run P 30002 p",
                     "run U 64000 u"}),
              run(secondStage.list.get(), false));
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
