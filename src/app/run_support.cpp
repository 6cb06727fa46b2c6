#include "app/run_support.h"

#include <cstdio>
#include <new>

#include "app/box_text.h"
#include "app/run_journal.h"
#include "platform/described_changes.h"
#include "platform/platform.h"
#include "state/install_state.h"
#include "state/text_lines.h"

namespace {

// The files the run reads or changes, and the folder of the toolbars: the log
// is never one of them, under any name.
const std::string kRunFiles[] = {kRegistryPath,    std::string(kRegistryPath) + kScratchSuffix,
                                 kPromptsPath,     kDescriptionPath,
                                 kToolbarListPath, std::string(kToolbarListPath) + kScratchSuffix,
                                 kLockPath,        kInstallerPath,
                                 kJournalPath,     std::string(kJournalPath) + kScratchSuffix};

std::string PathOf(const PathFacts& facts) {
  return facts.folder + "/" + facts.name;
}

// Whether the log is the run file `run_file`: by its path, by where a link of
// the run's leads, and by its identity.
bool IsLogThe(const PathFacts& log, const std::string& run_file) {
  const PathFacts facts = LookAtPath(run_file);
  const bool same_file = log.kind == PathKind::kRegular &&
                         facts.target_kind == PathKind::kRegular && facts.device == log.device &&
                         facts.file == log.file;
  const std::string log_path = PathOf(log);
  return log_path == PathOf(facts) || log_path == facts.target || same_file;
}

// Whether the log is a file the run reads or changes, or lies among the
// toolbars or the packages' folders, so that no other name, link or hard link
// gets around it.
bool LogIsRunFile(const PathFacts& log) {
  for (const std::string& run_file : kRunFiles) {
    if (IsLogThe(log, run_file)) {
      return true;
    }
  }
  const std::string& package = InstallState.PackageName;
  if (IsUsablePackageFolderName(package) &&
      (IsLogThe(log, RecordPathOf(package)) ||
       IsLogThe(log, RecordPathOf(package) + kScratchSuffix))) {
    return true;
  }
  // Nothing among the toolbars, nor among the packages' files and records
  // (any package's: the first message comes before the package is known).
  for (const char* folder : {kToolbarFolder, kPackageRootFolder}) {
    const PathFacts facts = LookAtPath(folder);
    if (PathInside(log.folder, PathOf(facts)) || PathInside(log.folder, facts.target)) {
      return true;
    }
  }
  return false;
}

// Appends a message to the log, unless the log is not one to write: then the
// run says so once on standard error and goes on as it would without a log.
void AppendToRunLog(const std::string& entry) {
  const bool written =
      !LogIsRunFile(LookAtPath(InstallState.LogPath)) && AppendToLog(InstallState.LogPath, entry);
  if (!written && InstallState.LogFailed == 0) {
    InstallState.LogFailed = 1;
    std::fprintf(stderr, "FenroInstaller: cannot write the log %s\n", InstallState.LogPath.c_str());
  }
}

}  // namespace

namespace {

// Whether the device name `name` is NUL's, which takes what is written to it
// and keeps nothing.
bool IsNullDevice(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  stem.resize(stem.find_last_not_of(' ') + 1);
  return SameNameIgnoringCase(stem, "NUL");
}

}  // namespace

std::string OutputFileOf(std::string path, bool& refused) {
  // Windows trims blanks and dots at the end of a file name: the file is the
  // one the name so trimmed gives, on every platform (a name of dots and
  // blanks alone stays as it is).
  const std::size_t name_start = path.find_last_of("\\/") + 1;  // 0 without a folder
  const std::size_t kept = path.find_last_not_of(". ");
  if (kept != std::string::npos && kept >= name_start) {
    path.resize(kept + 1);
  }
  // A device name followed by a colon ("NUL:", "COM1:") is the device too.
  std::string name = path.substr(name_start);
  if (name.size() > 1 && name.back() == ':' &&
      IsWindowsDeviceName(name.substr(0, name.size() - 1))) {
    name.pop_back();
  }
  refused = false;
  if (!IsWindowsDeviceName(name)) {
    return path;
  }
  // Written through its name, a device would be a file no tool can remove.
  refused = !IsNullDevice(name);
  return "";
}

void ChooseLog(std::string path) {
  bool refused = false;
  InstallState.LogPath = OutputFileOf(path, refused);
  if (refused) {
    InstallState.LogFailed = 1;
    std::fprintf(stderr, "FenroInstaller: cannot write the log %s: a device name\n", path.c_str());
  }
}

bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string* why) {
  if (LogIsRunFile(LookAtPath(path))) {
    *why = path + ": refused: a file of the run";
    return false;
  }
  return AppendToLog(path, bytes, why, true);
}

void Tell(std::string_view text, std::string_view caption, std::string_view reasons) {
  if (!reasons.empty() && reasons.back() == '\n') {
    reasons.remove_suffix(1);
  }
  if (!InstallState.LogPath.empty()) {
    std::string entry;
    AppendLine(entry, std::string("[").append(caption).append("]"));
    AppendLine(entry, text);
    if (!reasons.empty()) {
      AppendLine(entry, reasons);
    }
    AppendToRunLog(entry);
  }
  AnyLine(reasons, [](std::string_view line) {
    if (!line.empty()) {
      std::fprintf(stderr, "FenroInstaller: %.*s\n", static_cast<int>(line.size()), line.data());
    }
    return false;
  });
  if (InstallState.QuietRun == 0) {
    ShowBox(text, caption);
  }
}

