#!/usr/bin/env bash
# Runs the deployment playbook (deploy/ansible/fenro.yml, the role
# roles/fenro) with the POSIX program on an inventory of machines that are
# host folders on this machine (ansible_connection: local), set up as an
# administrator would: an inventory folder with group_vars and host_vars.
# Check mode changes nothing, not even a log, and says what a run would; a
# rollout in batches stops once too many machines failed; a first pass
# installs, removes where a machine asks for absent, tries again while another
# run holds a host folder, brings the program where asked, and fails the
# machines that must fail (a tampered program, a description naming another
# package, ...), each alone and with the run's reason from its report; every
# machine is in the summary; a second pass changes nothing; -e overrides for a
# removal. Then ansible-lint's production profile on the role and both
# playbooks.
#
#   check_playbook.sh POSIX_EXE
set -uo pipefail
cd "$(dirname "$0")/../.."

program=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/fenro-playbook-XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
workstations=(ws1 ws2 ws3)
# readonly: its registry read-only; absent1: installed, its host_vars ask for
# absent; ownlog: its own log path; wrong: a fenro_state no one may ask for;
# badlog: a log path that cannot be written, and a read-only registry;
# partial: installed, asked for absent, a toolbar read-only; leftover:
# installed, its record and registry lines deleted by hand (its buttons stay),
# asked for absent; held: another run holds its host folder until the first
# try gave up; brought: the program copied from the controller, its checksum
# given; tampered: a copy with a byte flipped, the right checksum given;
# otherpkg: asked to install OtherKit, its description names GearKit.
others=(readonly absent1 ownlog wrong badlog partial leftover held brought tampered otherpkg)
machines=("${workstations[@]}" "${others[@]}")

for machine in "${machines[@]}"; do
  cp -a examples/host "$work/$machine"
done
for machine in absent1 partial leftover; do
  (cd "$work/$machine" && "$program" /quiet </dev/null >/dev/null 2>&1)
done
rm "$work/leftover/Fenro/GearKit/Fenro_Installed.txt"
cp examples/host/zrCommands "$work/leftover/zrCommands"
chmod a-w "$work/readonly/zrCommands" "$work/badlog/zrCommands" "$work/partial/supp/Drawing.t"

inventory="$work/inventory"
mkdir -p "$inventory/group_vars" "$inventory/host_vars" "$work/logs"
{
  echo "all:"
  echo "  vars:"
  echo "    ansible_connection: local"
  echo "    ansible_python_interpreter: $(command -v python3)"
  echo "    fenro_program: $program"
  echo "  children:"
  echo "    others:"
  echo "      hosts:"
  for machine in "${others[@]}"; do
    echo "        $machine: {fenro_host_folder: $work/$machine}"
  done
  echo "    workstations:"
  echo "      hosts:"
  for machine in "${workstations[@]}"; do
    echo "        $machine: {fenro_host_folder: $work/$machine}"
  done
} >"$inventory/hosts.yml"
echo "fenro_log: \"$work/logs/{{ inventory_hostname }}.log\"" >"$inventory/group_vars/workstations.yml"
echo "fenro_log: \"$work/logs/{{ inventory_hostname }}.log\"" >"$inventory/group_vars/others.yml"
echo "fenro_state: absent" >"$inventory/host_vars/absent1.yml"
echo "fenro_log: $work/own.log" >"$inventory/host_vars/ownlog.yml"
echo "fenro_state: removed" >"$inventory/host_vars/wrong.yml"
echo "fenro_log: /nonexistent/x.log" >"$inventory/host_vars/badlog.yml"
echo "fenro_state: absent" >"$inventory/host_vars/partial.yml"
echo "fenro_state: absent" >"$inventory/host_vars/leftover.yml"
echo "fenro_busy_delay: 1" >"$inventory/host_vars/held.yml"
mkdir -p "$work/bin/brought" "$work/bin/tampered"
cp "$program" "$work/tampered-source"
printf '\x01' | dd of="$work/tampered-source" bs=1 seek=4096 count=1 conv=notrunc 2>/dev/null
sum=$(sha256sum "$program" | cut -d' ' -f1)
for machine in brought tampered; do
  source=$program
  [ "$machine" = tampered ] && source=$work/tampered-source
  {
    echo "fenro_program: $work/bin/$machine/FenroInstaller"
    echo "fenro_program_source: $source"
    echo "fenro_program_sha256: $sum"
  } >"$inventory/host_vars/$machine.yml"
