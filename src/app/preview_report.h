// The report of a run that described its changes instead of making them (the
// /whatif switch): every change it would make, one line each, and the
// failures it met, named as the real run names them.
#ifndef FENRO_APP_PREVIEW_REPORT_H_
#define FENRO_APP_PREVIEW_REPORT_H_

#include <string>
#include <vector>

// Writes the report of the run that ended with `status` to standard output and
// the log, and, unless the run is quiet, shows it in one message box. A
// removal's registry lines taken back are `taken_back`, one line each.
void ReportPreview(int status, bool quiet, const std::vector<std::string>& taken_back);

#endif  // FENRO_APP_PREVIEW_REPORT_H_
