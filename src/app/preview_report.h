// The report of a run that described its changes instead of making them (the
// /whatif switch): every change it would make, one line each, and the
// failures it met, named as the real run names them, printed from the run's
// report (app/run_report.h).
#ifndef FENRO_APP_PREVIEW_REPORT_H_
#define FENRO_APP_PREVIEW_REPORT_H_

#include "app/run_report.h"

// Writes the preview of `report` to standard output and the log, and, unless
// the run is quiet, shows it in one message box.
void ReportPreview(const RunReport& report, bool quiet);

#endif  // FENRO_APP_PREVIEW_REPORT_H_
