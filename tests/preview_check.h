// Checking a preview (/whatif) against the run it previews.
#ifndef FENRO_TESTS_PREVIEW_CHECK_H_
#define FENRO_TESTS_PREVIEW_CHECK_H_

#include <filesystem>
#include <string>
#include <vector>

// Previews the run with `arguments` on the host, then runs it: the preview
// changes nothing (the host, and the folder "outside" beside it), and lists
// exactly the files and folders the run then adds, changes and removes, with
// the same exit status.
void ExpectPreviewOfTheRun(const std::filesystem::path& host,
                           const std::vector<std::string>& arguments, const std::string& label);

#endif  // FENRO_TESTS_PREVIEW_CHECK_H_
