// The install record and the forms the uninstall recognises, on any bytes.
// Properties: a record whose fields hold any bytes reads back exactly as it
// was written; a record read from any bytes writes out as one that reads back
// the same; a new toolbar and an appended block of the package are recognised
// as such wherever they stand, with any menu name and hint text.
#include "fuzz_support.h"
#include "platform/platform.h"
#include "state/install_record.h"
#include "toolbar/toolbar_format.h"

namespace {

// A record whose every field is one of the input's fields.
InstallRecord RecordOf(const std::vector<std::string>& fields) {
  InstallRecord record;
  record.package = fields[0].empty() ? "P" : fields[0];
  record.folders = {"Fenro", "Fenro\\" + fields[1]};
  record.registry_created = fields[2].size() % 2 == 1;
  record.lines = {{fields[1], fields[2], std::nullopt}, {fields[3], fields[4], fields[5]}};
  record.toolbars = {{false, fields[3].empty() ? "t" : fields[3], fields[4]},
                     {true, "supp\\x.t", fields[5]}};
  return record;
}

// One line of a toolbar file: no line end in it.
std::string OneLine(std::string text) {
  std::erase(text, '\n');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> fields = SplitFields(data, size, 6);

  const InstallRecord record = RecordOf(fields);
  InstallRecord read;
  FUZZ_CHECK(ParseInstallRecord(FormatInstallRecord(record), read));
  FUZZ_CHECK(read.package == record.package && read.folders == record.folders &&
             read.registry_created == record.registry_created && read.lines == record.lines &&
             read.toolbars == record.toolbars);

  const std::string whole(reinterpret_cast<const char*>(data), size);
  if (ParseInstallRecord(whole, read)) {
    InstallRecord again;
    FUZZ_CHECK(ParseInstallRecord(FormatInstallRecord(read), again));
    FUZZ_CHECK(FormatInstallRecord(again) == FormatInstallRecord(read));
  }

  const std::string package = OneLine(fields[0]).empty() ? "P" : OneLine(fields[0]);
  const std::string menu = OneLine(fields[1]);
  const std::string hint = OneLine(fields[2]);
  const char code = fields[3].empty() || fields[3][0] == '\n' ? '2' : fields[3][0];
  const std::string created = NewToolbarContent(menu, code, package, hint);
  FUZZ_CHECK(IsNewToolbarFor(created, package));
  FUZZ_CHECK(ButtonOfNewToolbar(created).starts_with("#ITEM 0" + std::string(kLineEnd)));
  const std::string block = AppendedBlock(package, hint);
  const std::string around = fields[4] + block + fields[5];
  std::size_t length = 0;
  const std::size_t at = FindAppendedBlock(around, package, 0, length);
  FUZZ_CHECK(at != std::string::npos && at <= fields[4].size());
  return 0;
}