void ShowBox(std::string_view text, std::string_view caption) {
  const std::string box = BoxText(text, InstallState.LogPath, LayoutOfBoxes());
  if (box != text) {
    // What the box leaves out is on standard output, whole.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  ShowMessage(box, std::string(caption));
}

void TellFailure(std::string_view text, std::string_view caption, std::string_view reasons) {
  if (InstallState.QuietRun == 1) {
    std::string line(text);
    for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at)) {
      line.replace(at, 1, "; ");
    }
    std::fprintf(stderr, "FenroInstaller: %s\n", line.c_str());
  }
  Tell(text, caption, reasons);
  // The run's error message, for its report (`text` may be MessageText itself).
  InstallState.MessageText = std::string(text);
}

void Report(std::string_view text, std::string_view caption) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (!InstallState.LogPath.empty()) {
    std::string entry;
    AppendLine(entry, std::string("[").append(caption).append("]"));
    AppendLine(entry, text);
    AppendToRunLog(entry);
  }
}

void Note(const std::string& line) {
  std::fprintf(stderr, "FenroInstaller: %s\n", line.c_str());
  if (!InstallState.LogPath.empty()) {
    std::string entry;
    AppendLine(entry, "[Note]");
    AppendLine(entry, line);
    AppendToRunLog(entry);
  }
}

namespace {

// The lock of the host folder, let go of when it goes out of scope, whatever
// the way.
struct HeldLock {
  HostLock lock;
  HeldLock() = default;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { UnlockHostFolder(lock); }
};

}  // namespace

namespace {

// The folder of the lock file, made when missing (an uninstall needs no input
// there) and removed again, when empty, once the lock is let go of. A preview
// takes the lock too: the folder and the lock are made for real, and leave
// nothing behind.
bool MakeLockFolder() {
  const RealChanges real;
  return CreateFolder(kLockFolder) == CreateResult::kCreated;
}

struct LockFolder {
  const bool made = MakeLockFolder();
  LockFolder() = default;
  LockFolder(const LockFolder&) = delete;
  LockFolder& operator=(const LockFolder&) = delete;
  ~LockFolder() {
    if (made) {
      const RealChanges real;
      (void)RemoveEmptyFolder(kLockFolder);  // made for the lock; what stays is no harm
    }
  }
};

}  // namespace

namespace {

// Does `work`; false with `out_of_memory_text` as the message when memory ran
// out part way (`ran_out` set then).
bool DoWork(const std::function<bool()>& work, const char* out_of_memory_text,
            bool* ran_out = nullptr) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    InstallState.MessageText = out_of_memory_text;
    if (ran_out != nullptr) {
      *ran_out = true;
    }
  }
  return false;
}

}  // namespace

bool DoLocked(const std::function<bool()>& work, const char* out_of_memory_text,
              const char* failed_tail) {
  const LockFolder folder;
  HeldLock held;
  std::string why;
  const LockResult locked = LockHostFolder(kLockPath, kLockWaitSeconds, held.lock, &why);
  if (locked != LockResult::kLocked) {
    AddFailureReason(why);
    InstallState.HostBusy = locked == LockResult::kBusy ? 1 : 0;
    InstallState.MessageText =
        locked == LockResult::kBusy ? kBusyText : StopWritingFile(kLockPath, why);
    return false;
  }
  if (!FinishJournal()) {
    return false;
  }
  if (ChangesDescribedOnly() || !RunsArePlanned()) {
    return DoWork(work, out_of_memory_text);
  }
  // The run works out its plan, then carries it out whole.
  PlanChanges();
  bool ran_out = false;
  bool done = DoWork(work, out_of_memory_text, &ran_out);
  RunPlan plan = StopDescribingWithPlan();
  if (ran_out) {
    DropPlan(plan);  // worked out in part: nothing of it is made
    plan.clear();
  }
  const std::string failed_before = FailedFilesText();
  const bool carried_out = CarryOutPlan(plan);
  InstallState.PlanMade = std::move(plan);  // for the report
  if (!carried_out) {
    // The files the plan could not change join those the work named.
    const std::string& text = InstallState.MessageText;
    const std::string rest =
        !done && text.starts_with(failed_before) ? text.substr(failed_before.size()) : "";
    InstallState.MessageText =
        FailedFilesText() +
        (done && failed_tail != nullptr ? std::string("\n") + failed_tail : rest);
    done = false;
  }
  return done;
}

int FailureStatus() {
  return InstallState.HostBusy != 0 ? kExitBusy : kExitError;
}

bool HoldsHostFiles() {
  for (const char* path :
       {kRegistryPath, kToolbarFolder, kLockFolder, RunState::PackageRootFolder}) {
    if (LookAtPath(path).kind != PathKind::kMissing) {
      return true;
    }
  }
  return false;
}

std::string FailedFilesText() {
  std::string text;
  for (std::int32_t i = 1; i <= InstallState.FailedFileCount; ++i) {
    text.append(i > 1 ? "\n" : "").append(InstallState.FailedFiles.At(i));
  }
  return text;
}
