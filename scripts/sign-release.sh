#!/usr/bin/env bash
# Signs the Windows program with the maintainer's code signing certificate
# (Authenticode, SHA-256), in place: the program itself, or the program inside
# the release archive.
#
#   FENRO_SIGN_PFX=cert.pfx FENRO_SIGN_PASSWORD=... scripts/sign-release.sh FILE
#
# FILE is FenroInstaller.exe or FenroInstaller-<version>-win64.zip.
# FENRO_SIGN_PFX     the certificate and its private key, a PKCS#12 file
# FENRO_SIGN_PASSWORD its password (may be empty)
# FENRO_SIGN_TIMESTAMP_URL
#                    a time-stamp server (RFC 3161), so that the signature
#                    stays valid after the certificate expires; none if unset
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: FENRO_SIGN_PFX=<file.pfx> FENRO_SIGN_PASSWORD=<password> $0 <FenroInstaller.exe or release zip>" >&2
  exit 2
fi
if [ -z "${FENRO_SIGN_PFX:-}" ] || [ ! -f "$FENRO_SIGN_PFX" ]; then
  echo "$0: FENRO_SIGN_PFX must name the certificate's PKCS#12 file" >&2
  exit 2
fi
target=$(realpath "$1")
"$(dirname "$0")/ensure-packages.sh" osslsigncode zip unzip

work=$(mktemp -d "${TMPDIR:-/tmp}/fenro-sign-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The password goes through a file, never the command line, which other users
# may read.
printf '%s' "${FENRO_SIGN_PASSWORD:-}" >"$work/password"
chmod 600 "$work/password"

sign() {
  local timestamp=()
  [ -n "${FENRO_SIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$FENRO_SIGN_TIMESTAMP_URL")
  osslsigncode sign -pkcs12 "$FENRO_SIGN_PFX" -readpass "$work/password" -h sha256 \
    -n "FenroInstaller" "${timestamp[@]}" -in "$1" -out "$work/signed.exe" >/dev/null
  mv "$work/signed.exe" "$1"
}

case "$target" in
  *.zip)
    (cd "$work" && unzip -q "$target" FenroInstaller.exe)
    sign "$work/FenroInstaller.exe"
    (cd "$work" && zip -q "$target" FenroInstaller.exe)
    ;;
  *)
    sign "$target"
    ;;
esac
echo "Signed $1"
