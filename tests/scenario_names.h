// The names of every scenario folder under tests/scenarios, compiled in, so
// that adding or removing one rebuilds the tests (tests/CMakeLists.txt).
#ifndef FENRO_TESTS_SCENARIO_NAMES_H_
#define FENRO_TESTS_SCENARIO_NAMES_H_

#include <string>
#include <vector>

inline std::vector<std::string> ScenarioNames() {
  return {
#include "scenario_names.inc"
  };
}

#endif  // FENRO_TESTS_SCENARIO_NAMES_H_
