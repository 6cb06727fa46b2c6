// Scenario fixtures: one base host folder, and for each scenario only what
// differs from it, before and after the run. Every test that runs a scenario
// (the scenario driver, the fault tests, and, through the fenro_scenario tool,
// the Windows driver) builds its host folder here.
//
// tests/scenarios/base/      the base host folder
// tests/scenarios/<name>/
//   before/    files and folders added to the base host, each put in place of
//              what the base host has at that path (a file in place of a
//              folder too); folders are merged
//   remove     optional: paths of the base host that the scenario lacks
//   read-only  optional: paths made read-only once the host is built
//   after/     every file the run creates or changes, as it must be after it
//   gone       optional: paths the run removes
//   stdout     the expected standard output
//   status     the expected exit status (255 stands for -1)
//   wine-skip  optional: why the Windows driver passes the scenario over
// Paths in the lists are relative to the host folder, with '/', one per line.
#ifndef FENRO_TESTS_SCENARIO_HOST_H_
#define FENRO_TESTS_SCENARIO_HOST_H_

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The non-empty lines of a list file; none when the file is missing.
std::vector<std::string> ListLines(const std::filesystem::path& file);

// Builds the scenario's host folder before the run at `host`, which must not
// exist yet; its read-only list applied.
void PrepareScenarioHost(const std::filesystem::path& scenario, const std::filesystem::path& host);

// Every file of the scenario's host folder as it must be after the run, in the
// form of ReadTree (test_support.h).
std::map<std::string, std::string> ExpectedHostAfter(const std::filesystem::path& scenario);

#endif  // FENRO_TESTS_SCENARIO_HOST_H_
