#!/usr/bin/env bash
# Checks the Windows release as built, by reading it back: the program carries
# its application manifest (the invoker's rights, Common Controls 6, DPI
# awareness, the supported Windows versions) and its version resource with the
# project's version, has no debug sections, and the release archive holds
# exactly the program and the user's guide as its README; it imports only
# libraries Windows loads from its own list.
#
#   check_release.sh WINDOWS_BUILD_FOLDER
set -uo pipefail

build=$1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
exe="$build/src/FenroInstaller.exe"
zip="$build/FenroInstaller-$version-win64.zip"
IFS=. read -r major minor patch <<<"$version"

work=$(mktemp -d "${TMPDIR:-/tmp}/fenro-release-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The resource section as stored (the manifest is plain text in it), and every
# resource decoded into resource-script form.
x86_64-w64-mingw32-objcopy -O binary --only-section=.rsrc "$exe" "$work/rsrc"
x86_64-w64-mingw32-windres -i "$exe" -O rc -o "$work/resources.rc"

failed=0
check() {
  if "${@:2}" >/dev/null; then
    echo "  ok: $1"
  else
    echo "  FAILED: $1"
    failed=$((failed + 1))
  fi
}
in_manifest() { grep -aqF "$1" "$work/rsrc"; }
in_resources() { grep -qF "$1" "$work/resources.rc"; }
no_debug_sections() { ! x86_64-w64-mingw32-objdump -h "$exe" | grep -q '\.debug'; }
# Windows loads these from its own list of known libraries, never from beside
# the program; the program loads every other library from the system folder.
imports_known_only() {
  [ "$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' |
       sort | tr '\n' ' ')" = "advapi32.dll gdi32.dll kernel32.dll msvcrt.dll user32.dll " ]
}
archive_files() { [ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "FenroInstaller.exe README.md " ]; }
archive_guide() { unzip -p "$zip" README.md | cmp -s - "$(dirname "$0")/../../docs/user-guide.md"; }

echo "Windows release $version"
check "a manifest resource (type 24, id 1)" in_resources "1 24 /* RT_MANIFEST */"
check "runs with the invoker's rights" in_manifest 'requestedExecutionLevel level="asInvoker" uiAccess="false"'
check "Common Controls 6" in_manifest 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'
check "per-monitor DPI awareness, system-wide as the fallback" in_manifest '>PerMonitorV2, System</dpiAwareness>'
check "long paths" in_manifest '>true</longPathAware>'
for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
          1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  check "supported Windows version {$os}" in_manifest "<supportedOS Id=\"{$os}\"/>"
done
check "file version $version" in_resources "FILEVERSION $major, $minor, $patch, 0"
check "product version $version" in_resources "PRODUCTVERSION $major, $minor, $patch, 0"
check "file version text $version" in_resources "VALUE \"FileVersion\", \"$version\""
check "product version text $version" in_resources "VALUE \"ProductVersion\", \"$version\""
check "product name" in_resources 'VALUE "ProductName", "FenroInstaller"'
check "no debug sections" no_debug_sections
check "imports only ADVAPI32, GDI32, KERNEL32, msvcrt and USER32" imports_known_only
check "the archive holds exactly FenroInstaller.exe and README.md" archive_files
check "the archive's README is the user's guide" archive_guide
echo "Windows release checks: $failed failed, program size $(stat -c %s "$exe") bytes"
[ "$failed" -eq 0 ]
