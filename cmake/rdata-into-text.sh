#!/bin/sh
# Compiler launcher of uninst.exe: compiles, then renames the object's constant data (.rdata)
# to a part of the code section (.text$zrdata, placed after the code by the linker's default
# script). The image then has no section of its own for a few hundred bytes of constants,
# which would take a whole 512-byte block of the file; the code section is readable, so the
# constants read the same.
set -e
"$@"
out=
while [ $# -gt 0 ]; do
  [ "$1" = "-o" ] && out=$2
  shift
done
case "$out" in
  *.obj) i686-w64-mingw32-objcopy --rename-section '.rdata=.text$zrdata,contents,alloc,load,readonly,code' "$out" ;;
esac
