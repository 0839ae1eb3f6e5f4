#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine, from Debian's own packages.
# Idempotent: when everything is there it does nothing and prints nothing.
set -euo pipefail

packages=(
  g++-mingw-w64-i686-posix   # the cross compiler; the posix thread model is what GoogleTest needs
  mingw-w64-tools            # widl, for the type libraries of the test products
  wine wine32:i386           # the Windows the tests run on
  xvfb imagemagick           # a display for dialogs, and screenshots of them
  locales                    # localedef: the ja_JP locale that gives Wine code page 932
  googletest                 # sources, built with the cross compiler by our CMake
  cmake make python3 g++     # the build; python3 draws the icon; g++ for the native tools
  clang libclang-rt-14-dev   # the native fuzzer with its sanitizers
  nsis util-linux            # makensis: the round trip and make bench; taskset pins Wine
  osslsigncode openssl       # the signing tests: a test certificate, images signed and verified
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
[ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
echo "bootstrap: installing ${missing[*]}" >&2
[ $need_i386 -eq 0 ] || "${as_root[@]}" dpkg --add-architecture i386
"${as_root[@]}" apt-get update -q </dev/null
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
