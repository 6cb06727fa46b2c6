// The run's plan: its journal's text, and how the changes a run works out
// become its steps.
#include <gtest/gtest.h>

#include <string>

#include "platform/described_changes.h"
#include "platform/run_plan.h"
#include "test_support.h"

namespace {

// The journal's bytes whole.
std::string JournalText(const RunPlan& plan) {
  std::string text;
  WriteJournalLines(plan, [&text](std::string_view line) { text.append(line); });
  return text;
}

PlannedChange Step(PlannedAction action, const std::string& path) {
  PlannedChange step;
  step.action = action;
  step.path = path;
  return step;
}

RunPlan EveryKindOfStep() {
  RunPlan plan;
  PlannedChange replace = Step(PlannedAction::kReplace, "zrCommands");
  replace.before = {1, 2, 3, -4, 5};
  replace.staged = {1, 9, 30, 6, 6};
  PlannedChange append = Step(PlannedAction::kAppend, "supp\\Drawing.t");
  append.before = {1, 3, 10, 7, 8};
  append.bytes = "\r\n#ITEM 50\r\nhint=100% sure\tand\x01odd\r\n";
  PlannedChange cut = Step(PlannedAction::kCut, "supp\\Sheets of mine.t");
  cut.before = {1, 4, 90, 1, 1};
  cut.kept = 40;
  PlannedChange create = Step(PlannedAction::kCreate, "Fenro\\GearKit\\Fenro_Installed.txt");
  create.bytes = "Fenro installation record 1\r\nend\r\n";
  PlannedChange remove = Step(PlannedAction::kRemove, "FenroAutoInstaller.exe");
  remove.before = {1, 5, 40, 2, 2};
  return {Step(PlannedAction::kMakeFolder, "Fenro"),       replace, append, cut, create, remove,
          Step(PlannedAction::kRemoveFolder, "Fenro\\Old")};
}

}  // namespace

TEST(RunPlanTest, JournalHoldsEveryStepAsItWas) {
  const RunPlan plan = EveryKindOfStep();
  const std::string text = JournalText(plan);
  RunPlan read;
  ASSERT_TRUE(ParseJournal(text, read)) << text;
  EXPECT_EQ(read, plan);
  EXPECT_TRUE(text.starts_with("Fenro run journal 1\r\nmake folder\tFenro\r\n")) << text;
  EXPECT_TRUE(ParseJournal(JournalText({}), read));
  EXPECT_TRUE(read.empty());
}

TEST(RunPlanTest, JournalNotWholeIsRefused) {
  const std::string text = JournalText(EveryKindOfStep());
  const std::string cases[] = {
      "",
      text.substr(0, text.size() - 5),                        // without its last line
      text.substr(0, text.find("\r\n") + 2) + "end\r\nmore",  // something after the end
      "Fenro run journal 2\r\nend\r\n",
      "Fenro run journal 1\r\nrename\tzrCommands\r\nend\r\n",
      "Fenro run journal 1\r\nremove\tFenroAutoInstaller.exe\t1 2 3\r\nend\r\n",  // a short stamp
      "Fenro run journal 1\r\ncut\tsupp\\A.t\t1 2 3 4 5\tforty\r\nend\r\n",
      "Fenro run journal 1\r\ncreate\tsupp\\A.t\tbad %ZZ escape\r\nend\r\n",
      "Fenro run journal 1\r\nmake folder\t\r\nend\r\n",
  };
  for (const std::string& bytes : cases) {
    RunPlan read;
    EXPECT_FALSE(ParseJournal(bytes, read)) << bytes;
  }
}

// Changes described one after another become the fewest steps that leave the
// same files: what a later change makes moot is not planned.
TEST(RunPlanTest, LaterChangesTakeThePlaceOfTheEarlierOnesTheyMakeMoot) {
  ScopedTempDir dir;
  DescribeChangesOnly();
  const FileStamp found = {1, 7, 10, 1, 1};
  DescribeMadeFolder("Fenro");
  DescribeWrittenFile("Fenro\\A.txt", "first", false);
  DescribeWrittenFile("zrCommands", "registry", true, nullptr, true, found);
  DescribeWrittenFile("Fenro\\A.txt", "second", false);  // written again: one step, where it was
  DescribeAppended("supp\\Drawing.t", "one", nullptr, found);
  DescribeAppended("supp\\Drawing.t", "two", nullptr, found);  // one append of both
  DescribeMadeFolder("Fenro\\Tmp");
  DescribeRemovedFolder("Fenro\\Tmp");  // made and removed: not made
  DescribeWrittenFile("temp\\list.tmp", "list", false);
  DescribeRemovedFile("temp\\list.tmp");  // made and removed: not made
  DescribeCutTail("supp\\Print.t", 30, 50, nullptr, found);
  DescribeCutTail("supp\\Print.t", 20, 30, nullptr, found);  // one cut, to the shorter
  const RunPlan plan = PlannedSteps();
  StopDescribing();

  ASSERT_EQ(plan.size(), 5u);
  EXPECT_EQ(plan[0].action, PlannedAction::kMakeFolder);
  EXPECT_EQ(plan[1].path, "Fenro\\A.txt");
  EXPECT_EQ(plan[1].action, PlannedAction::kCreate);
  EXPECT_EQ(plan[1].bytes, "second");
  EXPECT_EQ(plan[2].path, "zrCommands");
  EXPECT_EQ(plan[2].before, found);
  EXPECT_EQ(plan[3].bytes, "onetwo");
  EXPECT_EQ(plan[3].before, found);
  EXPECT_EQ(plan[4].kept, 20u);
  EXPECT_EQ(plan[4].before, found);
}
