// Checking a preview (/whatif) against the run it previews.
#ifndef FENRO_TESTS_PREVIEW_CHECK_H_
#define FENRO_TESTS_PREVIEW_CHECK_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Previews the run with `arguments` on the host, then runs it: the preview
// changes nothing (the host, and the folder "outside" beside it), and lists
// exactly the files and folders the run then adds, changes and removes, with
// the same exit status.
void ExpectPreviewOfTheRun(const std::filesystem::path& host,
                           const std::vector<std::string>& arguments, const std::string& label);

// With the package's installation description there, /status answers 0
// exactly when the preview of the install (/whatif) lists no change to
// zrCommands or in supp, nor a failure to change one (where the preview stops
// before the package's files, at the lock or an input, it cannot tell); and 1
// exactly when the preview of the removal lists no change at all. What
// disagrees, or none; the host must stay as it is.
std::optional<std::string> StatusDisagreesWithThePreview(const std::filesystem::path& host);
void ExpectStatusAgreesWithThePreview(const std::filesystem::path& host, const std::string& label);

#endif  // FENRO_TESTS_PREVIEW_CHECK_H_
