/*
 * Reads and writes an install record: a header line, fact lines in a fixed order, then an "end"
 * line. ParseInstallRecord checks the header and end, then splits each line with SplitFact and
 * hands it to TakeFact. WriteInstallRecord merges a kept record with one run's record into a
 * MergedRecord of pointers into both. Compose then streams that merge as fact lines into a
 * FileReplacement. SupersededLines applies the same rule as the merge to list the kept lines a run
 * displaces.
 */
#include "state/install_record.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/platform.h"
#include "state/fact_lines.h"

namespace {

const char kHeader[] = "Fenro installation record 1";
const char kEnd[] = "end";
const char kRecordFile[] = "Fenro_Installed.txt";

// A fact is taken only with its exact field count. A second "package" line, an empty package or
// folder, or an empty toolbar path makes the parse fail. An "added" line gets no before; the third
// field of "replaced" becomes it.
bool TakeFact(const std::string& keyword, std::vector<std::string>& fields, InstallRecord& record) {
  const std::size_t count = fields.size();
  if (keyword == "package" && count == 1 && record.package.empty() && !fields[0].empty()) {
    record.package = std::move(fields[0]);
  } else if (keyword == "folder" && count == 1 && !fields[0].empty()) {
    record.folders.push_back(std::move(fields[0]));
  } else if (keyword == "registry created" && count == 0) {
    record.registry_created = true;
  } else if (keyword == "added" && count == 2) {
    record.lines.push_back({std::move(fields[0]), std::move(fields[1]), std::nullopt});
  } else if (keyword == "replaced" && count == 3) {
    record.lines.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2])});
  } else if ((keyword == "appended" || keyword == "created") && count == 2 && !fields[0].empty()) {
    record.toolbars.push_back({keyword == "created", std::move(fields[0]), std::move(fields[1])});
  } else if (keyword == "taken over" && count == 1 && !fields[0].empty()) {
    record.toolbars_taken_over.push_back(std::move(fields[0]));
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string RecordFolderOf(const std::string& package) {
  return std::string(kPackageRootFolder) + "\\" + package;
}

std::string RecordPathOf(const std::string& package) {
  return RecordFolderOf(package) + "\\" + kRecordFile;
}

bool IsUsablePackageFolderName(const std::string& package) {
  return IsKeptAsGiven(package);
}

namespace {

// A record with one run's changes added, by reference to both: its folders,
// its lines and its toolbar blocks, in the order the record file holds them.
struct MergedRecord {
  // Every pointer borrows from the records given to AsMerged or Merge, so those records must
  // outlive the MergedRecord and must not change while it is used.
  const std::string* package = nullptr;
  std::vector<const std::string*> folders;
  bool registry_created = false;
  std::vector<const RecordedLine*> lines;
  std::vector<const RecordedToolbar*> toolbars;
  // Merge never changes this, so the merged record keeps only the taken-over paths of the kept
  // record.
  const std::vector<std::string>* toolbars_taken_over = nullptr;
};

// A record as it stands, in its own order.
MergedRecord AsMerged(const InstallRecord& record) {
  MergedRecord merged;
  merged.package = &record.package;
  merged.registry_created = record.registry_created;
  for (const std::string& folder : record.folders) {
    merged.folders.push_back(&folder);
  }
  merged.lines.reserve(record.lines.size());
  for (const RecordedLine& line : record.lines) {
    merged.lines.push_back(&line);
  }
  for (const RecordedToolbar& toolbar : record.toolbars) {
    merged.toolbars.push_back(&toolbar);
  }
  merged.toolbars_taken_over = &record.toolbars_taken_over;
  return merged;
}

// Whether each line of `kept` stays beside what `run` wrote: of the recorded
// lines of a name the run wrote, the lowest `standing_below` (those still
// below the run's line) stay; every other recorded line stays.
std::vector<bool> KeptLinesThatStay(const InstallRecord& kept, const InstallRecord& run) {
  std::unordered_map<std::string_view, std::size_t> standing_below;
  for (const RecordedLine& line : run.lines) {
    // Only the first run line of a name sets its count; later lines of that name are ignored here.
    standing_below.try_emplace(line.name, line.standing_below);
  }
  std::unordered_map<std::string_view, std::size_t> from_here_down;  // of each such name
  for (const RecordedLine& line : kept.lines) {
    if (standing_below.contains(line.name)) {
      ++from_here_down[line.name];
    }
  }
  std::vector<bool> stays(kept.lines.size(), true);
  for (std::size_t i = 0; i < kept.lines.size(); ++i) {
    const auto found = standing_below.find(kept.lines[i].name);
    if (found != standing_below.end()) {
      // The post-decrement counts the lines of this name from here to the end, so only the last
      // `standing_below` of them stay. With three kept lines of "x" and a count of 1, the checks
      // are 3<=1, 2<=1 and 1<=1, so only the third stays.
      stays[i] = from_here_down[found->first]-- <= found->second;
    }
  }
  return stays;
}

// The lines of `kept` with those of `run` added, as WriteInstallRecord says.
std::vector<const RecordedLine*> MergedLines(const InstallRecord& kept, const InstallRecord& run) {
  std::unordered_map<std::string_view, std::vector<const RecordedLine*>> run_of_name;
  std::vector<std::string_view> run_names;  // in the order met
  for (const RecordedLine& line : run.lines) {
    std::vector<const RecordedLine*>& of_name = run_of_name[line.name];
    if (of_name.empty()) {
      run_names.push_back(line.name);
    }
    of_name.push_back(&line);
  }
  const std::vector<bool> stays = KeptLinesThatStay(kept, run);
  std::vector<const RecordedLine*> lines;
  lines.reserve(kept.lines.size() + run.lines.size());
  std::unordered_set<std::string_view> placed;
  for (std::size_t i = 0; i < kept.lines.size(); ++i) {
    const auto found = run_of_name.find(kept.lines[i].name);
    // The run's lines of a name go in once, as a group, just before the first kept line of that
    // name, even if that kept line is dropped. With kept a1,b1 and run b2,c1, the result is
    // a1,b2,b1,c1, with b1 present only if it stays.
    if (found != run_of_name.end() && placed.insert(found->first).second) {
      lines.insert(lines.end(), found->second.begin(), found->second.end());
    }
    if (stays[i]) {
      lines.push_back(&kept.lines[i]);
    }
  }
  // Names the kept record lacks follow at the end, in the order the run met them.
  for (const std::string_view name : run_names) {
    if (!placed.contains(name)) {
      const std::vector<const RecordedLine*>& of_name = run_of_name.at(name);
      lines.insert(lines.end(), of_name.begin(), of_name.end());
    }
  }
  return lines;
}

// `kept` with what `run` changed added, as WriteInstallRecord says.
MergedRecord Merge(const InstallRecord& kept, const InstallRecord& run) {
  MergedRecord merged = AsMerged(kept);
  // The registry counts as created if either record says so.
  merged.registry_created = kept.registry_created || run.registry_created;
  for (const std::string& folder : run.folders) {
    // Folders are deduplicated by value; kept folders come first, and new run folders follow in
    // the run's order.
    if (std::none_of(merged.folders.begin(), merged.folders.end(),
                     [&folder](const std::string* known) { return *known == folder; })) {
      merged.folders.push_back(&folder);
    }
  }
  merged.lines = MergedLines(kept, run);
  std::set<std::pair<std::string_view, std::string_view>> recorded;
  for (const RecordedToolbar& toolbar : kept.toolbars) {
    recorded.emplace(toolbar.path, toolbar.bytes);
  }
  for (const RecordedToolbar& toolbar : run.toolbars) {
    // A run toolbar whose path and bytes match one already recorded, in the kept record or earlier
    // in the run, is left out.
    if (recorded.emplace(toolbar.path, toolbar.bytes).second) {
      merged.toolbars.push_back(&toolbar);
    }
  }
  // Toolbars by path, those of one path in the order met, so that the record
  // is the same whichever order the changes were met in.
  std::stable_sort(
      merged.toolbars.begin(), merged.toolbars.end(),
      [](const RecordedToolbar* a, const RecordedToolbar* b) { return a->path < b->path; });
  return merged;
}

// Composes the record file's bytes into `out`, handing them to `flush` a piece
// at a time whenever `out` holds at least `piece` bytes, and the rest at the
// end: a record of many items never needs its whole text in memory.
template <class Flush>
void Compose(const MergedRecord& record, std::string& out, std::size_t piece, Flush flush) {
  // A flush happens only after a whole fact line, so no line is ever split between pieces. The
  // header is appended without a check, and the final flush hands over whatever remains, ending
  // with "end".
  const auto fact = [&out, piece, &flush](std::initializer_list<std::string_view> fields) {
    AppendFact(out, fields);
    if (out.size() >= piece) {
      flush(out);
      out.clear();
    }
  };
  out.append(kHeader).append(kLineEnd);
  fact({"package", *record.package});
  for (const std::string* folder : record.folders) {
    fact({"folder", *folder});
  }
  if (record.registry_created) {
    fact({"registry created"});
  }
  for (const RecordedLine* line : record.lines) {
    if (line->before) {
      fact({"replaced", line->name, line->written, *line->before});
    } else {
      fact({"added", line->name, line->written});
    }
  }
  for (const RecordedToolbar* toolbar : record.toolbars) {
    fact({toolbar->created ? "created" : "appended", toolbar->path, toolbar->bytes});
  }
  for (const std::string& path : *record.toolbars_taken_over) {
    fact({"taken over", path});
  }
  out.append(kEnd).append(kLineEnd);
  flush(out);
}

std::string Format(const MergedRecord& record) {
  std::string text;
  // With SIZE_MAX as the piece size, no fact triggers a flush, so the whole text builds up in
  // `text`. The final flush does nothing with it.
  Compose(record, text, SIZE_MAX, [](const std::string&) {});
  return text;
}

}  // namespace

std::string FormatInstallRecord(const InstallRecord& record) {
  return Format(AsMerged(record));
}

// These are the kept lines the merge would drop, copied out in the kept record's order.
std::vector<RecordedLine> SupersededLines(const InstallRecord& kept, const InstallRecord& run) {
  const std::vector<bool> stays = KeptLinesThatStay(kept, run);
  std::vector<RecordedLine> superseded;
  for (std::size_t i = 0; i < kept.lines.size(); ++i) {
    if (!stays[i]) {
      superseded.push_back(kept.lines[i]);
    }
  }
  return superseded;
}

void WriteInstallRecord(const InstallRecord& kept, const InstallRecord& run, FileReplacement& out) {
  // Pieces are 64 KiB. Reserving twice that means the buffer only grows when a single fact line is
  // itself longer than a piece.
  const std::size_t piece = std::size_t{1} << 16;
  std::string bytes;
  bytes.reserve(2 * piece);
  Compose(Merge(kept, run), bytes, piece, [&out](const std::string& some) { out.Write(some); });
}

bool ParseInstallRecord(std::string_view bytes, InstallRecord& record) {
  // The record is reset first, but a false result can leave it holding the facts taken before the
  // failing line.
  record = InstallRecord();
  const std::string_view line_end = kLineEnd;
  const std::string header = std::string(kHeader) + kLineEnd;
  const std::string end = std::string(kEnd) + kLineEnd;
  if (!bytes.starts_with(header) || !bytes.ends_with(end)) {
    return false;
  }
  // Only the text between the header and the end line is parsed.
  bytes = bytes.substr(header.size(), bytes.size() - header.size() - end.size());
  std::string keyword;
  std::vector<std::string> fields;
  while (!bytes.empty()) {
    // A last line without a line end makes the parse fail.
    const std::size_t at = bytes.find(line_end);
    if (at == std::string_view::npos || !SplitFact(bytes.substr(0, at), keyword, fields) ||
        !TakeFact(keyword, fields, record)) {
      return false;
    }
    bytes.remove_prefix(at + line_end.size());
  }
  // A well-formed record without a package line is still refused.
  return !record.package.empty();
}
