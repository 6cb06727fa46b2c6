// Target matching, the package scan and the append on any toolbar file.
// Fields: the four answers (one character each, 'Y' enables), the package
// name, the toolbar file. Properties: a match is the enabled code that ends
// line 1; the scan finds the package exactly when a line contains it; the
// append leaves the old bytes first and adds exactly the block, or nothing;
// text the line layer refuses is a toolbar that cannot be read.
#include "fuzz_support.h"
#include "state/install_state.h"
#include "state/text_lines.h"
#include "test_support.h"
#include "toolbar/toolbar.h"

namespace {

// Line 1 of a toolbar file as stored: up to the first LF, without a CR right before it.
// The first line as the line layer reads it: a byte-order mark before it and
// the CRs before its LF are no part of it.
std::string FirstLine(std::string bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.erase(0, 3);
  }
  std::string line = bytes.substr(0, bytes.find('\n'));
  while (line.size() < bytes.size() && !line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> fields = SplitFields(data, size, 3);
  std::string package = fields[1];
  std::erase(package, '\n');  // the package name is one line of the description
  const std::string& bytes = fields[2];
  ClearFolder();
  WriteBytes("supp/T.t", bytes);

  ResetInstallState();
  for (std::size_t p = 0; p < 4; ++p) {
    InstallState.TargetOption[p] = p < fields[0].size() && fields[0][p] == 'Y' ? "Y" : "N";
  }
  InstallState.ItemList.Append(package);
  InstallState.PackageName = package;
  InstallState.HintText = "hint";

  MatchToolbarTarget("supp\\T.t");
  if (UnreadableTextReason(bytes) != nullptr) {
    // UTF-16, or lines ended by CR alone: a toolbar that cannot be read,
    // named, matched to no target and never touched.
    FUZZ_CHECK(InstallState.MatchFound == 0 && InstallState.FailedFileCount == 1);
    FUZZ_CHECK(ReadBytes("supp/T.t") == bytes);
    return 0;
  }
  const std::string first_line = FirstLine(bytes);
  bool enabled_code = false;
  for (std::size_t p = 0; p < 4; ++p) {
    enabled_code = enabled_code || (!first_line.empty() && InstallState.TargetOption[p] == "Y" &&
                                    first_line.back() == RunState::TargetCodes[p]);
  }
  FUZZ_CHECK(InstallState.MatchFound == (enabled_code ? 1 : 0));
  FUZZ_CHECK(!enabled_code || InstallState.MatchedCode == first_line.back());

  FUZZ_CHECK(ToolbarHasPackage("supp\\T.t"));
  // A byte-order mark at the start is no part of the first line.
  const std::string lines =
      WithLineEnds(bytes.starts_with(kByteOrderMark) ? bytes.substr(kByteOrderMark.size()) : bytes);
  const bool mentioned = lines.find(package) != std::string::npos;
  FUZZ_CHECK(InstallState.PackageOnToolbar == (mentioned ? 1 : 0));

  AppendPackageButton("supp\\T.t", '2');
  const std::string block = "\r\n#ITEM 50\r\nITEM=button\r\nicon=" + package + ".bmp\r\ncommand=!" +
                            package + "\r\nhint=hint\r\n";
  FUZZ_CHECK(ReadBytes("supp/T.t") == (mentioned ? bytes : bytes + block));
  FUZZ_CHECK(InstallState.FailedFileCount == 0);
  return 0;
}