done
echo "fenro_package: OtherKit" >"$inventory/host_vars/otherpkg.yml"
# An old log at every machine's log path: check mode must leave it.
for machine in "${machines[@]}"; do
  echo "an earlier run's log" >"$work/logs/$machine.log"
done
echo "an earlier run's log" >"$work/own.log"

# Every file of the machine $1's host folder, and the logs, with their sums.
snapshot() { (cd "$work" && find "$1" logs own.log -type f -print0 | sort -z | xargs -0 md5sum); }
# Every file of the machine $1's host folder, with their sums.
host_snapshot() { (cd "$work/$1" && find . -type f -print0 | sort -z | xargs -0 md5sum); }
for machine in "${machines[@]}"; do
  snapshot "$machine" >"$work/$machine.before"
  host_snapshot "$machine" >"$work/$machine.host-before"
done

playbook() {
  ANSIBLE_CONFIG=deploy/ansible/ansible.cfg ANSIBLE_NOCOLOR=1 ANSIBLE_HOST_KEY_CHECKING=False \
    ANSIBLE_LOCALHOST_WARNING=False \
    ansible-playbook -i "$inventory" deploy/ansible/fenro.yml "$@" >"$work/out" 2>&1
}
# The recap's count `$2` (changed, failed, ...) for the machine $1.
recap() { sed -n "s/^$1 *:.* $2=\([0-9]*\).*/\1/p" "$work/out"; }
unchanged() { snapshot "$1" | cmp -s - "$work/$1.before"; }
host_unchanged() { host_snapshot "$1" | cmp -s - "$work/$1.host-before"; }
status_of() { (cd "$work/$1" && "$program" /status >/dev/null 2>&1); echo $?; }
# The output the play gave for the machine $1.
said_for() { grep -A 12 "\[$1\]" "$work/out"; }

failed=0
check() {
  if "${@:2}"; then
    echo "  ok: $1"
  else
    echo "  FAILED: $1"
    sed 's/^/    /' "$work/out" | tail -n 60
    failed=$((failed + 1))
  fi
}
every_workstation() {
  local machine
  for machine in "${workstations[@]}"; do "$@" "$machine" || return 1; done
}
every_machine() {
  local machine
  for machine in "${machines[@]}"; do "$@" "$machine" || return 1; done
}
changed() { [ "$(recap "$1" changed)" -ge 1 ] && [ "$(recap "$1" failed)" = 0 ]; }
unchanged_run() { [ "$(recap "$1" changed)" = 0 ] && [ "$(recap "$1" failed)" = 0 ]; }
changed_and_failed() { [ "$(recap "$1" changed)" -ge 1 ] && [ "$(recap "$1" failed)" = 1 ]; }
failed_alone() { [ "$(recap "$1" failed)" = 1 ]; }
installed() { [ "$(status_of "$1")" = 0 ]; }
not_installed() { [ "$(status_of "$1")" = 1 ]; }
reason_given() { said_for "$1" | grep -q "$2"; }

playbook --check --diff
check "check mode: no machine changed, nor its log" every_machine unchanged
check "check mode: every workstation would change" every_workstation changed
check "check mode: the removals would change" changed absent1
check "check mode: the preview's lines are shown" grep -q 'create supp\\\\Fenro Sheets.t' "$work/out"
check "check mode: the wrong value is refused" reason_given wrong "fenro_state must be one of"

# One machine at a time in batches of two, at most 40% of them failed: the
# first batch (readonly fails, ownlog installs) stops the rollout before ws1.
playbook -l "readonly,ownlog,ws1" -e fenro_serial=2 -e fenro_max_fail_percentage=40
check "rollout: past the failures allowed it stops" grep -q "1 of 2 machines failed" "$work/out"
check "rollout: ... before the next batch" not_installed ws1
check "rollout: ... which is not reached" bash -c "! grep -q '^ws1 ' '$work/out'"

