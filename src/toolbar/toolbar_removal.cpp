// Taking back the package's buttons and toolbars, for the uninstall.
#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"
#include "state/install_state.h"
#include "state/run_files.h"
#include "state/text_lines.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_format.h"

namespace {

// An attempt's outcome; none when the toolbar changed while it was handled.
using Attempt = std::optional<ToolbarTakeBack>;

// Reads the toolbar at `path` whole into `text`; an outcome when there is
// nothing to change: it is missing, no regular file, or cannot be read.
Attempt ReadToolbar(const std::string& path, WholeFile& text, FileStamp& stamp) {
  std::string why;
  switch (text.Read(path, &stamp, &why)) {
    case ReadResult::kRead:
      return std::nullopt;
    case ReadResult::kMissing:
      return ToolbarTakeBack::kAbsent;
    case ReadResult::kNotAFile:
      return ToolbarTakeBack::kKept;
    case ReadResult::kFailed:
      break;
  }
  AddFailedRead(path, why);
  return ToolbarTakeBack::kFailed;
}

// The attempt's outcome after the toolbar at `path` was to be changed: `done`
// when it was, none when it changed meanwhile, or failed (recorded).
Attempt Settled(FileChange change, ToolbarTakeBack done, const std::string& path,
                const std::string& why) {
  switch (change) {
    case FileChange::kDone:
      return done;
    case FileChange::kChangedSince:
      return std::nullopt;
    case FileChange::kFailed:
      break;
  }
  AddFailedWrite(path, why);
  return ToolbarTakeBack::kFailed;
}

// Removes the toolbar at `path`, provided it still has `stamp`.
Attempt RemoveIfUnchanged(const std::string& path, const FileStamp& stamp) {
  std::string why;
  const FileChange removed = ChangeOf(RemoveUnchangedFile(path, stamp, &why));
  return Settled(removed, ToolbarTakeBack::kRemoved, path, why);
}

// Whether `bytes` without the pieces `cuts` are what is left of a new toolbar
// whose last button is gone: a package made it, and nothing else is in it.
bool LeavesEmptyNewToolbar(std::string_view bytes,
                           const std::vector<std::pair<std::size_t, std::size_t>>& cuts) {
  const std::size_t most_header = 1024;  // a target line, a separator, a menu line and two more
  std::size_t left = bytes.size();
  for (const auto& cut : cuts) {
    left -= cut.second;
  }
  if (left > most_header) {
    return false;
  }
  std::string rest;
  std::size_t kept_from = 0;
  for (const auto& [at, length] : cuts) {
    rest.append(bytes.substr(kept_from, at - kept_from));
    kept_from = at + length;
  }
  rest.append(bytes.substr(kept_from));
  return IsNewToolbarWithoutButton(rest);
}

// Puts `bytes` without the pieces `cuts` (start, length; in order) in place of
// the toolbar at `path`, provided it still has `stamp` (a piece that ends the
// file is cut off in place, the rest replaced whole); a toolbar the package
// made (`made_by_package`) that is left without a button is removed instead.
// A toolbar of anyone else stays, whatever is left of it.
Attempt CutOut(const std::string& path, std::string_view bytes,
               const std::vector<std::pair<std::size_t, std::size_t>>& cuts, const FileStamp& stamp,
               bool made_by_package) {
  if (made_by_package && LeavesEmptyNewToolbar(bytes, cuts)) {
    return RemoveIfUnchanged(path, stamp);
  }
  std::string why;
  if (cuts.size() == 1 && cuts[0].first + cuts[0].second == bytes.size()) {
    // The block ends the file, as an append leaves it: cutting the end off is
    // the whole change, and the bytes before it are never written.
    return Settled(CutFileTail(path, cuts[0].first, stamp, &why), ToolbarTakeBack::kCut, path, why);
  }
  FileReplacement replacement(path, LinkHandling::kKeepLink, bytes);
  std::size_t kept_from = 0;
  for (const auto& [at, length] : cuts) {
    replacement.Write(bytes.substr(kept_from, at - kept_from));
    kept_from = at + length;
  }
  replacement.Write(bytes.substr(kept_from));
  const ReplaceResult committed = replacement.Commit(&stamp, &why);
  return Settled(ChangeOf(committed), ToolbarTakeBack::kCut, path, why);
}

Attempt TryTakeBack(const RecordedToolbar& recorded, bool made_by_package) {
  WholeFile text;
  FileStamp stamp;
  if (const Attempt nothing_to_change = ReadToolbar(recorded.path, text, stamp)) {
    return nothing_to_change;
  }
  const std::string_view bytes = text.bytes();
  if (recorded.created && bytes == recorded.bytes) {
    return RemoveIfUnchanged(recorded.path, stamp);
  }
  const std::string_view block =
      recorded.created ? ButtonOfNewToolbar(recorded.bytes) : std::string_view(recorded.bytes);
  const std::size_t at = block.empty() ? std::string_view::npos : bytes.rfind(block);
  if (at == std::string_view::npos) {
    // Changed since only when a button of the package is still there, in
    // another form: else the button is gone already (a removal stopped part
    // way, or the user's).
    return HoldsButtonOf(bytes, ButtonPackageOf(block)) ? ToolbarTakeBack::kKept
                                                        : ToolbarTakeBack::kAbsent;
  }
  const Attempt cut = CutOut(recorded.path, bytes, {{at, block.size()}}, stamp,
                             recorded.created || made_by_package);
  const bool others_added = recorded.created || at + block.size() != bytes.size();
  return cut == ToolbarTakeBack::kCut && others_added ? ToolbarTakeBack::kCutAround : cut;
}

// A path with its ASCII letters in one case: equal for names Windows takes
// for the same.
std::string FoldedCase(const std::string& path) {
  return UpperAscii(path);
}

// Removes the toolbar at `path` when it is a new toolbar of the package and
// `whole_toolbars` allows (there is no record to say which the package made),
// or cuts every block appended for the package out of it (how many goes to
// `buttons_cut`).
Attempt TryRemoveRecognised(const std::string& path, const std::string& package,
                            WholeToolbars whole_toolbars, std::int32_t& buttons_cut) {
  WholeFile text;
  FileStamp stamp;
  if (const Attempt nothing_to_change = ReadToolbar(path, text, stamp)) {
    return nothing_to_change;
  }
  const std::string_view bytes = text.bytes();
  if (whole_toolbars == WholeToolbars::kRemoved && IsNewToolbarFor(bytes, package)) {
    return RemoveIfUnchanged(path, stamp);
  }
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  std::size_t length = 0;
  for (std::size_t at = FindAppendedBlock(bytes, package, 0, length); at != std::string_view::npos;
       at = FindAppendedBlock(bytes, package, at + length, length)) {
    cuts.emplace_back(at, length);
  }
  if (cuts.empty()) {
    return ToolbarTakeBack::kKept;
  }
  const Attempt cut = CutOut(path, bytes, cuts, stamp, false);
  if (cut == ToolbarTakeBack::kCut) {
    buttons_cut = static_cast<std::int32_t>(cuts.size());
  }
  return cut;
}

// Whether the toolbar at `path` may hold something of the package to take
// back. Read without its stamp, which most toolbars, holding nothing of the
// package, never need (on Windows asking for it costs more than the read);
// one that cannot be read so is handed on, for the full attempt to name.
bool MayHoldPackage(const std::string& path, const std::string& package) {
  WholeFile text;
  if (text.Read(path) != ReadResult::kRead) {
    return true;
  }
  // Both forms hold the package's name as it is: a toolbar without it, as most
  // are, is told by one search.
  const std::string_view bytes = text.bytes();
  std::size_t length = 0;
  return bytes.find(package) != std::string_view::npos &&
         (IsNewToolbarFor(bytes, package) ||
          FindAppendedBlock(bytes, package, 0, length) != std::string_view::npos);
}

template <class Try>
ToolbarTakeBack Retrying(const std::string& path, Try attempt) {
  for (int i = 0; i < kAttemptsWhileChanged; ++i) {
    if (const Attempt done = attempt()) {
      return *done;
    }
  }
  AddFailedWrite(path, "changed by another program each time it was read");
  return ToolbarTakeBack::kFailed;
}

}  // namespace

