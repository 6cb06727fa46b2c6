// Scenario fixtures: one base host folder, and for each scenario only what
// differs from it, before and after the run. Every test that runs a scenario
// (the scenario driver, the fault tests, and, through the fenro_scenario tool,
// the Windows driver) builds its host folder here.
//
// examples/host/             the base host folder (the example of scripts/example.sh)
// tests/scenarios/<name>/
//   before/    files and folders added to the base host, each put in place of
//              what the base host has at that path (a file in place of a
//              folder too); folders are merged
//   remove     optional: paths of the base host that the scenario lacks
//   read-only  optional: paths made read-only once the host is built
//   like       optional: the name of a scenario whose expectations (its own
//              like, gone and after/) this one's start from, applied to this
//              one's host; its stdout and status too, where this one has none
//   after/     every file the run creates or changes, as it must be after it
//              (beyond what like gives)
//   links      optional: "PATH -> TARGET" per line: PATH made a symbolic link
//              whose text is TARGET, in place of what is there
//   hard-links optional: "PATH -> TARGET": PATH made another name of the file
//              TARGET (a path relative to the host folder)
//   outside/   optional: files put in the folder "outside" beside the host
//              folder, for links to lead to; the run must leave them as they are
//   gone       optional: paths not there after the run (it removes them, or
//              like's expectations have them and this run does not make them)
//   stdout     the expected standard output (or like's)
//   status     the expected exit status, 255 standing for -1 (or like's)
//   windows/   optional: where the Windows program must end otherwise (a link
//              it cannot remove by itself): in place of the scenario's, its
//              own like, after/, gone, stdout and status (like may name the
//              scenario itself); its file hold lists paths another program
//              holds open without sharing while it runs ("PATH shared": shared
//              for reading and writing, not for removal), and its file
//              attributes "+h PATH" or "+s PATH", DOS attributes set before the
//              run that files still there must keep (run by the Windows driver
//              only)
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
// exist yet, with its folder "outside" beside it; its read-only list applied.
void PrepareScenarioHost(const std::filesystem::path& scenario, const std::filesystem::path& host);

enum class ScenarioProgram { kPosix, kWindows };

// Every file of the scenario's host folder as it must be after the run, in the
// form of ReadTree (test_support.h); for the Windows program, its windows/
// expectations where the scenario has them.
std::map<std::string, std::string> ExpectedHostAfter(
    const std::filesystem::path& scenario, ScenarioProgram program = ScenarioProgram::kPosix);

// The folder holding what `program` must show and end with after the run
// (stdout, status): the scenario's, or its windows/ folder.
std::filesystem::path ExpectationsOf(const std::filesystem::path& scenario,
                                     ScenarioProgram program);

// The expected file `name` ("stdout" or "status") for `program`: its own, or
// that of the scenario like names; empty when there is none.
std::string ExpectedOutput(const std::filesystem::path& scenario, ScenarioProgram program,
                           const std::string& name);

#endif  // FENRO_TESTS_SCENARIO_HOST_H_
