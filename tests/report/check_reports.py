#!/usr/bin/env python3
"""The /report file of every kind of run, on every scenario's host.

  check_reports.py INSTALLER SCENARIO_TOOL SCENARIOS_FOLDER SCHEMA

On each host: the install's preview, the install, the status, the removal's
preview, the removal and the status again, each with /report. Every report
must pass the schema; its exit status is the run's; a preview's report lists
the changes its text lists and the run then makes (the files the run changed
are those the report names); a status's verdict is its exit status's. Then a
run that finds the host folder held (busy), one that refuses and one that
fails, and a name that is no UTF-8 (escaped, never dropped). Prints one line
per fault; exits 1 when there was any.
"""
import fcntl
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

import jsonschema

INSTALLER, SCENARIO_TOOL, SCENARIOS, SCHEMA = map(os.path.abspath, sys.argv[1:5])
VALIDATOR = jsonschema.Draft202012Validator(json.loads(pathlib.Path(SCHEMA).read_text()))
VERDICTS = {0: "installed", 1: "not installed", 2: "partly installed"}
# The run's own passing files: the lock and scratch files come and go.
PASSING = re.compile(r"^temp/Fenro_Installer\.lock$|\.fenro-scratch$")
faults = []


def fault(where, text):
    faults.append(f"{where}: {text}")


def read_tree(root):
    tree = {}
    for path in sorted(pathlib.Path(root).rglob("*")):
        name = str(path.relative_to(root))
        if path.is_symlink():
            tree[name] = "<link to %s>" % os.readlink(path)
        elif path.is_dir():
            tree[name] = "<folder>"
        else:
            tree[name] = path.read_bytes()
    return tree


