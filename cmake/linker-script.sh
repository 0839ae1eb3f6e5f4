#!/bin/sh
# linker-script.sh LD OUTPUT: writes ld's default script for the uninstaller's link, less the
# four words of the constructor and destructor lists' ends (-1 and 0 around each list) that it
# puts after the code. Nothing runs those lists (there is no C runtime, and no static
# initialisers), and nothing names them; the symbols stay defined. Refuses a script that does
# not have exactly those four words.
set -e
ld=$1
out=$2
"$ld" --verbose | sed -n '/^=\{50\}$/,/^=\{50\}$/p' | sed '1d;$d' > "$out.all"
sed '/^ *LONG (-1);$/d; /^ *LONG (0);$/d' "$out.all" > "$out.new"
removed=$(( $(wc -l < "$out.all") - $(wc -l < "$out.new") ))
if [ "$removed" -ne 4 ] || ! grep -q '__CTOR_LIST__ = \.;' "$out.new"; then
  echo "linker-script.sh: ld's default script has not the constructor lists expected ($removed words)" >&2
  rm -f "$out.all" "$out.new"
  exit 1
fi
rm -f "$out.all"
mv "$out.new" "$out"
