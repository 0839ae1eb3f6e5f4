#!/usr/bin/env bash
# The round trip's installer: docs/examples/sample-app/make-installer.sh with a certificate made
# for the run, so that the uninstaller it ships is stamped and signed as a vendor's would be.
#   build-installer.sh BUILD OUT
# Checks what it built: the shipped uninst.exe verifies and names the log that was written.
set -euo pipefail
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Sample Vendor test signer" \
  -keyout "$out/key.pem" -out "$out/cert.pem" >/dev/null 2>&1
"$(dirname "$0")/../../docs/examples/sample-app/make-installer.sh" "$build" "$out" "$out/cert.pem" "$out/key.pem"

uninst=$out/staging/uninst.exe
osslsigncode verify -CAfile "$out/cert.pem" -in "$uninst" >"$out/verify.txt" 2>&1 ||
  { cat "$out/verify.txt"; echo "FAIL: the shipped uninst.exe does not verify"; exit 1; }
name=$("$build/native/uninst-stamp" "$uninst" --show | head -n 1)  # the name, then the level
[ "$name" = install.log ] || { echo "FAIL: the shipped uninst.exe reads «$name», not install.log"; exit 1; }
[ -s "$out/staging/$name" ] || { echo "FAIL: no log $name in the staging folder"; exit 1; }
[ -s "$out/SampleApp-2.1-setup.exe" ] || { echo "FAIL: makensis wrote no installer"; exit 1; }