def run(host, *switches):
    """Runs the installer in `host`; its exit status (as the system gives it),
    standard output and report."""
    report_file = pathlib.Path(host).parent / "report.json"
    report_file.unlink(missing_ok=True)
    done = subprocess.run([INSTALLER, "/quiet", f"/report={report_file}", *switches], cwd=host,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    report = json.loads(report_file.read_bytes()) if report_file.exists() else None
    return done.returncode, done.stdout.decode("utf-8", "surrogateescape"), report


def check(where, status, report, run_kind, preview):
    """The report passes the schema and tells the run's kind and exit status."""
    if report is None:
        fault(where, "no report written")
        return False
    for error in VALIDATOR.iter_errors(report):
        fault(where, f"schema: {error.message} at {list(error.absolute_path)}")
    if report["run"] != run_kind or report["preview"] != preview:
        fault(where, f"run {report['run']}, preview {report['preview']}")
    if report["exit"]["status"] & 0xFF != status:
        fault(where, f"report says exit {report['exit']['status']}, the run ended with {status}")
    return True


def changed_files(before, after):
    names = set(before) | set(after)
    return {name for name in names
            if before.get(name) != after.get(name) and before.get(name) != "<folder>"
            and after.get(name) != "<folder>" and not PASSING.search(name)}


def paths(report, kinds=("create", "replace", "append", "cut", "remove")):
    return {change["path"].replace("\\", "/") for change in report["changes"]
            if change["action"] in kinds}


def steps(report):
    return [(change["action"], change["path"], change["by"]) for change in report["changes"]]


def check_preview_text(where, output, report):
    """The preview's text lists the report's changes, counted and one by one."""
    count = {action: sum(1 for change in report["changes"]
                         if change["action"] == action and change["by"] != "stopped run")
             for action in ("create", "append", "cut", "replace", "remove")}
    summary = (f"Files: {count['create']} created, {count['append']} appended to, "
               f"{count['cut']} cut, {count['replace']} replaced, {count['remove']} removed.")
    if summary not in output:
        fault(where, f"the preview's text lacks '{summary}'")
    registry = report["registry"]
    lines = (f"zrCommands: {len(registry['added'])} lines added, {len(registry['replaced'])} "
             f"replaced, {len(registry['removed'])} removed, {len(registry['put_back'])} put back.")
    if lines not in output:
        fault(where, f"the preview's text lacks '{lines}'")
    for change in report["changes"]:
        if change["by"] != "stopped run" and change["path"] not in output:
            fault(where, f"the preview's text does not name {change['path']}")


def check_run_and_preview(where, host, kind, switches):
    """The preview of a run, then the run: both reports, and the files."""
    before = read_tree(host)
    status, output, preview = run(host, "/whatif", *switches)
    if check(f"{where}, {kind} preview", status, preview, kind, True):
        check_preview_text(f"{where}, {kind} preview", output, preview)
    if read_tree(host) != before:
        fault(f"{where}, {kind} preview", "changed the host")
    status, _, made = run(host, *switches)
    if not check(f"{where}, {kind}", status, made, kind, False):
        return
    changed = changed_files(before, read_tree(host))
    if made["exit"]["cause"] == "done":
        if preview and steps(preview) != steps(made):
            fault(where, f"{kind}: the preview's changes {steps(preview)} are not the run's "
                  f"{steps(made)}")
        if changed != paths(made):
            fault(where, f"{kind}: the run changed {sorted(changed)}, its report names "
                  f"{sorted(paths(made))}")
    elif made["exit"]["cause"] in ("refused", "busy") and changed:
        fault(where, f"{kind}: {made['exit']['cause']} but changed {sorted(changed)}")


def check_status(where, host):
    status, output, report = run(host, "/status")
    if not check(f"{where}, status", status, report, "status", True):
        return
    if report["exit"]["cause"] == "done":
        if report["verdict"] != VERDICTS.get(status):
            fault(where, f"status {status} with the verdict {report['verdict']}")
        first = output.splitlines()[0] if output else ""
        if first != f"{report['package']}: {report['verdict']}":
            fault(where, f"status says '{first}', its report {report['verdict']}")


def scenario_host(folder, scenario):
    host = pathlib.Path(folder) / "host"
    subprocess.run([SCENARIO_TOOL, "prepare", scenario, host], check=True)
    return host


def every_scenario():
    for scenario in sorted(pathlib.Path(SCENARIOS).iterdir()):
        with tempfile.TemporaryDirectory() as folder:
            host = scenario_host(folder, scenario)
            where = scenario.name
            check_run_and_preview(where, host, "install", [])
            check_status(where, host)
            check_run_and_preview(where, host, "removal", ["/uninstall"])
            check_status(where, host)


def causes():
    """A run refused, failed, and busy: the cause, and what the report names."""
    with tempfile.TemporaryDirectory() as folder:
        host = scenario_host(folder, pathlib.Path(SCENARIOS) / "description-missing")
        status, _, report = run(host)
        check("refused", status, report, "install", False)
        if report and report["exit"]["cause"] != "refused":
            fault("refused", f"cause {report['exit']['cause']}")
    with tempfile.TemporaryDirectory() as folder:
        host = scenario_host(folder, pathlib.Path(SCENARIOS) / "registry-read-only")
        status, _, report = run(host)
        check("failed", status, report, "install", False)
        if report and (report["exit"]["cause"] != "failed" or not report["failures"]
                       or not report["message"]):
            fault("failed", f"{report['exit']} with failures {report['failures']}")
    with tempfile.TemporaryDirectory() as folder:
        host = scenario_host(folder, pathlib.Path(SCENARIOS) / "complete-run")
        lock = host / "temp" / "Fenro_Installer.lock"
        lock.touch()
        before = read_tree(host)
        with open(lock, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            status, _, report = run(host)  # waits for the lock, then gives up
        check("busy", status, report, "install", False)
        if report and report["exit"] != {"status": 1618, "cause": "busy"}:
            fault("busy", f"exit {report['exit']}")
        if read_tree(host) != before:
            fault("busy", "changed the host")


def names_that_are_no_utf8():
    """A toolbar named with a byte that is no UTF-8: escaped, never dropped."""
    with tempfile.TemporaryDirectory() as folder:
        host = scenario_host(folder, pathlib.Path(SCENARIOS) / "complete-run")
        drawing = host / "supp" / "Drawing.t"
        name = b"Dr\xe9wing.t"
        os.rename(drawing, os.path.join(os.fsencode(host / "supp"), name))
        status, _, report = run(host, "/whatif")
        if not check("no UTF-8", status, report, "install", True):
            return
        wanted = b"supp\\" + name
        found = [change["path"].encode("utf-8", "surrogateescape") for change in report["changes"]]
        if wanted not in found:
            fault("no UTF-8", f"{wanted!r} not among {found!r}")


every_scenario()
causes()
names_that_are_no_utf8()
for line in faults:
    print(line)
print(f"{len(faults)} faults")
sys.exit(1 if faults else 0)