ToolbarTakeBack TakeBackToolbar(const RecordedToolbar& recorded, bool made_by_package) {
  return Retrying(recorded.path,
                  [&recorded, made_by_package] { return TryTakeBack(recorded, made_by_package); });
}

RecognisedRemoval RemoveRecognisedToolbars(const std::string& package,
                                           const std::vector<RecordedToolbar>& recorded,
                                           WholeToolbars whole_toolbars) {
  RecognisedRemoval removal;
  // A supp that is no folder holds no toolbar, on every platform.
  if (LookAtPath(kToolbarFolder).target_kind != PathKind::kFolder) {
    return removal;
  }
  std::vector<FolderEntry> entries;
  if (!ListFolder(kToolbarFolder, entries)) {
    AddFailedRead(kToolbarFolder);
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  std::unordered_set<std::string> decided;  // the record's toolbars, by name as Windows sees it
  for (const RecordedToolbar& toolbar : recorded) {
    decided.insert(FoldedCase(toolbar.path));
  }
  for (const FolderEntry& entry : entries) {
    const std::string path = "supp\\" + entry.name;
    if (entry.is_folder || !HasToolbarExtension(entry.name)) {
      continue;
    }
    if (!entry.named) {
      AddFailedRead(path);  // a toolbar the listing could not name cannot be read
      continue;
    }
    if (!IsBareFileName(entry.name) || decided.contains(FoldedCase(path)) ||
        !MayHoldPackage(path, package)) {
      continue;
    }
    std::int32_t buttons_cut = 0;
    const ToolbarTakeBack outcome = Retrying(
        path, [&] { return TryRemoveRecognised(path, package, whole_toolbars, buttons_cut); });
    removal.toolbars_removed += outcome == ToolbarTakeBack::kRemoved ? 1 : 0;
    removal.buttons_cut += outcome == ToolbarTakeBack::kCut ? buttons_cut : 0;
  }
  return removal;
}
