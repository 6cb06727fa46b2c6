/*
 * Writes a host folder for the bench: two temp files (prompts and an installation description
 * listing the package items), a registry `zrCommands` of numbered command lines, toolbar files in
 * `supp`, and a two-byte `FenroAutoInstaller.exe`. Output depends only on the shape, so every call
 * with the same shape writes the same bytes.
 */
#include "large_host.h"

#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Parent folders are made first, so files under `temp` and `supp` need no earlier setup.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void GenerateLargeHost(const fs::path& host, const HostShape& shape) {
  std::string prompts;
  for (int line = 1; line <= 14; ++line) {
    prompts += "Prompt text number " + std::to_string(line) + "\r\n";
  }
  WriteFile(host / "temp/Fenro_Installer_Prompts.tmp", prompts);

  std::string description = "[Fenro installation]\r\n";
  for (int line = 2; line <= 10; ++line) {
    description += "setting" + std::to_string(line) + "=value\r\n";
  }
  description +=
      "Y\r\nY\r\nN\r\nY\r\nRun the benchmark package\r\n\r\n\r\n\r\n[items]\r\nBenchPkg\r\n";
  // Starts at 1 because `BenchPkg` above counts as an item; with 1,000,000 entries, i=3 gives
  // cmd23757, a name the registry below holds.
  for (int i = 1; i < shape.items; ++i) {
    const long existing = (static_cast<long>(i) * 7919) % shape.entries;
    description +=
        (i % 2 == 1 ? "cmd" + std::to_string(existing) : "new" + std::to_string(i)) + "\r\n";
  }
  WriteFile(host / "temp/Fenro_Installation.tmp", description);

  // The host folder already exists here, made for the prompts file.
  std::ofstream registry(host / "zrCommands", std::ios::binary);
  std::string chunk;
  for (long i = 0; i < shape.entries; ++i) {
    chunk += "cmd" + std::to_string(i) + ",$do something with item " + std::to_string(i) + "\r\n";
    // Flushing past 1 MiB keeps memory bounded however many entries there are.
    if (chunk.size() > (1 << 20)) {
      registry << chunk;
      chunk.clear();
    }
  }
  registry << chunk;

  for (int t = 0; t < shape.toolbars; ++t) {
    // Targets cycle through 2, 3 and 4: t=4 gives target 3.
    std::string toolbar = std::string("# target=") + "234"[t % 3] + "\r\n";
    for (int k = 1; k < shape.toolbar_lines; ++k) {
      toolbar += "ITEM=button icon=tool" + std::to_string(k) + ".bmp command=!tool" +
                 std::to_string(k) + "\r\n";
    }
    if (t % 3 == 0) {
      toolbar += "command=!BenchPkg\r\n";
    }
    WriteFile(host / "supp" / ("Toolbar" + std::to_string(t) + ".t"), toolbar);
  }
  WriteFile(host / "FenroAutoInstaller.exe", "MZ");
}
