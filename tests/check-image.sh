#!/usr/bin/env bash
# check-image.sh EXE: the uninstaller must be a 32-bit GUI image that imports only the system
# DLLs it is allowed (no C runtime, no other library), and only the wide forms of functions
# that come in two (no name ending in A). Whatever the build does to its layout, it keeps what
# the system protects it with: a randomised base (with base relocations to move it), no
# execution of data, page-aligned sections, and no section both writable and executable.
set -u
exe=$1
allowed='kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll'
dump=$(i686-w64-mingw32-objdump -p "$exe") || { echo "objdump failed on $exe"; exit 1; }
status=0
grep -q 'file format pei-i386' <<<"$dump" || { echo "not a PE32 image"; status=1; }
grep -qE '^Subsystem[[:space:]]+00000002' <<<"$dump" || { echo "not a GUI program"; status=1; }
grep -qE '^SectionAlignment[[:space:]]+00001000$' <<<"$dump" || { echo "sections not page-aligned"; status=1; }
for flag in DYNAMIC_BASE NX_COMPAT; do
  grep -qE "^[[:space:]]+$flag\$" <<<"$dump" || { echo "no $flag"; status=1; }
done
relocations=$(awk '$1 == "Entry" && $2 == "5" {print $4}' <<<"$dump")
[ -n "$relocations" ] && [ "$relocations" != 00000000 ] || { echo "no base relocations"; status=1; }
# objdump -h prints each section's flags on the line after its name: code must be READONLY.
writable_code=$(i686-w64-mingw32-objdump -h "$exe" |
  awk '/^ *[0-9]+ / {name = $2; next} /CODE/ && !/READONLY/ {print name}')
[ -z "$writable_code" ] && echo "no section both writable and executable" ||
  { echo "writable and executable: $writable_code"; status=1; }
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z')
[ -n "$dlls" ] || { echo "no imports found"; status=1; }
for dll in $dlls; do
  case " $allowed " in
    *" $dll "*) echo "imports $dll" ;;
    *) echo "imports $dll, which is not allowed"; status=1 ;;
  esac
done
# The import tables list "hint name" pairs after each DLL's "Hint/Ord" heading.
functions=$(awk '/Hint\/Ord/ {take = 1; next} take && NF == 0 {take = 0} take && NF >= 2 {print $NF}' <<<"$dump")
[ -n "$functions" ] || { echo "no imported functions found"; status=1; }
for function in $functions; do
  case "$function" in
    *A) echo "imports $function, the ANSI form"; status=1 ;;
  esac
done
exit $status
