// fenro_scenario prepare SCENARIO_FOLDER HOST_FOLDER
//
// Builds a scenario's host folder before the run (scenario_host.h), for
// drivers that are not C++ programs, such as the Windows driver in tests/wine.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "scenario_host.h"

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "prepare") {
    std::fprintf(stderr, "usage: fenro_scenario prepare SCENARIO_FOLDER HOST_FOLDER\n");
    return 2;
  }
  try {
    PrepareScenarioHost(std::filesystem::absolute(argv[2]), std::filesystem::absolute(argv[3]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fenro_scenario: %s\n", error.what());
    return 1;
  }
  return 0;
}
