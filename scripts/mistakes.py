#!/usr/bin/env python3
"""Puts known mistakes into the program, one at a time, and checks that a test
fails for each: the promises below are held by tests, not by luck. Each
mistake is put in alone, the tests that hold its promise built and run, and
the source put back, whatever happens.

    scripts/mistakes.py [NUMBER ...]     default: every mistake

Prints one line per mistake: the tests that failed, or "NOT CAUGHT". Exits 1
when a mistake is not caught. Uses build/quick (scripts/test.sh --quick)."""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "quick")

# number, what a user would meet, file, text as it stands, the mistake,
# test program, test filter
MISTAKES = [
    (1, "zeros at a registry's start taken for UTF-16", "src/state/text_lines.cpp",
     "every_other = first[i + nul_side] == '\\0' && first[i + 1 - nul_side] != '\\0';",
     "every_other = first[i + nul_side] == '\\0';",
     "fenro_unit_tests", "TextLinesTest.*"),
    (2, "a cut made on a file changed since it was read", "src/platform/platform_posix.cpp",
     "if (StampOf(info) != expected || kept > static_cast<std::uint64_t>(info.st_size)) {",
     "if (static_cast<void>(expected), kept > static_cast<std::uint64_t>(info.st_size)) {",
     "fenro_unit_tests", "PlatformPosixTest.*"),
    (3, "the user's button between two blocks cut with them", "src/toolbar/toolbar_removal.cpp",
     "if (cuts.size() == 1 && cuts[0].first + cuts[0].second == bytes.size()) {",
     "if (cuts.back().first + cuts.back().second == bytes.size()) {",
     "fenro_run_tests", "UninstallTest.WithoutARecord*"),
    (4, "a file changed since it was read taken as unchanged", "src/platform/replacement.cpp",
     "return opened == ReadResult::kRead && now == expected;",
     "return static_cast<void>(now == expected), opened == ReadResult::kRead;",
     "fenro_unit_tests", "PlatformPosixTest.*"),
    (5, "an unreadable toolbar said to be missing", "src/app/status_run.cpp",
     "    if (read == ReadResult::kFailed) {\n      AddFailedRead(path, why);",
     "    if (false) {\n      AddFailedRead(path, why);",
     "fenro_run_tests", "DeploymentTest.Status*"),
    (6, "removed folders counted as removed files", "src/app/preview_report.cpp",
     'std::to_string(CountStarting(files, "remove ") - CountStarting(files, "remove folder ")) +',
     'std::to_string(CountStarting(files, "remove ")) +',
     "fenro_run_tests", "UninstallTest.Preview*:DeploymentTest.Preview*"),
    (7, "a box's last line wider than the box", "src/app/box_text.cpp",
     'box.append("\\n").append(Shortened(std::string(kLeftOut)',
     'box.append("\\n").append((std::string(kLeftOut)',
     "fenro_unit_tests", "BoxTextTest.*"),
    (8, "the status judged by another package's description", "src/app/status_run.cpp",
     "SameFileName(described.front(), package) && ", "",
     "fenro_run_tests", "DeploymentTest.Status*"),
]


def build(*targets):
    command = ["cmake", "--build", BUILD, "-j", str(os.cpu_count())]
    for target in targets:
        command += ["--target", target]
    return subprocess.run(command, capture_output=True, text=True)


def try_mistake(number, what, path, text, mistake, program, test_filter):
    source = os.path.join(ROOT, path)
    with open(source) as file:
        original = file.read()
    if original.count(text) != 1:
        return f"{number} {what}: the text to change is not found once in {path}"
    try:
        with open(source, "w") as file:
            file.write(original.replace(text, mistake))
        built = build(program)
        if built.returncode != 0:
            return f"{number} {what}: does not build\n{built.stdout[-1500:]}"
        run = subprocess.run([os.path.join(BUILD, "tests", program), "--gtest_filter=" + test_filter],
                             capture_output=True, text=True, cwd="/tmp")
        failed = sorted({line.split()[3] for line in run.stdout.splitlines()
                         if line.startswith("[  FAILED  ]") and "." in line.split()[3]})
        return f"{number} {what}: " + (", ".join(failed) if failed else "NOT CAUGHT")
    finally:
        with open(source, "w") as file:
            file.write(original)


def main():
    chosen = {int(word) for word in sys.argv[1:]}
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Debug",
                    "-DFENRO_WERROR=ON"], capture_output=True, check=True)
    caught = True
    for mistake in MISTAKES:
        if chosen and mistake[0] not in chosen:
            continue
        line = try_mistake(*mistake)
        print(line, flush=True)
        caught = caught and not any(sign in line for sign in ("NOT CAUGHT", "does not build", "not found once"))
    build()
    return 0 if caught else 1


if __name__ == "__main__":
    sys.exit(main())
