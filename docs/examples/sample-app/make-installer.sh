#!/usr/bin/env bash
# Builds the installer of Sample App 2.1 on a Linux build machine, as docs/shipping-uninst.md
# describes: the product's staging folder, uninst.exe stamped with its log's name and signed,
# the log written by uninst-log from that same folder, then makensis.
#   make-installer.sh BUILD OUT [CERT KEY]
# BUILD is the uninstaller's build folder (build/uninst.exe, build/native/uninst-stamp and
# build/native/uninst-log); OUT receives the staging folder and SampleApp-2.1-setup.exe. With
# CERT and KEY (PEM files), osslsigncode signs uninst.exe; without them it stays unsigned.
set -euo pipefail
[ $# -eq 2 ] || [ $# -eq 4 ] || { echo "usage: make-installer.sh BUILD OUT [CERT KEY]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
cert=${3:-}
key=${4:-}

# The Windows folders the log names and the installer installs to: one place for both.
install_dir='C:\Program Files\Sample App'
vendor_dir='C:\Program Files\Common Files\Sample Vendor'
log_name=install.log

# 1. The staging folder: the product as it lies below the installation folder, with uninst.exe.
staging=$out/staging
rm -rf "$staging"
cp -r "$here/staging" "$staging"
cp "$build/uninst.exe" "$staging/uninst.exe"

# 2. The log's name into the uninstaller (it reads uninstal.ini without one), then the
# signature: in this order, since the signature covers the name and the stamp tool refuses a
# signed image. Add your timestamp server with -t.
"$build/native/uninst-stamp" "$staging/uninst.exe" "$log_name"
if [ -n "$cert" ]; then
  rm -f "$out/uninst-signed.exe"  # osslsigncode does not overwrite
  osslsigncode sign -certs "$cert" -key "$key" -n "Sample App 2.1 uninstaller" \
    -in "$staging/uninst.exe" -out "$out/uninst-signed.exe" >/dev/null
  mv "$out/uninst-signed.exe" "$staging/uninst.exe"
fi

# 3. The log, from the same staging folder and the registry export of what the script writes.
# Written into the staging folder, it is installed with the product and removed last.
"$build/native/uninst-log" \
  --install-dir "$install_dir" --from "$staging" \
  --uninstall-key SampleApp --title "Sample App 2.1" --language en \
  --registry "$here/keys.reg" --shared-key 'HKEY_LOCAL_MACHINE\Software\Sample Vendor' \
  --shared-file "$vendor_dir\\samplib.dll" \
  --ini-entry "$vendor_dir\\vendor.ini" "Sample App" "" \
  --output "$staging/$log_name"
# Nothing an author should know about may ship: the check lists it and fails the build.
"$build/native/uninst-plan" --check "$staging/$log_name"

# 4. The installer, from the same folders.
makensis -V2 -NOCD \
  "-DSTAGING=$staging" "-DSHARED=$here/shared" \
  "-DINSTALL_DIR=$install_dir" "-DVENDOR_DIR=$vendor_dir" \
  "-DOUTFILE=$out/SampleApp-2.1-setup.exe" \
  "$here/sample.nsi"
