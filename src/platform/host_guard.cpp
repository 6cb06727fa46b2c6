// The guard of every change to a host file, the same on every platform.
#include "platform/host_guard.h"

#include <vector>

namespace {

bool IsName(const std::string& name) {
  return !name.empty() && name != "." && name != "..";
}

GuardDecision Allow(GuardVerdict verdict = GuardVerdict::kAllowed) {
  return {verdict, ""};
}

GuardDecision Refuse(const char* reason) {
  return {GuardVerdict::kRefused, reason};
}

// Whether the change writes the file in place (so that its other names would
// change with it).
bool ChangesInPlace(HostChange change) {
  return change == HostChange::kAppend || change == HostChange::kCutTail;
}

// Why a link is not followed to write.
GuardDecision RefuseLink(const PathFacts& facts) {
  if (facts.target_kind != PathKind::kRegular) {
    return Refuse("refused: a link to no regular file");
  }
  if (!PathInside(facts.target, facts.host)) {
    return Refuse("refused: a link to a file outside the host folder");
  }
  if (!facts.link_trusted) {
    return Refuse("refused: a link not made by its target's owner");
  }
  return Refuse(facts.link_count != 1 ? "refused: a link to a file with other names"
                                      : "refused: a link");
}

GuardDecision ForLink(const PathFacts& facts, HostChange change) {
  const char* const cannot_remove = "refused: a link the system cannot remove by itself";
  switch (change) {
    case HostChange::kCreate:
    case HostChange::kMakeFolder:
      return {GuardVerdict::kTaken, "the name is taken"};
    case HostChange::kRemoveFolder:
      return Refuse("refused: not a folder");
    case HostChange::kRemove:
      return facts.removes_link_only ? Allow() : Refuse(cannot_remove);
    case HostChange::kLock:
      return RefuseLink(facts);  // never opened through: removing it would reach the target
    case HostChange::kReplaceName:
      // The link is replaced itself; one that leads out of the host is left,
      // and so is one the platform cannot remove by itself.
      if (!facts.removes_link_only) {
        return Refuse(cannot_remove);
      }
      return facts.target_kind == PathKind::kMissing || PathInside(facts.target, facts.host)
                 ? Allow()
                 : RefuseLink(facts);
    case HostChange::kReplaceThroughLink:
    case HostChange::kAppend:
    case HostChange::kCutTail:
      break;
  }
  const bool may_follow = facts.target_kind == PathKind::kRegular &&
                          PathInside(facts.target, facts.host) && facts.link_trusted &&
                          (!ChangesInPlace(change) || facts.link_count == 1);
  return may_follow ? Allow(GuardVerdict::kThroughLink) : RefuseLink(facts);
}

// The parts of a path between '/' and '\', "." dropped and ".." taking the
// part before it back; false when ".." climbs above the start.
bool NormalParts(const std::string& path, std::vector<std::string>& parts) {
  std::string part;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') {
      part += path[i];
      continue;
    }
    if (part == "..") {
      if (parts.empty()) {
        return false;
      }
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  }
  return true;
}

}  // namespace

bool PathInside(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) {
    return false;
  }
  if (path.size() == folder.size()) {
    return path == folder;
  }
  return path.compare(0, folder.size(), folder) == 0 &&
         (folder.back() == '/' || path[folder.size()] == '/');
}

GuardDecision GuardHostChange(const PathFacts& facts, HostChange change) {
  if (facts.folder.empty()) {
    return Refuse("refused: its folder does not exist");
  }
  if (!PathInside(facts.folder, facts.host)) {
    return Refuse("refused: outside the host folder");
  }
  if (!IsName(facts.name)) {
    return Refuse("refused: not a file name");
  }
  const bool makes = change == HostChange::kCreate || change == HostChange::kMakeFolder;
  if (change == HostChange::kRemoveFolder) {
    return facts.kind == PathKind::kFolder ? Allow() : Refuse("refused: not a folder");
  }
  switch (facts.kind) {
    case PathKind::kMissing:
      return ChangesInPlace(change) || change == HostChange::kRemove ? Refuse("no such file")
                                                                     : Allow();
    case PathKind::kRegular:
      if (makes) {
        return {GuardVerdict::kTaken, "the name is taken"};
      }
      // Written in place, a file with other names (a hard link) would change
      // under them too.
      return ChangesInPlace(change) && facts.link_count != 1
                 ? Refuse("refused: a file with other names")
                 : Allow();
    case PathKind::kLink:
      return ForLink(facts, change);
    case PathKind::kFolder:
    case PathKind::kOther:
      break;
  }
  return makes ? GuardDecision{GuardVerdict::kTaken, "the name is taken"}
               : Refuse("refused: not a regular file");
}

bool FailBecause(std::string* why, const std::string& reason) {
  if (why != nullptr && why->empty()) {
    *why = reason;
  }
  return false;
}

bool GivenInsideHost(const std::string& path, const PathFacts& facts) {
  std::vector<std::string> parts;
  if (path.empty() || path[0] != '/') {
    return NormalParts(path, parts);
  }
  if (!NormalParts(path, parts)) {
    return false;
  }
  std::string full;
  for (const std::string& part : parts) {
    full += "/" + part;
  }
  return PathInside(full.empty() ? "/" : full, facts.host);
}

bool MayWriteLog(const PathFacts& facts, bool given_inside_host) {
  // A file with other names would carry the log to them too, wherever they lie.
  const bool usable_kind = facts.kind == PathKind::kMissing ||
                           (facts.kind == PathKind::kRegular && facts.link_count == 1);
  if (facts.folder.empty() || !IsName(facts.name) || !usable_kind) {
    return false;
  }
  return !given_inside_host || PathInside(facts.folder, facts.host);
}
