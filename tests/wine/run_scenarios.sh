#!/usr/bin/env bash
# Runs the Windows program under Wine on scenario folders, answering its
# message boxes as a user would, and compares each run with the POSIX build.
#
#   run_scenarios.sh WINDOWS_EXE POSIX_EXE SCENARIO_TOOL HOLD_TOOL SCENARIOS_DIR NAME...
#
# For each scenario both programs run on their own copy of its host folder,
# built by SCENARIO_TOOL (fenro_scenario prepare, as the C++ tests build it). The POSIX
# run's standard output names the message boxes to expect, in order: for each,
# this waits for a window of exactly that caption, clicks it and presses Enter.
# The test fails when a box does not come, the program does not end, its exit
# status differs, the host folders differ in any byte (links compared as links),
# or a file in the folder outside beside the host changed. A scenario with a
# windows/ folder states where the Windows program ends otherwise (a link it
# cannot remove by itself): its run is compared with those expectations
# (fenro_scenario expect ... windows) instead of the POSIX run; the files its
# windows/hold lists are held open without sharing by HOLD_TOOL
# (fenro_hold_file.exe) while the Windows program runs, as a host application
# may hold them (a path followed by "shared" held open for reading and
# writing by others, but not for removal); its file attributes lists "SWITCH PATH" per line, DOS
# attributes set before the Windows program runs (+h hidden, +s system), which
# the files that are still there must have after it. Each scenario is then
# run a second time unattended (run_quiet), and that run's host uninstalled
# again (uninstall_after). With FENRO_PLANTED_LIBRARY naming a library that
# leaves the file planted-library-loaded where it is loaded
# (fenro_planted_library, uxtheme.dll), the first scenario is also run with the
# program and that library, as uxtheme.dll, in its host folder (Wine told to
# prefer it to its own), attended and quiet: neither run may load it
# (planted_library). Two packages sharing an item are installed and removed
# in both orders by both programs (two_packages), a three-package history has
# each run killed at moments of its work and run again (killed_and_run_again),
# links to host files are
# planted under the run's own names (links_to_host_files), files are saved as
# other kinds of text (text_of_another_kind), the host lies at the root of a
# drive (drive_root), the lock file is held for the whole wait (folder_busy:
# the busy status and its report), the lock file, the log and the report are
# named by links that lead nowhere (names_leading_nowhere), so are the
# registry, the record and a new toolbar (links_leading_nowhere), the host's
# path is too long for a current folder (host_path_too_long), toolbars
# have names Windows does not allow (names_windows_does_not_allow), and logs
# named after devices are tried (log_devices). Each preview's report passes
# its schema and, where the scenario has no windows/ expectations, is the
# POSIX program's. FENRO_WINE_CHECKS picks which of these checks run (see
# windows_checks below). Needs an X display (run it under xvfb-run); every
# wait is bounded.
set -uo pipefail

windows_exe=$(realpath "$1")
posix_exe=$(realpath "$2")
scenario_tool=$(realpath "$3")
hold_tool=$(realpath "$4")
scenarios=$(realpath "$5")
source_dir=$(realpath "$(dirname "$0")/../..")
shift 5

box_wait=90      # seconds for one message box to appear
end_wait=60      # seconds for the program to end after the last box

