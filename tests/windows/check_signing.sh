#!/usr/bin/env bash
# Signs a copy of the Windows release with a throw-away self-signed code
# signing certificate (scripts/sign-release.sh), and checks what a maintainer
# and an administrator rely on: the program and the program inside the release
# archive carry a signature osslsigncode verifies against that certificate
# (and not against another), the signed release still passes the release
# check, and the signed program runs the complete-run scenario under Wine as
# the unsigned one does. The deployment role, asked for a signed program,
# takes the signed one and refuses it unsigned, signed by another, or with a
# byte flipped, before it would copy it.
#
#   check_signing.sh WINDOWS_BUILD_FOLDER POSIX_EXE SCENARIO_TOOL HOLD_TOOL SCENARIOS_DIR
set -uo pipefail
cd "$(dirname "$0")/../.."

build=$1
posix_exe=$2
scenario_tool=$3
hold_tool=$4
scenarios=$5
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip_name="FenroInstaller-$version-win64.zip"

work=$(mktemp -d "${TMPDIR:-/tmp}/fenro-signing-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A copy of the release, laid out as the build folder the release check reads.
release="$work/release"
mkdir -p "$release/src"
cp "$build/CMakeCache.txt" "$release/"
cp "$build/src/FenroInstaller.exe" "$release/src/"
cp "$build/$zip_name" "$release/"

certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    -keyout "$work/$1.key" -out "$work/$1.pem" 2>/dev/null &&
    openssl pkcs12 -export -inkey "$work/$1.key" -in "$work/$1.pem" -out "$work/$1.pfx" \
      -passout pass:throw-away 2>/dev/null
}
certificate signing "Fenro test signing" && certificate other "Someone else" ||
  { echo "  FAILED: making the throw-away certificates"; exit 1; }

failed=0
check() {
  if "${@:2}" >"$work/check.out" 2>&1; then
    echo "  ok: $1"
  else
    echo "  FAILED: $1"
    # Whole: a scenario's reason comes before the lines that follow it.
    sed 's/^/    /' "$work/check.out"
    failed=$((failed + 1))
  fi
}
sign() {
  FENRO_SIGN_PFX="$work/signing.pfx" FENRO_SIGN_PASSWORD=throw-away scripts/sign-release.sh "$1"
}
verifies_with() { osslsigncode verify -CAfile "$work/$1.pem" -in "$2"; }
not_verified_with() { ! verifies_with "$@"; }
unsigned() { ! osslsigncode verify -in "$1"; }
zipped_exe() {
  rm -rf "$work/unzipped" && mkdir "$work/unzipped" &&
    unzip -q "$release/$zip_name" FenroInstaller.exe -d "$work/unzipped"
}
runs_a_scenario() {
  # The scenario alone: the checks beyond it run on the unsigned program.
  FENRO_WINE_CHECKS=none xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    tests/wine/run_scenarios.sh "$release/src/FenroInstaller.exe" "$posix_exe" \
    "$scenario_tool" "$hold_tool" "$scenarios" complete-run
}

check "the release as built is unsigned" unsigned "$release/src/FenroInstaller.exe"
check "signing the program" sign "$release/src/FenroInstaller.exe"
check "signing the program inside the release archive" sign "$release/$zip_name"
check "the program's signature verifies against the certificate" \
  verifies_with signing "$release/src/FenroInstaller.exe"
check "and not against another" not_verified_with other "$release/src/FenroInstaller.exe"
zipped_exe
check "the archive's program is signed by the certificate" \
  verifies_with signing "$work/unzipped/FenroInstaller.exe"
check "the signed release passes the release check" tests/windows/check_release.sh "$release"
check "the signed program runs the complete-run scenario under Wine" runs_a_scenario

# The role's check on the controller (tests/deploy/program_check.yml).
role_takes() {
  ANSIBLE_ROLES_PATH=deploy/ansible/roles ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=False \
    ansible-playbook -i localhost, -c local tests/deploy/program_check.yml \
    -e "fenro_program_source=$2 fenro_require_signed=true fenro_signer_ca=$work/$1.pem"
}
role_refuses() { ! role_takes "$@"; }
cp "$release/src/FenroInstaller.exe" "$work/tampered.exe"
printf '\x01' | dd of="$work/tampered.exe" bs=1 seek=4096 count=1 conv=notrunc 2>/dev/null
check "the role takes the signed program" role_takes signing "$release/src/FenroInstaller.exe"
check "the role refuses it unsigned" role_refuses signing "$build/src/FenroInstaller.exe"
check "the role refuses it signed by another" role_refuses other "$release/src/FenroInstaller.exe"
check "the role refuses it with a byte flipped" role_refuses signing "$work/tampered.exe"

[ $failed -eq 0 ] && { echo "Signing: ok"; exit 0; }
echo "Signing: $failed checks failed"
exit 1
