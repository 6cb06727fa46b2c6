// The guard on its own: what it answers for each kind of file and change, and
// why, also for facts only Windows gives (a link the system cannot remove by
// itself).
#include "platform/host_guard.h"

#include <gtest/gtest.h>

namespace {

// Every case lives under this host folder, so each verdict turns on whether a folder or link
// target lies inside it by whole path parts; for example /h/host2 lies outside even though it
// begins with the same characters.
const char kHost[] = "/h/host";

// Baseline facts that the guard accepts for most changes: a regular file of the given name in the
// host's supp folder, with one name on disk (link_count 1) and itself as its target, so each case
// alters only the fact it tests.
PathFacts Regular(const char* name = "t.t") {
  PathFacts facts;
  facts.host = kHost;
  facts.folder = "/h/host/supp";
  facts.name = name;
  facts.kind = PathKind::kRegular;
  facts.target_kind = PathKind::kRegular;
  facts.target = facts.folder + "/" + name;
  facts.link_count = 1;
  return facts;
}

// Sets both kind and target_kind, so a folder, device or missing name is that same kind whether
// the guard looks at the name or at what it resolves to.
PathFacts Kind(PathKind kind) {
  PathFacts facts = Regular();
  facts.kind = kind;
  facts.target_kind = kind;
  return facts;
}

// A trusted symbolic link to a regular file of one name inside the host.
PathFacts Link(const std::string& target = "/h/host/data/t.t") {
  // Built on Regular, so target_kind stays regular and link_count stays 1; only kind, target and
  // link_trusted change, and a case that varies one of those keeps the rest.
  PathFacts facts = Regular();
  facts.kind = PathKind::kLink;
  facts.target = target;
  facts.link_trusted = true;
  return facts;
}

// Takes the facts by value and applies one edit, so a table row can vary a single field inline
// while the shared helpers stay untouched.
template <class Change>
PathFacts With(PathFacts facts, Change change) {
  change(facts);
  return facts;
}

}  // namespace