work=$(mktemp -d "${TMPDIR:-/tmp}/fenro-wine-XXXXXX")
# Every host folder lies deep, below a folder named with characters outside
# the ANSI code page (as a versioned application folder under a user's profile
# may): its full path, as Windows sees it, is 248 characters long (a current
# folder may not be longer than 258), so toolbar paths go past 260. The logs
# and the helper's marks, whose paths go through the single-byte command line,
# stay in $work/logs.
deep="$work/Programme-工具"
logs="$work/logs"
mkdir -p "$logs"
planted=${FENRO_PLANTED_LIBRARY:+$(realpath "$FENRO_PLANTED_LIBRARY")}
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=${planted:+;uxtheme=n,b}"
cleanup() {
  wineserver -k 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "Preparing a Wine prefix in $work/prefix"
timeout 300 wineboot -i >/dev/null 2>&1 || { echo "FAIL: wineboot did not finish"; exit 1; }

# The folder for a run named $1, padded so that its host folders
# ("$folder/posix/host", "$folder/windows/host") have full paths of 248
# characters as Windows sees them ("Z:" and the Unix path).
case_folder() {
  local tail="/$1/windows/host"
  local room=$((248 - 2 - ${#deep} - 1 - ${#tail}))
  local pad
  pad=$(printf 'Versioned Application Folder 1.4.2 - User Data - %.0s' 1 2 3 4 5)
  pad=${pad:0:room-1}
  # Windows drops blanks and dots at the end of a folder name: none there.
  echo "$deep/${pad}_/$1"
}

# Builds a scenario's host folder at $2, its read-only list applied, and the
# folder "outside" beside it.
prepare_host() {
  "$scenario_tool" prepare "$1" "$2"
}

# Whether the host folders $1 and $2 hold the same files, links as links, and
# the folder outside beside $2 is as the scenario $3 has it.
same_hosts() {
  local ok=0
  diff -r --no-dereference "$1" "$2" || { echo "  the host folders differ"; ok=1; }
  if [ -d "$3/outside" ]; then
    diff -r --no-dereference "$3/outside" "$(dirname "$2")/outside" ||
      { echo "  a file outside the host changed"; ok=1; }
  fi
  return $ok
}

# Holds open, in the Windows host folder $2, the files the scenario $1 lists in
# windows/hold, each until the file $3.release appears; returns once all are
# held.
start_holds() {
  local dir=$1 host=$2 marks=$3 n=0 path
  [ -f "$dir/windows/hold" ] || return 0
  while read -r path share; do
    [ -n "$path" ] || continue
    n=$((n + 1))
    (cd "$host" && exec wine "$hold_tool" "${path//\//\\}" "Z:${marks//\//\\}.$n" \
       "Z:${marks//\//\\}.release" $share >/dev/null 2>&1) &
    local deadline=$((SECONDS + box_wait))
    until [ -e "$marks.$n" ]; do
      [ $SECONDS -ge $deadline ] && { echo "  could not hold $path"; return 1; }
      sleep 0.2
    done
  done <"$dir/windows/hold"
}

# The DOS attribute bit of an attrib switch (+h hidden, +s system), as Wine
# keeps it in a file's extended attribute user.DOSATTRIB.
attribute_bit() {
  case "$1" in
    +h) echo 2 ;;
    +s) echo 4 ;;
    *) echo 0 ;;
  esac
}

# The DOS attributes Wine keeps for the file $1.
attributes_of() {
  local value
  value=$(getfattr --only-values -n user.DOSATTRIB "$1" 2>/dev/null) || value=0
  echo $((value))
}

# Sets the attributes that the scenario $1 lists in windows/attributes on the
# files of the Windows host folder $2, as Wine's attrib does (which cannot
# reach files that deep).
set_attributes() {
  local switch path
  [ -f "$1/windows/attributes" ] || return 0
  while read -r switch path; do
    [ -n "$path" ] || continue
    setfattr -n user.DOSATTRIB \
      -v "\"$(printf '0x%x' $(($(attributes_of "$2/$path") | $(attribute_bit "$switch"))))\"" "$2/$path"
  done <"$1/windows/attributes"
}

# Whether the files of the host folder $2 that the scenario $1 lists in
# windows/attributes, where they are still there, have those attributes.
have_attributes() {
  local switch path ok=0 bit
  [ -f "$1/windows/attributes" ] || return 0
  while read -r switch path; do
    [ -e "$2/$path" ] || continue
    bit=$(attribute_bit "$switch")
    if [ $(($(attributes_of "$2/$path") & bit)) -eq 0 ]; then
      echo "  $path lost its attribute $switch"
      ok=1
    fi
  done <"$1/windows/attributes"
  return $ok
}

# Lets go of the files start_holds holds.
end_holds() {
  touch "$1.release"
  wait
}

# The log a run writes whose terminal output is the file $1.
log_of() {
  grep -vx 'Press Enter to continue...' "$1" | sed 's/$/\r/'
}

# Where the Windows program must end for the scenario $1 (folder $2): its
# expected host folder at $2/expected, its standard output at $2/expected.out,
# its status echoed; the POSIX run's ($3: its folder) when the scenario has no
# windows/ expectations.
windows_expectations() {
  local dir=$1 case_dir=$2 posix_dir=$3
  if [ -d "$dir/windows" ]; then
    "$scenario_tool" expect "$dir" "$case_dir/expected/host" windows
    cp "$case_dir/expected/host.stdout" "$case_dir/expected.out"
    head -n 1 "$case_dir/expected/host.status"
  else
    mkdir -p "$case_dir/expected"
    cp -a "$posix_dir/host" "$case_dir/expected/host"
    cp "$posix_dir.out" "$case_dir/expected.out"
    cat "$posix_dir.status"
  fi
}

# The captions of the messages in an installer's POSIX output, one per line.
captions_of() {
  awk 'expect_caption && /^\[.*\]$/ { print substr($0, 2, length($0) - 2) }
       { expect_caption = ($0 == "Press Enter to continue...") } BEGIN { expect_caption = 1 }' "$1"
}

regex_quote() { printf '%s' "$1" | sed 's/[][\.*^$+?(){}|/]/\\&/g'; }

# Waits for the box captioned $1, then clicks it and presses Enter until it is gone.
answer_box() {
  local pattern="^$(regex_quote "$1")\$" window="" deadline=$((SECONDS + box_wait))
  while [ -z "$window" ]; do
    window=$(xdotool search --name "$pattern" 2>/dev/null | head -n 1)
    if [ -z "$window" ]; then
      [ $SECONDS -ge $deadline ] && { echo "  no box captioned '$1' within ${box_wait}s"; return 1; }
      sleep 0.2
    fi
  done
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove --window "$window" 5 5 click 1 2>/dev/null
    sleep 0.2
    xdotool key Return 2>/dev/null
    sleep 0.5
    xdotool search --name "$pattern" 2>/dev/null | grep -qx "$window" || return 0
  done
  echo "  the box captioned '$1' would not close"
  return 1
}

# The scenario again, unattended (/quiet and a log): the Windows program must
# end by itself within a bounded time, with no box to answer, and match a quiet
# POSIX run in exit status, host folder and log; before it, both programs
# preview the run (preview).
run_quiet() {
  local dir="$scenarios/$1" case_dir marks="$logs/$1-quiet"
  case_dir=$(case_folder "$1-quiet")
  mkdir -p "$case_dir"
  prepare_host "$dir" "$case_dir/posix/host"
  prepare_host "$dir" "$case_dir/windows/host"
  local posix_status=0 windows_status=0 ok=0
  set_attributes "$dir" "$case_dir/windows/host"
  start_holds "$dir" "$case_dir/windows/host" "$marks-hold" || ok=1
  preview "$1" "$case_dir" "$marks" || ok=1
  (cd "$case_dir/posix/host" && "$posix_exe" /quiet "/log=$marks-posix.log" \
     </dev/null >/dev/null 2>&1) || posix_status=$?
  local windows_log="Z:${marks//\//\\}-windows.log"
  (cd "$case_dir/windows/host" && timeout "$end_wait" wine "$windows_exe" /quiet \
     "/log=$windows_log" >/dev/null 2>&1) || windows_status=$?
  end_holds "$marks-hold"
  have_attributes "$dir" "$case_dir/windows/host" || ok=1
  cp "$marks-posix.log" "$case_dir/posix.out"
  echo "$posix_status" >"$case_dir/posix.status"
  local expected_status
  expected_status=$(windows_expectations "$dir" "$case_dir" "$case_dir/posix")
  if [ -d "$dir/windows" ]; then
    log_of "$case_dir/expected.out" >"$case_dir/expected.log"
  else
    cp "$marks-posix.log" "$case_dir/expected.log"
  fi
  if [ "$windows_status" = 124 ]; then
    echo "  the quiet run did not end within ${end_wait}s (a box waiting?)"
    wineserver -k 2>/dev/null
    ok=1
  elif [ "$windows_status" != "$expected_status" ]; then
    echo "  quiet exit status: Windows $windows_status, expected $expected_status"
    ok=1
  fi
  same_hosts "$case_dir/expected/host" "$case_dir/windows/host" "$dir" || ok=1
  # The reasons are the systems' own texts: compared without them.
  grep -v '^reason: ' "$marks-windows.log" >"$marks-windows.compared"
  grep -v '^reason: ' "$case_dir/expected.log" >"$case_dir/expected.compared"
  cmp "$case_dir/expected.compared" "$marks-windows.compared" || { echo "  the logs differ"; ok=1; }
  [ $ok -eq 0 ] && echo "  quiet: ok"
  uninstall_after "$1" "$case_dir" || ok=1
  return $ok
}

# The preview (/whatif, unattended) by both programs on the hosts of the
# scenario $1 (folder $2) before their quiet runs: neither host changes, the
# Windows program's report passes its schema, and the exit statuses agree,
# and so do the logs and the reports (the reasons aside) where the scenario
# has no windows/ expectations of its own.
preview() {
  local dir="$scenarios/$1" case_dir=$2 marks=$3 posix_status=0 windows_status=0 ok=0
  local windows_log="Z:${marks//\//\\}-preview-windows.log"
  local windows_report="Z:${marks//\//\\}-preview-windows.json"
  cp -a "$case_dir/windows/host" "$case_dir/windows-before-preview"
  cp -a "$case_dir/posix/host" "$case_dir/posix-before-preview"
  (cd "$case_dir/posix/host" && "$posix_exe" /quiet /whatif "/log=$marks-preview-posix.log" \
     "/report=$marks-preview-posix.json" </dev/null >/dev/null 2>&1) || posix_status=$?
  (cd "$case_dir/windows/host" && timeout "$end_wait" wine "$windows_exe" /quiet /whatif \
     "/log=$windows_log" "/report=$windows_report" >/dev/null 2>&1) || windows_status=$?
  diff -r --no-dereference "$case_dir/posix-before-preview" "$case_dir/posix/host" >/dev/null ||
    { echo "  the POSIX preview changed the host"; ok=1; }
  diff -r --no-dereference "$case_dir/windows-before-preview" "$case_dir/windows/host" ||
    { echo "  the Windows preview changed the host"; ok=1; }
  rm -rf "$case_dir/windows-before-preview" "$case_dir/posix-before-preview"
  local posix_report=()
  [ -d "$dir/windows" ] || posix_report=("$marks-preview-posix.json")
  /usr/bin/python3 "$source_dir/tests/report/same_report.py" "$source_dir/docs/report.schema.json" \
    "$marks-preview-windows.json" "${posix_report[@]}" >"$marks-report.diff" 2>&1 ||
    { echo "  the preview's reports:"; head -n 10 "$marks-report.diff"; ok=1; }
  if [ -d "$dir/windows" ]; then
    [ "$windows_status" = 124 ] && { echo "  the preview did not end"; ok=1; }
  else
    [ "$windows_status" = "$posix_status" ] ||
      { echo "  preview exit status: Windows $windows_status, POSIX $posix_status"; ok=1; }
    grep -v '^reason: ' "$marks-preview-posix.log" >"$marks-preview-posix.compared"
    grep -v '^reason: ' "$marks-preview-windows.log" >"$marks-preview-windows.compared"
    cmp "$marks-preview-posix.compared" "$marks-preview-windows.compared" ||
      { echo "  the previews differ"; diff "$marks-preview-posix.compared" \
          "$marks-preview-windows.compared" | head -n 20; ok=1; }
  fi
  [ $ok -eq 0 ] && echo "  preview: ok"
  return $ok
}

# The round trip: the Windows program uninstalls, unattended, in the host its
# install left ($2/windows/host), and must end as the POSIX program does when
# it uninstalls from where the Windows install had to end ($2/expected/host).
uninstall_after() {
  local dir="$scenarios/$1" case_dir=$2 posix_status=0 windows_status=0 ok=0
  cp -a "$case_dir/expected/host" "$case_dir/expected/uninstalled"
  (cd "$case_dir/expected/uninstalled" && "$posix_exe" /quiet /uninstall \
     </dev/null >/dev/null 2>&1) || posix_status=$?
  (cd "$case_dir/windows/host" && timeout "$end_wait" wine "$windows_exe" /quiet /uninstall \
     >/dev/null 2>&1) || windows_status=$?
  if [ "$windows_status" != "$posix_status" ]; then
    echo "  uninstall exit status: Windows $windows_status, expected $posix_status"
    ok=1
  fi
  same_hosts "$case_dir/expected/uninstalled" "$case_dir/windows/host" "$dir" || ok=1
  [ $ok -eq 0 ] && echo "  uninstall: ok"
  return $ok
}

run_scenario() {
  local name=$1 dir="$scenarios/$1" case_dir marks="$logs/$1"
  case_dir=$(case_folder "$1")
  mkdir -p "$case_dir"
  prepare_host "$dir" "$case_dir/posix/host"
  prepare_host "$dir" "$case_dir/windows/host"

  local posix_status=0
  (cd "$case_dir/posix/host" && "$posix_exe" </dev/null >"$case_dir/posix.out" 2>"$case_dir/posix.err") || posix_status=$?
  echo "$posix_status" >"$case_dir/posix.status"
  local expected_status
  expected_status=$(windows_expectations "$dir" "$case_dir" "$case_dir/posix")

  local ok=0
  set_attributes "$dir" "$case_dir/windows/host"
  start_holds "$dir" "$case_dir/windows/host" "$marks-hold" || ok=1
  (cd "$case_dir/windows/host" && exec timeout $((box_wait * 4 + end_wait)) wine "$windows_exe" \
     >/dev/null 2>&1) &
  local wine_pid=$!
  while IFS= read -r caption; do
    echo "  box: $caption"
    answer_box "$caption" || { ok=1; break; }
  done < <(captions_of "$case_dir/expected.out")

  local deadline=$((SECONDS + end_wait))
  while kill -0 "$wine_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
  if kill -0 "$wine_pid" 2>/dev/null; then
    echo "  the program did not end (an unexpected box?)"
    kill "$wine_pid" 2>/dev/null
    wineserver -k 2>/dev/null
    ok=1
  fi
  local windows_status=0
  wait "$wine_pid" || windows_status=$?
  end_holds "$marks-hold"
  have_attributes "$dir" "$case_dir/windows/host" || ok=1

  if [ "$windows_status" != "$expected_status" ]; then
    echo "  exit status: Windows $windows_status, expected $expected_status"
    ok=1
  fi
  same_hosts "$case_dir/expected/host" "$case_dir/windows/host" "$dir" || ok=1
  run_quiet "$1" || ok=1
  return $ok
}

# The scenario $1 with the program in its host folder and a library planted
# beside it under the name of one a message box loads: the attended run
# (its boxes answered) and a quiet run must leave no mark of the library.
planted_library() {
  local dir="$scenarios/$1" host="$work/planted/host" ok=0
  mkdir -p "$work/planted"
  prepare_host "$dir" "$host"
  (cd "$host" && "$posix_exe" </dev/null >"$work/planted/posix.out" 2>/dev/null)
  rm -rf "$host" && prepare_host "$dir" "$host"
  cp "$windows_exe" "$host/FenroInstaller.exe"
  cp "$planted" "$host/uxtheme.dll"
  (cd "$host" && exec timeout $((box_wait * 4 + end_wait)) wine FenroInstaller.exe \
     >/dev/null 2>&1) &
  local wine_pid=$!
  while IFS= read -r caption; do
    answer_box "$caption" || { ok=1; break; }
  done < <(captions_of "$work/planted/posix.out")
  wait "$wine_pid"
  [ -e "$host/planted-library-loaded" ] && { echo "  attended: the planted library was loaded"; ok=1; }
  rm -rf "$host" && prepare_host "$dir" "$host"
  cp "$windows_exe" "$host/FenroInstaller.exe"
  cp "$planted" "$host/uxtheme.dll"
  (cd "$host" && timeout "$end_wait" wine FenroInstaller.exe /quiet >/dev/null 2>&1)
  [ -e "$host/planted-library-loaded" ] && { echo "  quiet: the planted library was loaded"; ok=1; }
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# Logs named after devices, on the host of complete-run: /log=NUL is no log,
# /log=CON is refused; either way the run ends as without a log and leaves no
# file of that name (which the "\\?\" form of a path would make).
log_devices() {
  local host="$work/devices/host" ok=0 name status
  for name in NUL nul CON COM1 NUL: CON: COM1: 'CONOUT$' 'conin$'; do
    rm -rf "$host" && mkdir -p "$work/devices" && prepare_host "$scenarios/complete-run" "$host"
    status=0
    (cd "$host" && timeout "$end_wait" wine "$windows_exe" /quiet "/log=$name" >/dev/null 2>&1) ||
      status=$?
    [ "$status" = 0 ] || { echo "  /log=$name: exit status $status"; ok=1; }
    if ls "$host" | grep -Fqix -- "$name"; then
      echo "  /log=$name made a file of that name"
      ok=1
    fi
  done
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# Sets the items of the installation description in the host folder $1: the
# package $2 and the item GearDraw, which both packages of two_packages share.
set_package() {
  local description="$1/temp/Fenro_Installation.tmp"
  awk '{ print } /^\[items\]\r?$/ { exit }' "$description" >"$description.new"
  printf '%s\r\nGearDraw\r\n' "$2" >>"$description.new"
  mv "$description.new" "$description"
}

# One step of two_packages in the host folder $2 by the program $1 (wine for
# the Windows one): "install <package>" or "uninstall <package>", unattended;
# its exit status echoed.
package_step() {
  local runner=$1 host=$2 step=$3 package=$4 status=0
  if [ "$step" = install ]; then
    set_package "$host" "$package"
    (cd "$host" && timeout "$end_wait" $runner /quiet </dev/null >/dev/null 2>&1) || status=$?
  else
    (cd "$host" && timeout "$end_wait" $runner /quiet "/uninstall=$package" \
       </dev/null >/dev/null 2>&1) || status=$?
  fi
  echo "$status"
}

# Two packages sharing an item, installed one after the other and removed in
# both orders, on the host of complete-run: after every step the Windows
# program's host folder and exit status are the POSIX program's.
two_packages() {
  local order ok=0 step package case_dir posix_status windows_status
  for order in "Alpha Beta" "Beta Alpha"; do
    case_dir=$(case_folder "two-packages-${order// /-}")
    mkdir -p "$case_dir"
    prepare_host "$scenarios/complete-run" "$case_dir/posix/host"
    prepare_host "$scenarios/complete-run" "$case_dir/windows/host"
    set -- install Alpha install Beta uninstall ${order% *} uninstall ${order#* }
    while [ $# -gt 0 ]; do
      step=$1 package=$2
      shift 2
      posix_status=$(package_step "$posix_exe" "$case_dir/posix/host" "$step" "$package")
      windows_status=$(package_step "wine $windows_exe" "$case_dir/windows/host" "$step" "$package")
      if [ "$windows_status" != "$posix_status" ]; then
        echo "  $step $package: exit status Windows $windows_status, POSIX $posix_status"
        ok=1
      fi
      same_hosts "$case_dir/posix/host" "$case_dir/windows/host" "$scenarios/complete-run" ||
        { echo "  after $step $package (removed in the order $order)"; ok=1; }
    done
  done
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# Starts the Windows program's unattended run of "$2 $3" (as package_step) in
# the host folder $1 and kills it at the moment $4: "+FILE" the moment FILE,
# relative to the host, is there, "-FILE" the moment it is gone again. Echoes
# "killed", or the run's exit status where it ended first.
killed_step() {
  local host=$1 step=$2 package=$3 moment=$4 pid status=0 deadline
  local file="$host/${moment:1}"
  local words=(/quiet)
  if [ "$step" = install ]; then
    set_package "$host" "$package"
  else
    words+=("/uninstall=$package")
  fi
  (cd "$host" && exec wine "$windows_exe" "${words[@]}" </dev/null >/dev/null 2>&1) &
  pid=$!
  deadline=$((SECONDS + end_wait))
  while kill -0 "$pid" 2>/dev/null && [ ! -e "$file" ] && [ $SECONDS -lt $deadline ]; do
    :
  done
  if [ "${moment:0:1}" = - ]; then
    while kill -0 "$pid" 2>/dev/null && [ -e "$file" ] && [ $SECONDS -lt $deadline ]; do
      :
    done
  fi
  if kill -KILL "$pid" 2>/dev/null; then
    wait "$pid" 2>/dev/null
    wineserver -w 2>/dev/null
    echo killed
    return
  fi
  wait "$pid" || status=$?
  echo "$status"
}

# Three packages sharing an item, installed and removed in another order, on
# the host of complete-run. The Linux program runs the history whole; the
# Windows program runs it with one run killed at a moment (its staged
# registry there, its journal there, the registry put in place) and run
# again, for every run but the first and every moment: its host folder ends
# as the Linux program's, and every run after the kill ends with the Linux
# program's exit status.
killed_and_run_again() {
  local history=(install Alpha install Beta install Gamma uninstall Beta uninstall Alpha
                 uninstall Gamma)
  local count=$((${#history[@]} / 2)) ok=0 i k mark case_dir killed=0 outcome status
  local -a posix_statuses
  case_dir=$(case_folder "killed")
  mkdir -p "$case_dir"
  prepare_host "$scenarios/complete-run" "$case_dir/posix/host"
  prepare_host "$scenarios/complete-run" "$case_dir/windows/host"
  # The Windows program's host before each run, kept for the kills.
  for ((i = 0; i < count; i++)); do
    posix_statuses[i]=$(package_step "$posix_exe" "$case_dir/posix/host" \
                                     "${history[2 * i]}" "${history[2 * i + 1]}")
    cp -a "$case_dir/windows/host" "$case_dir/before-$i"
    package_step "wine $windows_exe" "$case_dir/windows/host" \
                 "${history[2 * i]}" "${history[2 * i + 1]}" >/dev/null
  done
  for ((k = 1; k < count; k++)); do
    for mark in +zrCommands.fenro-scratch +temp/Fenro_Journal.txt -zrCommands.fenro-scratch; do
      rm -rf "$case_dir/windows/host"
      cp -a "$case_dir/before-$k" "$case_dir/windows/host"
      outcome=$(killed_step "$case_dir/windows/host" "${history[2 * k]}" "${history[2 * k + 1]}" \
                            "$mark")
      [ "$outcome" = killed ] && killed=$((killed + 1))
      for ((i = k; i < count; i++)); do
        status=$(package_step "wine $windows_exe" "$case_dir/windows/host" \
                              "${history[2 * i]}" "${history[2 * i + 1]}")
        if [ "$status" != "${posix_statuses[i]}" ]; then
          echo "  ${history[*]:2*k:2} killed at $mark ($outcome): then ${history[*]:2*i:2}" \
               "exits $status, on Linux ${posix_statuses[i]}"
          ok=1
        fi
      done
      same_hosts "$case_dir/posix/host" "$case_dir/windows/host" "$scenarios/complete-run" ||
        { echo "  after ${history[*]:2*k:2} killed at $mark ($outcome) and run again"; ok=1; }
    done
  done
  echo "  runs killed: $killed of $((3 * (count - 1)))"
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# Answers every box the program with process id $1 shows, whatever its
# caption, until it ends; false when it shows nothing and does not end within
# box_wait seconds.
answer_every_box() {
  local pid=$1 window deadline=$((SECONDS + box_wait))
  while kill -0 "$pid" 2>/dev/null; do
    window=$(xdotool search --onlyvisible --name '.' 2>/dev/null | head -n 1)
    if [ -n "$window" ]; then
      xdotool mousemove --window "$window" 5 5 click 1 2>/dev/null
      sleep 0.2
      xdotool key Return 2>/dev/null
      sleep 0.3
      deadline=$((SECONDS + box_wait))
    elif [ $SECONDS -ge $deadline ]; then
      return 1
    else
      sleep 0.2
    fi
  done
}

# Links to the host's own files (the registry, a toolbar, another package's
# record), symbolic and hard, planted under the names of files the install and
# the removal make, replace or remove (the installer, the lock, the registry's
# scratch file, the toolbar list, a toolbar); the Windows program runs
# attended and quiet. Whatever it does with the name, the files the links lead
# to stay, each holding what it held or what the POSIX program's run without
# the link gives it: only the link may go.
links_to_host_files() {
  local ok=0 run case_dir host places targets place target kind mode pid relative
  places=(FenroAutoInstaller.exe temp/Fenro_Installer.lock zrCommands.fenro-scratch
          temp/Fenro_tbList.tmp supp/Linked.t)
  targets=(zrCommands supp/Drawing.t Fenro/OtherKit/Fenro_Installed.txt)
  for run in install uninstall; do
    case_dir=$(case_folder "links-$run")
    host="$case_dir/before"
    mkdir -p "$case_dir"
    prepare_host "$scenarios/complete-run" "$host"
    cp "$host/temp/Fenro_Installation.tmp" "$case_dir/description"
    set_package "$host" OtherKit
    (cd "$host" && "$posix_exe" /quiet </dev/null >/dev/null 2>&1)
    cp "$case_dir/description" "$host/temp/Fenro_Installation.tmp"
    local arguments=(/quiet)
    if [ "$run" = uninstall ]; then
      (cd "$host" && "$posix_exe" /quiet </dev/null >/dev/null 2>&1)
      arguments=(/quiet /uninstall=GearKit)
    fi
    cp -a "$host" "$case_dir/reference"
    (cd "$case_dir/reference" && "$posix_exe" "${arguments[@]}" </dev/null >/dev/null 2>&1)
    for place in "${places[@]}"; do
      for target in "${targets[@]}"; do
        for kind in "symbolic quiet" "hard quiet" "symbolic attended"; do
          rm -rf "$case_dir/run" && cp -a "$host" "$case_dir/run"
          rm -f "$case_dir/run/$place"
          if [ "${kind% *}" = hard ]; then
            ln "$case_dir/run/$target" "$case_dir/run/$place"
          else
            relative=$(realpath --relative-to="$(dirname "$case_dir/run/$place")" \
                         "$case_dir/run/$target")
            ln -s "$relative" "$case_dir/run/$place"
          fi
          mode=${kind#* }
          if [ "$mode" = quiet ]; then
            (cd "$case_dir/run" && timeout "$end_wait" wine "$windows_exe" "${arguments[@]}" \
               >/dev/null 2>&1)
            [ $? = 124 ] && { echo "  $run, $kind link $place -> $target: did not end"; ok=1; }
          else
            (cd "$case_dir/run" && exec timeout $((box_wait * 4)) wine "$windows_exe" \
               "${arguments[@]:1}" >/dev/null 2>&1) &
            pid=$!
            answer_every_box "$pid" ||
              { echo "  $run, $kind link $place -> $target: did not end"; ok=1; }
            wait "$pid"
          fi
          local kept
          for kept in "${targets[@]}"; do
            if [ ! -f "$case_dir/run/$kept" ]; then
              echo "  $run, $kind link $place -> $target: $kept is gone"
              ok=1
            elif ! cmp -s "$case_dir/run/$kept" "$host/$kept" &&
                 ! cmp -s "$case_dir/run/$kept" "$case_dir/reference/$kept"; then
              echo "  $run, $kind link $place -> $target: $kept lost its content"
              ok=1
            fi
          done
        done
      done
    done
  done
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# The file $1 saved again as the kind of text $2: utf16le-marked, utf16le,
# utf16be-marked, utf16be, cr-alone or utf8-marked.
save_as() {
  local file=$1 kind=$2
  case "$kind" in
    utf16le-marked) { printf '\377\376'; iconv -f latin1 -t UTF-16LE "$file"; } >"$file.new" ;;
    utf16le) iconv -f latin1 -t UTF-16LE "$file" >"$file.new" ;;
    utf16be-marked) { printf '\376\377'; iconv -f latin1 -t UTF-16BE "$file"; } >"$file.new" ;;
    utf16be) iconv -f latin1 -t UTF-16BE "$file" >"$file.new" ;;
    cr-alone) tr -d '\n' <"$file" >"$file.new" ;;
    utf8-marked) { printf '\357\273\277'; cat "$file"; } >"$file.new" ;;
  esac
  mv "$file.new" "$file"
}

# The registry, a toolbar, the description, the prompts and the record saved
# as UTF-16 (either byte order, with and without its mark), with lines ended
# by CR alone, and as UTF-8 with its mark: the Windows program ends as the
# POSIX program does, in exit status, host folder and log (the install; for
# the record, the removal).
text_of_another_kind() {
  local ok=0 file kind case_dir arguments posix_status windows_status marks="$logs/kinds"
  for file in zrCommands supp/Drawing.t temp/Fenro_Installation.tmp \
              temp/Fenro_Installer_Prompts.tmp Fenro/GearKit/Fenro_Installed.txt; do
    for kind in utf16le-marked utf16le utf16be-marked utf16be cr-alone utf8-marked; do
      case_dir=$(case_folder "kinds")
      rm -rf "$case_dir" && mkdir -p "$case_dir"
      prepare_host "$scenarios/complete-run" "$case_dir/posix/host"
      arguments=(/quiet)
      if [ "$file" = Fenro/GearKit/Fenro_Installed.txt ]; then
        (cd "$case_dir/posix/host" && "$posix_exe" /quiet </dev/null >/dev/null 2>&1)
        arguments=(/quiet /uninstall)
      fi
      save_as "$case_dir/posix/host/$file" "$kind"
      mkdir -p "$case_dir/windows" && cp -a "$case_dir/posix/host" "$case_dir/windows/host"
      rm -f "$marks".*
      posix_status=0 windows_status=0
      (cd "$case_dir/posix/host" && "$posix_exe" "${arguments[@]}" "/log=$marks.posix" \
         </dev/null >/dev/null 2>&1) || posix_status=$?
      (cd "$case_dir/windows/host" && timeout "$end_wait" wine "$windows_exe" "${arguments[@]}" \
         "/log=Z:${marks//\//\\}.windows" >/dev/null 2>&1) || windows_status=$?
      if [ "$windows_status" != "$posix_status" ]; then
        echo "  $file as $kind: exit status Windows $windows_status, POSIX $posix_status"
        ok=1
      fi
      same_hosts "$case_dir/posix/host" "$case_dir/windows/host" "$scenarios/complete-run" ||
        { echo "  $file as $kind"; ok=1; }
      grep -v '^reason: ' "$marks.posix" >"$marks.posix.compared"
      grep -v '^reason: ' "$marks.windows" >"$marks.windows.compared"
      cmp -s "$marks.posix.compared" "$marks.windows.compared" ||
        { echo "  $file as $kind: the logs differ"; ok=1; }
    done
  done
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# The host at the root of a drive (H: mapped to the host folder, as Windows or
# Wine maps a drive letter): the preview, the install and the removal by the
# Windows program end as the POSIX program's in its folder.
drive_root() {
  local ok=0 case_dir step drive="$WINEPREFIX/dosdevices/h:"
  case_dir=$(case_folder "drive-root")
  mkdir -p "$case_dir"
  prepare_host "$scenarios/complete-run" "$case_dir/posix/host"
  prepare_host "$scenarios/complete-run" "$case_dir/windows/host"
  rm -f "$drive" && ln -s "$case_dir/windows/host" "$drive"
  for step in "/whatif" "" "/whatif /uninstall" "/uninstall"; do
    # shellcheck disable=SC2086
    exits_alike "$case_dir" "${step:-install}" $step || ok=1
    same_hosts "$case_dir/posix/host" "$case_dir/windows/host" "$scenarios/complete-run" ||
      { echo "  after ${step:-install}"; ok=1; }
  done
  rm -f "$drive"
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# Runs the POSIX program in $1/posix/host and the Windows program in
# $1/windows/host, quietly with the switches after the second, and says so
# (as check $2) when their exit statuses differ.
exits_alike() {
  local case_dir=$1 check=$2 posix_status=0 windows_status=0
  shift 2
  (cd "$case_dir/posix/host" && timeout "$end_wait" "$posix_exe" /quiet "$@" \
     </dev/null >/dev/null 2>&1) || posix_status=$?
  (cd "$case_dir/windows/host" && timeout "$end_wait" wine "$windows_exe" /quiet "$@" \
     >/dev/null 2>&1) || windows_status=$?
  [ "$windows_status" = "$posix_status" ] ||
    { echo "  $check: exit status Windows $windows_status, POSIX $posix_status"; return 1; }
}

# Runs the Windows program quietly in the host folder $1 with the switches
# after the first three, and says so (as check $3) when its exit status is not
# $2.
windows_exit_is() {
  local host=$1 expected=$2 check=$3 status=0 errors
  shift 3
  errors=$(mktemp "$work/errors-XXXXXX")
  (cd "$host" && timeout "$end_wait" wine "$windows_exe" /quiet "$@" >/dev/null 2>"$errors") ||
    status=$?
  if [ "$status" != "$expected" ]; then
    echo "  $check: exit status $status, expected $expected; what it and Wine said:"
    tail -n 5 "$errors" | sed 's/^/    /'
    return 1
  fi
}

# Holds the file or folder $2 (a Windows path) of the host folder $1 open with
# the hold tool until the file $3.release appears; returns once it is held.
hold_one() {
  (cd "$1" && exec wine "$hold_tool" "$2" "Z:${3//\//\\}.1" "Z:${3//\//\\}.release" \
     >/dev/null 2>&1) &
  local deadline=$((SECONDS + box_wait))
  until [ -e "$3.1" ]; do
    [ $SECONDS -ge $deadline ] && { echo "  could not hold $2"; return 1; }
    sleep 0.2
  done
}

# The removal while another program holds the package's folder Fenro\GearKit
# open (as its current folder): the folder is named, the exit status is -1 and
# the rest is removed; a second removal, the folder let go of, finishes.
folder_held_during_removal() {
  local ok=0 case_dir host marks="$logs/held-folder"
  case_dir=$(case_folder "held-folder")
  host="$case_dir/windows/host"
  mkdir -p "$case_dir/windows"
  prepare_host "$scenarios/complete-run" "$host"
  (cd "$host" && "$posix_exe" /quiet </dev/null >/dev/null 2>&1)
  hold_one "$host" 'Fenro\GearKit' "$marks" || return 1
  windows_exit_is "$host" 255 held /uninstall || ok=1
  end_holds "$marks"
  [ -d "$host/Fenro/GearKit" ] || { echo "  held: Fenro\GearKit went"; ok=1; }
  [ -e "$host/Fenro/GearKit/Fenro_Installed.txt" ] && { echo "  held: the record stayed"; ok=1; }
  windows_exit_is "$host" 0 again /uninstall || ok=1
  [ -e "$host/Fenro" ] && { echo "  again: Fenro stayed"; ok=1; }
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# Another program holds the lock file open for the whole wait: the install
# ends with the busy status (1618, of which the exit status keeps one byte),
# says so in its report, and changes nothing; let go, the next run installs.
folder_busy() {
  local ok=0 case_dir host marks="$logs/busy" report
  case_dir=$(case_folder "busy")
  host="$case_dir/windows/host"
  mkdir -p "$case_dir/windows"
  prepare_host "$scenarios/complete-run" "$host"
  touch "$host/temp/Fenro_Installer.lock"
  cp -a "$host" "$case_dir/before"
  hold_one "$host" 'temp\Fenro_Installer.lock' "$marks" || return 1
  report="Z:${marks//\//\\}.json"
  windows_exit_is "$host" 82 busy "/report=$report" || ok=1
  end_holds "$marks"
  grep -q '"exit": {"status": 1618, "cause": "busy"}' "$marks.json" ||
    { echo "  the report says: $(grep '"exit"' "$marks.json")"; ok=1; }
  diff -r --no-dereference "$case_dir/before" "$host" >/dev/null ||
    { echo "  busy: the host changed"; ok=1; }
  windows_exit_is "$host" 0 "let go" || ok=1
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# While the preview's box shows, no toolbar the run looked at is kept from
# another program: the host application may take one for itself (no sharing)
# while the user reads. The preview then ends as it does alone.
toolbars_free_during_box() {
  local ok=0 case_dir host marks="$logs/free-during-box" pid window=""
  local deadline=$((SECONDS + box_wait))
  case_dir=$(case_folder "free-during-box")
  host="$case_dir/windows/host"
  mkdir -p "$case_dir/windows"
  prepare_host "$scenarios/complete-run" "$host"
  (cd "$host" && exec timeout $((box_wait * 4)) wine "$windows_exe" /whatif >/dev/null 2>&1) &
  pid=$!
  until [ -n "$window" ] || [ $SECONDS -ge $deadline ]; do
    sleep 0.2
    window=$(xdotool search --onlyvisible --name '^What if$' 2>/dev/null | head -n 1)
  done
  [ -n "$window" ] || { echo "  no preview box"; ok=1; }
  hold_one "$host" 'supp\Drawing.t' "$marks" || ok=1
  touch "$marks.release"
  answer_every_box "$pid" || ok=1
  wait "$pid" || { echo "  the preview ended with $?"; ok=1; }
  wait
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# Names that lead nowhere (links to a missing file outside the host folder):
# the lock file's name stops the run before it changes anything ("Error
# writing File temp\Fenro_Installer.lock"), and a log's or a report's name is
# never followed (the run goes on without them); nothing is made outside, and
# the Windows host ends as the POSIX one.
names_leading_nowhere() {
  local ok=0 case_dir side host status
  case_dir=$(case_folder "leading-nowhere")
  for side in windows posix; do
    host="$case_dir/$side/host"
    mkdir -p "$case_dir/$side/outside"
    prepare_host "$scenarios/complete-run" "$host"
    ln -s ../../outside/missing.lock "$host/temp/Fenro_Installer.lock"
  done
  windows_exit_is "$case_dir/windows/host" 255 "lock leading nowhere" || ok=1
  (cd "$case_dir/posix/host" && "$posix_exe" /quiet </dev/null >/dev/null 2>&1)
  for side in windows posix; do
    host="$case_dir/$side/host"
    rm "$host/temp/Fenro_Installer.lock"
    ln -s ../outside/missing.log "$host/install.log"
    ln -s ../outside/missing.json "$host/report.json"
  done
  windows_exit_is "$case_dir/windows/host" 0 "log and report leading nowhere" \
    /log=install.log /report=report.json || ok=1
  (cd "$case_dir/posix/host" && "$posix_exe" /quiet /log=install.log /report=report.json \
     </dev/null >/dev/null 2>&1)
  for side in windows posix; do
    [ -z "$(ls -A "$case_dir/$side/outside")" ] ||
      { echo "  $side: made outside: $(ls "$case_dir/$side/outside")"; ok=1; }
  done
  same_hosts "$case_dir/posix/host" "$case_dir/windows/host" "$scenarios/complete-run" || ok=1
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# A host folder whose path is longer than a current folder may be: Wine starts
# the program in its system folder instead. Every kind of run says it is given
# no host folder and ends with -1, never "not installed"; the host stays as
# it was.
host_path_too_long() {
  local ok=0 case_dir host step
  case_dir=$(case_folder "too-long")
  host="$case_dir/$(printf 'deeper%.0s' 1 2 3 4 5 6)/host"
  mkdir -p "$(dirname "$host")"
  prepare_host "$scenarios/complete-run" "$host"
  (cd "$host" && "$posix_exe" /quiet </dev/null >/dev/null 2>&1)
  cp -a "$host" "$case_dir/before"
  for step in /status /uninstall ""; do
    # shellcheck disable=SC2086
    windows_exit_is "$host" 255 "${step:-install}" $step || ok=1
  done
  diff -r --no-dereference "$case_dir/before" "$host" >/dev/null ||
    { echo "  the host changed"; ok=1; }
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# Host files named by links that lead nowhere (a share not mounted), which
# Wine hides: the registry, the package's record, the new toolbar's name. Both
# programs take each name as taken: the registry and the record are refused
# (exit -1), the new toolbar gets the next free name; the links stay, nothing
# is made outside, and the hosts end alike (the toolbar list aside).
links_leading_nowhere() {
  local ok=0 case_dir side host name link
  for name in zrCommands "Fenro/GearKit/Fenro_Installed.txt" "supp/Fenro Sheets.t"; do
    case_dir=$(case_folder "nowhere-$(basename "$name" | tr -c 'A-Za-z_\n' '-')")
    for side in windows posix; do
      host="$case_dir/$side/host"
      mkdir -p "$case_dir/$side/outside"
      prepare_host "$scenarios/complete-run" "$host"
      mkdir -p "$(dirname "$host/$name")"
      rm -f "$host/$name"
      link=$(realpath -m --relative-to="$(dirname "$host/$name")" "$case_dir/$side/outside/missing")
      ln -s "$link" "$host/$name"
    done
    exits_alike "$case_dir" "$name" || ok=1
    [ -L "$case_dir/windows/host/$name" ] || { echo "  $name: the link is gone"; ok=1; }
    [ -z "$(ls -A "$case_dir/windows/outside")" ] || { echo "  $name: made outside"; ok=1; }
    # The toolbar list aside: Wine's listing leaves out the link it hides.
    rm -f "$case_dir"/{windows,posix}/host/temp/Fenro_tbList.tmp
    same_hosts "$case_dir/posix/host" "$case_dir/windows/host" "$scenarios/complete-run" ||
      { echo "  after $name"; ok=1; }
  done
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# A host at a drive's root beside another volume of the same serial number,
# as cloned disks have (Wine reads it from ".windows-serial" at a drive's
# root): a toolbar link to that volume, at another path or at the toolbar's own
# path there, leads outside the host; the Windows program leaves the file
# there as the POSIX program leaves a link's file outside its host, and both
# hosts end alike.
cloned_volume_serial() {
  local ok=0 case_dir side host target
  local host_drive="$WINEPREFIX/dosdevices/j:" other_drive="$WINEPREFIX/dosdevices/k:"
  for target in Out.t supp/Clone.t; do
    case_dir=$(case_folder "cloned-serial-$(basename "$target" .t)")
    for side in windows posix; do
      host="$case_dir/$side/host"
      mkdir -p "$case_dir/$side/other/supp"
      prepare_host "$scenarios/complete-run" "$host"
      echo 4a4b4c4d | tee "$host/.windows-serial" >"$case_dir/$side/other/.windows-serial"
      printf '# target=2\r\nline,1\r\n' >"$case_dir/$side/other/$target"
      ln -s "$case_dir/$side/other/$target" "$host/supp/$(basename "$target")"
    done
    rm -f "$host_drive" "$other_drive"
    ln -s "$case_dir/windows/host" "$host_drive"
    ln -s "$case_dir/windows/other" "$other_drive"
    exits_alike "$case_dir" "$target" || ok=1
    rm -f "$host_drive" "$other_drive"
    diff -r "$case_dir/posix/other" "$case_dir/windows/other" >/dev/null ||
      { echo "  $target: the file on the other volume changed"; ok=1; }
    # The links point into each side's own folder: compared as the files
    # they are, the rest byte for byte.
    rm "$case_dir"/{windows,posix}/host/supp/"$(basename "$target")"
    same_hosts "$case_dir/posix/host" "$case_dir/windows/host" "$scenarios/complete-run" ||
      { echo "  after $target"; ok=1; }
  done
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# Toolbars that are a pipe or a device (a FIFO, links to /dev/zero and
# /dev/null): the install and the removal of both programs pass them by
# without waiting on them, and the hosts end alike.
toolbars_not_on_disk() {
  local ok=0 case_dir side host step
  case_dir=$(case_folder "not-on-disk")
  for side in windows posix; do
    host="$case_dir/$side/host"
    mkdir -p "$case_dir/$side"
    prepare_host "$scenarios/complete-run" "$host"
    mkfifo "$host/supp/Pipe.t"
    ln -s /dev/zero "$host/supp/Zero.t"
    ln -s /dev/null "$host/supp/Null.t"
  done
  for step in "" /uninstall; do
    # shellcheck disable=SC2086
    exits_alike "$case_dir" "${step:-install}" $step || ok=1
    [ -p "$case_dir/windows/host/supp/Pipe.t" ] || { echo "  the pipe is gone"; ok=1; }
    # diff tells pipes apart from nothing: the pipe aside, the rest byte for byte.
    diff -r --no-dereference -x Pipe.t "$case_dir/posix/host" "$case_dir/windows/host" ||
      { echo "  after ${step:-install}: the host folders differ"; ok=1; }
  done
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# Toolbars whose names Windows does not allow (a '"', a '\\', and ':' '<' '>'
# around a character outside the code page, which only a short name Wine makes
# up could reach): the install of both programs names each as a toolbar that
# cannot be read (exit -1) and leaves it as it was; the removal leaves them
# too (exit 0); the hosts end alike. The toolbar list names the third by a
# stand-in in each program's own bytes ('?' for what the code page lacks),
# never by a short name.
names_windows_does_not_allow() {
  local ok=0 case_dir side host name status expected list
  case_dir=$(case_folder "not-windows-names")
  for side in windows posix; do
    host="$case_dir/$side/host"
    mkdir -p "$case_dir/$side"
    prepare_host "$scenarios/complete-run" "$host"
    for name in 'q"x.t' 'back\slash.t' "Sh<ő>ets of mine: A.t"; do
      printf '# target=2\r\nline,1\r\n' >"$host/supp/$name"
    done
  done
  for step in "" /uninstall; do
    status=0
    # shellcheck disable=SC2086
    (cd "$case_dir/posix/host" && "$posix_exe" /quiet $step </dev/null >/dev/null 2>&1) ||
      status=$?
    expected=$([ -z "$step" ] && echo 255 || echo 0)
    [ "$status" = "$expected" ] ||
      { echo "  POSIX ${step:-install}: exit status $status, expected $expected"; ok=1; }
    # shellcheck disable=SC2086
    windows_exit_is "$case_dir/windows/host" "$expected" "${step:-install}" $step || ok=1
    list="$case_dir/windows/host/temp/Fenro_tbList.tmp"
    if [ -z "$step" ]; then
      grep -aq '~' "$list" && { echo "  a short name listed"; ok=1; }
      grep -aqxF $'Sh???ets of mine? A.t\r' "$list" || { echo "  the stand-in is not listed"; ok=1; }
      for side in windows posix; do
        mv "$case_dir/$side/host/temp/Fenro_tbList.tmp" "$case_dir/$side/list"
      done
    fi
    same_hosts "$case_dir/posix/host" "$case_dir/windows/host" "$scenarios/complete-run" || ok=1
  done
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# A lock file a killed run left: the preview of the install and of the
# removal by the Windows program leaves it, and every other file, as it was.
# Two toolbars whose names differ only in letter case (supp/Drawing.t and
# supp/drawing.t, two files on Linux, one name to Windows): the install
# appends to each; the removal cuts each block off where it ends its toolbar,
# and where others' lines follow it, refuses to replace either (exit -1, both
# named, both as they were), never putting one's content in the other's place.
case_twins_in_supp() {
  local ok=0 case_dir host
  case_dir=$(case_folder "case-twins")
  host="$case_dir/windows/host"
  mkdir -p "$case_dir/windows"
  prepare_host "$scenarios/complete-run" "$host"
  cp "$host/supp/Drawing.t" "$host/supp/drawing.t"
  printf 'a line of the user\r\n' >>"$host/supp/drawing.t"
  cp -a "$host/supp" "$case_dir/supp-before"
  windows_exit_is "$host" 0 install || ok=1
  for name in Drawing.t drawing.t; do
    cmp -s "$host/supp/$name" "$case_dir/supp-before/$name" &&
      { echo "  install: no button appended to $name"; ok=1; }
  done
  cp -a "$host" "$case_dir/edited"
  windows_exit_is "$host" 0 removal /uninstall || ok=1
  for name in Drawing.t drawing.t; do
    cmp -s "$host/supp/$name" "$case_dir/supp-before/$name" ||
      { echo "  removal: $name is not as before the install"; ok=1; }
  done
  host="$case_dir/edited"
  for name in Drawing.t drawing.t; do
    printf 'added after the install to %s\r\n' "$name" >>"$host/supp/$name"
  done
  cp -a "$host/supp" "$case_dir/supp-edited"
  windows_exit_is "$host" 255 edited /uninstall || ok=1
  for name in Drawing.t drawing.t; do
    cmp -s "$host/supp/$name" "$case_dir/supp-edited/$name" ||
      { echo "  edited: $name changed"; ok=1; }
  done
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

preview_with_stale_lock() {
  local ok=0 case_dir host step
  case_dir=$(case_folder "stale-lock")
  host="$case_dir/windows/host"
  mkdir -p "$case_dir/windows"
  prepare_host "$scenarios/complete-run" "$host"
  (cd "$host" && "$posix_exe" /quiet </dev/null >/dev/null 2>&1)
  : >"$host/temp/Fenro_Installer.lock"
  cp -a "$host" "$case_dir/before"
  for step in "" "/uninstall"; do
    # shellcheck disable=SC2086
    (cd "$host" && timeout "$end_wait" wine "$windows_exe" /quiet /whatif $step >/dev/null 2>&1)
    diff -r --no-dereference "$case_dir/before" "$host" ||
      { echo "  the preview ${step:-of the install} changed the host"; ok=1; }
  done
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

# The screen the boxes must fit, as xvfb-run gives it.
screen_width=1024
screen_height=768
shots=${FENRO_BOX_SHOTS:-$work/shots}
mkdir -p "$shots"

# The position and size of the window $1: "X Y W H".
geometry_of() {
  xdotool getwindowgeometry "$1" 2>/dev/null |
    awk '/Position:/ { split($2, p, ","); x = p[1]; y = p[2] }
         /Geometry:/ { split($2, g, "x"); print x, y, g[1], g[2] }'
}

# Waits for the box captioned $1 of the run whose name is $2, keeps a
# screenshot of the screen as $shots/$2.png, checks that the whole box lies on
# the screen, then clicks its OK button where a message box has it (centred,
# near its bottom edge; under Wine a button is no window of its own to ask),
# which must close it. False, saying why, otherwise.
measure_box() {
  local caption=$1 name=$2 pattern window="" deadline=$((SECONDS + box_wait))
  pattern="^$(regex_quote "$caption")\$"
  while [ -z "$window" ]; do
    window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
    if [ -z "$window" ]; then
      [ $SECONDS -ge $deadline ] && { echo "  $name: no box captioned '$caption'"; return 1; }
      sleep 0.2
    fi
  done
  sleep 0.5  # drawn
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shots/$name.png" 2>/dev/null
  local x y w h ok=0
  read -r x y w h <<<"$(geometry_of "$window")"
  if [ -z "$h" ] || [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + w)) -gt $screen_width ] ||
     [ $((y + h)) -gt $screen_height ]; then
    echo "  $name: the box (${w}x${h} at $x,$y) does not fit the ${screen_width}x${screen_height} screen"
    ok=1
  fi
  xdotool mousemove --window "$window" $((w / 2)) $((h - 22)) click 1 2>/dev/null
  deadline=$((SECONDS + 10))
  while xdotool search --onlyvisible --name "$pattern" 2>/dev/null | grep -qx "$window"; do
    [ $SECONDS -ge $deadline ] && { echo "  $name: a click on its OK button did not close it"; return 1; }
    sleep 0.2
  done
  return $ok
}

# Adds $2 toolbars of target 2 to the host folder $1, each with a line of its
# own.
add_toolbars() {
  local n
  for n in $(seq -w 1 "$2"); do
    printf '# target=2\r\nline,%s\r\n' "$n" >"$1/supp/T$n.t"
  done
}

# Runs the Windows program attended in the host folder $1 with the switches
# $4...; answers the boxes captioned as the list $2 (";"-separated) names
# before the one to measure, then measures that box, captioned $3, as the run
# named $5 (measure_box).
attended_box() {
  local host=$1 before=$2 caption=$3 name=$4 ok=0 pid answered
  shift 4
  (cd "$host" && exec timeout $((box_wait * 4)) wine "$windows_exe" "$@" >/dev/null 2>&1) &
  pid=$!
  IFS=';' read -ra answered <<<"$before"
  local earlier
  for earlier in "${answered[@]}"; do
    answer_box "$earlier" || ok=1
  done
  measure_box "$caption" "$name" || ok=1
  answer_every_box "$pid" || ok=1
  wait "$pid"
  return $ok
}

# Every box that lists what it can list fits the screen and closes with its
# OK button: the preview of a host of 500 toolbars, the removal that keeps 500
# toolbars others added to, an install that cannot change 500 read-only
# toolbars, a preview naming an item of 400 characters, /?, the attended
# /status, and boxes whose lines the box breaks into rows or that hold a word
# wider than the box (an upgrade's preview of 30 long lines, 40 read-only
# toolbars of long names, welcome lines of 100 wide characters without a
# blank). Screenshots of each are kept in $shots.
boxes_fit() {
  local ok=0 case_dir host item
  case_dir=$(case_folder "boxes")
  mkdir -p "$case_dir"
  host="$case_dir/preview"
  prepare_host "$scenarios/complete-run" "$host" && add_toolbars "$host" 500
  attended_box "$host" "" "What if" preview-500-toolbars /whatif || ok=1

  host="$case_dir/kept"
  prepare_host "$scenarios/complete-run" "$host" && add_toolbars "$host" 500
  (cd "$host" && "$posix_exe" /quiet </dev/null >/dev/null 2>&1)
  for item in "$host"/supp/T*.t; do printf 'added,since\r\n' >>"$item"; done
  attended_box "$host" "" "Remove package" removal-500-kept /uninstall || ok=1

  host="$case_dir/read-only"
  prepare_host "$scenarios/complete-run" "$host" && add_toolbars "$host" 500
  chmod a-w "$host"/supp/T*.t
  attended_box "$host" "Fenro Installer - Welcome" "Fenro Installer" install-500-read-only || ok=1

  host="$case_dir/long-item"
  prepare_host "$scenarios/complete-run" "$host"
  item=$(printf 'Gear%.0s' $(seq 1 100))
  printf '%s\r\n' "$item" >>"$host/temp/Fenro_Installation.tmp"
  attended_box "$host" "" "What if" preview-400-character-item /whatif || ok=1

  host="$case_dir/help"
  prepare_host "$scenarios/complete-run" "$host"
  attended_box "$host" "" "FenroInstaller" help "/?" || ok=1

  host="$case_dir/status"
  prepare_host "$scenarios/complete-run" "$host"
  attended_box "$host" "" "Status" status /status || ok=1

  # An upgrade's preview of 30 replaced lines of about 200 characters, each
  # broken into rows by the box.
  host="$case_dir/upgrade-30"
  prepare_host "$scenarios/complete-run" "$host"
  for n in $(seq -w 1 30); do
    item="GearWheelWithManyTeethAndALongName$n"
    printf '%s\r\n' "$item" >>"$host/temp/Fenro_Installation.tmp"
    printf '%s,$load Fenro\\OldGear\\%s.zrm\r\n' "$item" "$item" >>"$host/zrCommands"
  done
  attended_box "$host" "" "What if" preview-30-replaced /whatif || ok=1

  # The closing error naming 40 read-only toolbars of 78-character names in
  # capitals.
  host="$case_dir/read-only-long-names"
  prepare_host "$scenarios/complete-run" "$host"
  for n in $(seq -w 1 40); do
    item="$host/supp/TOOLBAR OF THE GEAR DRAWING OFFICE FOR WHEELS, RACKS, WORMS AND CAMS, ITEM #$n.t"
    printf '# target=2\r\nline,%s\r\n' "$n" >"$item"
    chmod a-w "$item"
  done
  attended_box "$host" "Fenro Installer - Welcome" "Fenro Installer" install-40-long-read-only || ok=1

  # Welcome lines of 100 wide characters without a blank ('@', and the
  # code page's per-mille sign).
  host="$case_dir/wide-welcome"
  prepare_host "$scenarios/complete-run" "$host"
  awk -v at="$(printf '@%.0s' $(seq 1 100))" -v mille="$(printf '\211%.0s' $(seq 1 100))" \
    'BEGIN { RS = ORS = "\r\n" } NR == 7 { $0 = at } NR == 8 { $0 = mille } { print }' \
    "$host/temp/Fenro_Installer_Prompts.tmp" >"$case_dir/prompts" &&
    mv "$case_dir/prompts" "$host/temp/Fenro_Installer_Prompts.tmp"
  attended_box "$host" "" "Fenro Installer - Welcome" welcome-100-wide-characters || ok=1
  [ $ok -eq 0 ] && echo "  ok"
  return $ok
}

failed=()
passed=0

for name in "$@"; do
  echo "Scenario $name"
  if run_scenario "$name"; then
    echo "  ok"
    passed=$((passed + 1))
  else
    failed+=("$name")
    echo "  FAILED"
  fi
done
if [ -n "$planted" ]; then
  echo "A library planted beside the program in the host folder ($1)"
  if planted_library "$1"; then
    passed=$((passed + 1))
  else
    failed+=("planted library")
  fi
fi
# The checks beyond the scenarios, each as: what it tries | its name in the
# summary | its function. FENRO_WINE_CHECKS names the functions to run
# (separated by blanks; "none" for none), all of them when it is unset.
windows_checks=(
  "Two packages, removed in both orders|two packages|two_packages"
  "Runs killed at a moment and run again|killed and run again|killed_and_run_again"
  "Links to host files under the run's own names|links to host files|links_to_host_files"
  "Files saved as other kinds of text|text of another kind|text_of_another_kind"
  "A host at the root of a drive|drive root|drive_root"
  "A folder held by another program during the removal|folder held during the removal|folder_held_during_removal"
  "The host folder held by another run for the whole wait|folder busy|folder_busy"
  "Toolbars free while a box shows|toolbars free during a box|toolbars_free_during_box"
  "A lock file, a log and a report named by links that lead nowhere|names leading nowhere|names_leading_nowhere"
  "A host folder whose path is too long for a current folder|host path too long|host_path_too_long"
  "Host files named by links that lead nowhere|links leading nowhere|links_leading_nowhere"
  "A host at a drive's root beside a volume of the same serial number|cloned volume serial|cloned_volume_serial"
  "Toolbars that are a pipe or a device|toolbars not on disk|toolbars_not_on_disk"
  "Toolbars whose names Windows does not allow|names Windows does not allow|names_windows_does_not_allow"
  "Toolbars whose names differ only in letter case|case twins in supp|case_twins_in_supp"
  "A preview beside a stale lock|preview with a stale lock|preview_with_stale_lock"
  "Boxes that fit the screen|boxes that fit the screen|boxes_fit"
  "Logs named after devices|log devices|log_devices"
)
for check in "${windows_checks[@]}"; do
  IFS='|' read -r heading label function <<<"$check"
  [[ " ${FENRO_WINE_CHECKS-$function} " == *" $function "* ]] || continue
  echo "$heading"
  if "$function"; then
    passed=$((passed + 1))
  else
    failed+=("$label")
  fi
done
echo "Windows: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ] && exit 0
echo "Windows scenarios failed: ${failed[*]}"
exit 1