# Another run holds the host folder of held until the role's first try gave
# up (its log says so): the role tries again and succeeds.
python3 - "$work/held/temp/Fenro_Installer.lock" "$work/logs/held.log" <<'EOF' &
import fcntl, pathlib, sys, time
lock = open(sys.argv[1], "a")
fcntl.flock(lock, fcntl.LOCK_EX)
log = pathlib.Path(sys.argv[2])
deadline = time.monotonic() + 600  # never for ever, whatever happens
while time.monotonic() < deadline:
    if log.exists() and b"Another installation is running" in log.read_bytes():
        break
    time.sleep(0.1)
EOF
holder=$!
playbook
wait "$holder"
check "first pass: every workstation changed" every_workstation changed
check "first pass: every workstation has the package" every_workstation installed
check "first pass: the group's log path is used" grep -q 'Installation complete' "$work/logs/ws1.log"
check "first pass: a machine's own log path is used" grep -q 'Installation complete' "$work/own.log"
check "first pass: the machine asked for absent has it removed" changed absent1
check "first pass: ... and the package is gone" not_installed absent1
check "first pass: the read-only machine fails alone" failed_alone readonly
check "first pass: ... naming the file" reason_given readonly 'Error writing File zrCommands'
check "first pass: ... and it is unchanged" host_unchanged readonly
check "first pass: the wrong value fails its machine" failed_alone wrong
check "first pass: ... before it changes anything" host_unchanged wrong
check "first pass: a log that cannot be written: the run's own reason" \
  reason_given badlog 'Error writing File zrCommands'
check "first pass: a removal stopped part way is changed and failed" changed_and_failed partial
check "first pass: ... naming the toolbar" reason_given partial 'Error writing File supp\\\\Drawing.t'
check "first pass: buttons left after the record went by hand are removed" changed leftover
check "first pass: ... and the package is gone" not_installed leftover
check "first pass: ... its button too" bash -c "! grep -q GearKit '$work/leftover/supp/Drawing.t'"
check "first pass: a host folder held by another run: tried again" grep -q "FAILED - RETRYING: \[held\]" "$work/out"
check "first pass: ... and installed" installed held
check "first pass: the program brought from the controller" cmp -s "$program" "$work/bin/brought/FenroInstaller"
check "first pass: ... and installed" installed brought
check "first pass: a tampered program is refused" failed_alone tampered
check "first pass: ... saying why" reason_given tampered "SHA-256"
check "first pass: ... and never copied" test ! -e "$work/bin/tampered/FenroInstaller"
check "first pass: ... nor run" host_unchanged tampered
check "first pass: a description naming another package is refused" failed_alone otherpkg
check "first pass: ... saying why" reason_given otherpkg "names GearKit, not OtherKit"
check "first pass: ... and nothing run" host_unchanged otherpkg
in_summary() { [ "$1" = wrong ] || grep -q "\"$1\": {" "$work/out"; }
check "first pass: every machine is in the summary" every_machine in_summary

playbook -l "ws1,ws2,ws3"
check "second pass: nothing changes" every_workstation unchanged_run

playbook -l "ws1,ws2,ws3" -e fenro_state=absent -e fenro_package=GearKit
check "absent with -e: every workstation changed" every_workstation changed
check "absent with -e: the package is gone" every_workstation not_installed

playbook -l "ws1,ws2,ws3" -e fenro_state=absent
check "absent again: nothing changes" every_workstation unchanged_run

(cd deploy/ansible && ansible-lint --nocolor --profile production fenro.yml \
   fenro-windows.yml roles/fenro >"$work/out" 2>&1)
check "ansible-lint, production profile: the role and both playbooks" \
  grep -q 'Passed with production profile.* on 1[0-9] files' "$work/out"

[ $failed -eq 0 ] && { echo "Playbook: ok"; exit 0; }
echo "Playbook: $failed checks failed"
exit 1
