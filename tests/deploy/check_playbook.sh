#!/usr/bin/env bash
# Runs the deployment playbook (deploy/ansible/fenro.yml) with the POSIX
# program on an inventory of machines that are host folders on this machine
# (ansible_connection: local): a first pass installs on every machine, a
# second changes nothing and says so, check mode changes nothing and says what
# it would, the absent state removes the package again; a machine whose
# registry is read-only fails alone, with the reason naming the file.
#
#   check_playbook.sh POSIX_EXE
set -uo pipefail
cd "$(dirname "$0")/../.."

program=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/fenro-playbook-XXXXXX")
trap 'rm -rf "$work"' EXIT
machines=(ws1 ws2 ws3)

# A fresh host folder for each machine, and the inventory of them all (the
# read-only one in its own group, added with -l when asked for).
for machine in "${machines[@]}" readonly; do
  cp -a examples/host "$work/$machine"
done
chmod a-w "$work/readonly/zrCommands"
{
  echo "all:"
  echo "  vars:"
  echo "    ansible_connection: local"
  echo "    ansible_python_interpreter: $(command -v python3)"
  echo "    fenro_program: $program"
  echo "  hosts:"
  for machine in "${machines[@]}" readonly; do
    echo "    $machine:"
    echo "      fenro_host_folder: $work/$machine"
    echo "      fenro_log: $work/$machine.log"
  done
} >"$work/inventory.yml"
for machine in "${machines[@]}" readonly; do
  (cd "$work/$machine" && find . -type f | sort | xargs md5sum) >"$work/$machine.before"
done

playbook() {
  ANSIBLE_NOCOLOR=1 ANSIBLE_HOST_KEY_CHECKING=False ANSIBLE_LOCALHOST_WARNING=False \
    ansible-playbook -i "$work/inventory.yml" deploy/ansible/fenro.yml "$@" >"$work/out" 2>&1
}
# The recap's count `$2` (changed, failed, ...) for the machine $1.
recap() { sed -n "s/^$1 *:.* $2=\([0-9]*\).*/\1/p" "$work/out"; }
unchanged() { (cd "$work/$1" && find . -type f | sort | xargs md5sum) | cmp -s - "$work/$1.before"; }
status_of() { (cd "$work/$1" && "$program" /status >/dev/null 2>&1); echo $?; }

failed=0
check() {
  if "${@:2}"; then
    echo "  ok: $1"
  else
    echo "  FAILED: $1"
    sed 's/^/    /' "$work/out" | tail -n 40
    failed=$((failed + 1))
  fi
}
every_machine() {
  local machine
  for machine in "${machines[@]}"; do "$@" "$machine" || return 1; done
}
changed_is() { [ "$(recap "$2" changed)" = "$1" ] && [ "$(recap "$2" failed)" = 0 ]; }
installed() { [ "$(status_of "$1")" = 0 ]; }
not_installed() { [ "$(status_of "$1")" = 1 ]; }

playbook --check --diff -l "ws1,ws2,ws3"
check "check mode: every machine would change" every_machine changed_is 1
check "check mode: no machine changed" every_machine unchanged
check "check mode: the preview's lines are shown" grep -q 'create supp\\\\Fenro Sheets.t' "$work/out"

playbook
check "first pass: the read-only machine fails alone" \
  test "$(recap readonly failed)" = 1 -a "$(recap ws1 failed)" = 0
check "first pass: its reason names the file" grep -q 'Error writing File zrCommands' "$work/out"
check "first pass: the read-only machine is unchanged" unchanged readonly
check "first pass: every other machine changed" every_machine changed_is 1
check "first pass: every other machine has the package" every_machine installed

playbook -l "ws1,ws2,ws3"
check "second pass: nothing changes" every_machine changed_is 0

playbook -l "ws1,ws2,ws3" -e fenro_state=absent -e fenro_package=GearKit
check "absent: every machine changed" every_machine changed_is 1
check "absent: the package is gone" every_machine not_installed

playbook -l "ws1,ws2,ws3" -e fenro_state=absent
check "absent again: nothing changes" every_machine changed_is 0

[ $failed -eq 0 ] && { echo "Playbook: ok"; exit 0; }
echo "Playbook: $failed checks failed"
exit 1
