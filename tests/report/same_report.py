#!/usr/bin/env python3
"""The Windows program's report beside the POSIX program's, for the Wine driver.

  same_report.py SCHEMA WINDOWS_REPORT [POSIX_REPORT]

The Windows report must pass the schema; given the POSIX program's report of
the same run on the same host, the two must agree in everything but the
system's reasons, whose words differ. Prints what differs; exits 1 then.
"""
import json
import pathlib
import sys

import jsonschema


def without_reasons(report):
    report = dict(report, reasons=[])
    report["failures"] = [dict(failure, reason=None) for failure in report["failures"]]
    return report


schema = json.loads(pathlib.Path(sys.argv[1]).read_text())
windows = json.loads(pathlib.Path(sys.argv[2]).read_bytes())
faults = [f"schema: {error.message} at {list(error.absolute_path)}"
          for error in jsonschema.Draft202012Validator(schema).iter_errors(windows)]
if len(sys.argv) > 3:
    posix = without_reasons(json.loads(pathlib.Path(sys.argv[3]).read_bytes()))
    for key, value in without_reasons(windows).items():
        if posix.get(key) != value:
            faults.append(f"{key}: Windows {value}, POSIX {posix.get(key)}")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