// Table of rows: a label, the facts, the change asked for, then the expected verdict and reason
// text, compared exactly; kAllowed and kThroughLink rows expect an empty reason. The same facts
// get different answers per change: a file with link_count 2 may not be appended to but may have
// its name replaced, and a link with removes_link_only false is refused both removal and
// replacement of itself.
TEST(HostGuardTest, EachKindOfFileAndChangeGetsItsVerdictAndReason) {
  using enum HostChange;
  using enum GuardVerdict;
  struct Case {
    const char* what;
    PathFacts facts;
    HostChange change;
    GuardVerdict verdict;
    const char* reason;
  };
  // A name with nothing there: creating it, making it a folder, replacing it or taking it as the
  // lock are allowed, while appending to it or removing it gives "no such file".
  const PathFacts missing = Kind(PathKind::kMissing);
  const Case cases[] = {
      {"regular file replaced", Regular(), kReplaceThroughLink, kAllowed, ""},
      {"regular file appended to", Regular(), kAppend, kAllowed, ""},
      {"regular file removed", Regular(), kRemove, kAllowed, ""},
      {"regular file as the lock", Regular(), kLock, kAllowed, ""},
      {"regular file in the way of a new one", Regular(), kCreate, kTaken, "the name is taken"},
      {"regular file in the way of a folder", Regular(), kMakeFolder, kTaken, "the name is taken"},
      {"hard link appended to", With(Regular(), [](PathFacts& f) { f.link_count = 2; }), kAppend,
       kRefused, "refused: a file with other names"},
      {"hard link replaced by a new file", With(Regular(), [](PathFacts& f) { f.link_count = 2; }),
       kReplaceName, kAllowed, ""},
      {"free name created", missing, kCreate, kAllowed, ""},
      {"free name made a folder", missing, kMakeFolder, kAllowed, ""},
      {"free name replaced", missing, kReplaceName, kAllowed, ""},
      {"free name as the lock", missing, kLock, kAllowed, ""},
      {"free name appended to", missing, kAppend, kRefused, "no such file"},
      {"free name removed", missing, kRemove, kRefused, "no such file"},
      {"folder written", Kind(PathKind::kFolder), kReplaceName, kRefused,
       "refused: not a regular file"},
      {"folder removed as a folder", Kind(PathKind::kFolder), kRemoveFolder, kAllowed, ""},
      {"file removed as a folder", Regular(), kRemoveFolder, kRefused, "refused: not a folder"},
      {"device appended to", Kind(PathKind::kOther), kAppend, kRefused,
       "refused: not a regular file"},
      {"device in the way of a new file", Kind(PathKind::kOther), kCreate, kTaken,
       "the name is taken"},
      {"folder missing", With(Regular(), [](PathFacts& f) { f.folder.clear(); }), kCreate, kRefused,
       "refused: its folder does not exist"},
      {"folder outside", With(Regular(), [](PathFacts& f) { f.folder = "/h/elsewhere"; }), kCreate,
       kRefused, "refused: outside the host folder"},
      {"folder beside the host whose name begins with it",
       With(Regular(), [](PathFacts& f) { f.folder = "/h/host2"; }), kAppend, kRefused,
       "refused: outside the host folder"},
      {"no name", Regular(".."), kReplaceName, kRefused, "refused: not a file name"},
      {"link followed to replace", Link(), kReplaceThroughLink, kThroughLink, ""},
      {"link followed to append", Link(), kAppend, kThroughLink, ""},
      {"link replaced itself", Link(), kReplaceName, kAllowed, ""},
      {"link removed itself", Link(), kRemove, kAllowed, ""},
      {"link as the lock", Link(), kLock, kRefused, "refused: a link"},
      {"link in the way of a new file", Link(), kCreate, kTaken, "the name is taken"},
      {"link removed as a folder", Link(), kRemoveFolder, kRefused, "refused: not a folder"},
      {"link outside", Link("/h/elsewhere/t.t"), kReplaceThroughLink, kRefused,
       "refused: a link to a file outside the host folder"},
      {"link to a sibling whose name begins with the host's", Link("/h/host2/evil.t"), kAppend,
       kRefused, "refused: a link to a file outside the host folder"},
      {"link outside replaced itself", Link("/h/elsewhere/t.t"), kReplaceName, kRefused,
       "refused: a link to a file outside the host folder"},
      {"dangling link replaced itself",
       With(Link(), [](PathFacts& f) { f.target_kind = PathKind::kMissing; }), kReplaceName,
       kAllowed, ""},
      {"link to a device", With(Link(), [](PathFacts& f) { f.target_kind = PathKind::kOther; }),
       kAppend, kRefused, "refused: a link to no regular file"},
      {"link planted by another user", With(Link(), [](PathFacts& f) { f.link_trusted = false; }),
       kReplaceThroughLink, kRefused, "refused: a link not made by its target's owner"},
      {"link to a file with other names appended to",
       With(Link(), [](PathFacts& f) { f.link_count = 2; }), kAppend, kRefused,
       "refused: a link to a file with other names"},
      {"link to a file with other names replaced",
       With(Link(), [](PathFacts& f) { f.link_count = 2; }), kReplaceThroughLink, kThroughLink, ""},
      {"link the system cannot remove by itself, removed",
       With(Link(), [](PathFacts& f) { f.removes_link_only = false; }), kRemove, kRefused,
       "refused: a link the system cannot remove by itself"},
      {"link the system cannot remove by itself, replaced itself",
       With(Link(), [](PathFacts& f) { f.removes_link_only = false; }), kReplaceName, kRefused,
       "refused: a link the system cannot remove by itself"},
  };
  // Rows are judged one at a time with fresh facts, and each failure message carries the row's
  // label, so a broken row names itself.
  for (const Case& test : cases) {
    const GuardDecision decision = GuardHostChange(test.facts, test.change);
    EXPECT_EQ(decision.verdict, test.verdict) << test.what;
    EXPECT_EQ(decision.reason, test.reason) << test.what;
  }
}

// PathInside compares whole path parts, not leading characters: /h/host2 and /h/hos are outside
// /h/host, the folder counts as inside itself, everything lies inside /, an empty path lies inside
// nothing, and a leading part such as 1234: must match as well.
TEST(HostGuardTest, PathInsideGoesByWholeParts) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  const Case cases[] = {
      {"/h/host", "/h/host", true},
      {"/h/host/supp", "/h/host", true},
      {"/h/host2", "/h/host", false},
      {"/h/host2/evil.t", "/h/host", false},
      {"/h/hos", "/h/host", false},
      {"/h", "/h/host", false},
      {"/anything", "/", true},
      {"", "/h/host", false},
      {"1234:/host/a", "1234:/host", true},
      {"1234:/host/a", "5678:/host", false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(PathInside(test.path, test.folder), test.inside)
        << test.path << " in " << test.folder;
  }
}
