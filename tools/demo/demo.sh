#!/usr/bin/env bash
# make demo: lays out a sample product in a demo Wine prefix (files, a read-only file,
# subfolders, registry values and keys, its uninstall entry, an install log) and runs the
# uninstaller from the product folder as a user would. On your display when there is one
# (DISPLAY set; DEMO_AUTO=1 forces the other way); otherwise under Xvfb, where a driver
# answers the questions and saves a picture of each view under build/demo/. Ends by printing
# what was removed and what remains.
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$top/build
demo=$build/demo
auto=${DEMO_AUTO:-}
[ -n "${DISPLAY:-}" ] || auto=1

if [ -n "$auto" ]; then
  # A Wine with its own Xvfb display (the same set-up the tests use).
  "$top/tests/wine-env.sh" ensure "$demo/wine"
  . "$demo/wine/env"
else
  export WINEPREFIX=$demo/user-prefix WINEDEBUG=-all
  export WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=d;mshtml=d'
  [ -f "$WINEPREFIX/system.reg" ] || { echo "Making the demo's Wine prefix..."; wineboot -i </dev/null >/dev/null 2>&1; }
fi
quiet() { "$@" </dev/null >/dev/null 2>&1; }

drive=$WINEPREFIX/drive_c
app="$drive/Program Files/Sample App"
other="$drive/Program Files/Other App"
rm -rf "$app" "$other" "$demo/shots"
mkdir -p "$app/docs" "$app/data/cache" "$app/plugins" "$other" "$demo/shots"

# The product as its installer left it.
cp "$build/uninst.exe" "$app/uninst.exe"
cp "$build/uninst-plan.exe" "$app/SampleApp.exe"   # any program will do as the product
echo "Sample App 2.1 - read me" >"$app/readme.txt"
echo "Sample App licence terms" >"$app/license.txt"
chmod a-w "$app/license.txt"                        # shows as a read-only file
echo "2.1: first release" >"$app/changes.log"
for page in index usage faq; do echo "<h1>$page</h1>" >"$app/docs/$page.html"; done
echo "[Window]" >"$app/data/user.cfg"
echo "cache" >"$app/data/cache/thumbs.db"
echo "plugin" >"$app/plugins/export.dll"
# Someone else's files and settings, beside the product.
echo "not ours" >"$other/keep.txt"
quiet wine reg add 'HKCU\Software\Sample App' /v Version /d 2.1 /f
quiet wine reg add 'HKCU\Software\Sample App\Settings' /v LastRun /d today /f
quiet wine reg add 'HKCU\Software\Sample App\Settings\Window' /v Left /t REG_DWORD /d 10 /f
quiet wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SampleApp' /v DisplayName /d 'Sample App 2.1' /f
quiet wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SampleApp' /v UninstallString /d 'C:\Program Files\Sample App\uninst.exe' /f
quiet wine reg add 'HKCU\Software\Other Vendor' /v Keep /d yes /f

dir='C:\Program Files\Sample App'
sed 's/$/\r/' >"$app/uninstal.ini" <<LOG
[Strings]
A10,Sample App 2.1
A48,Uninstall
A43,This removes %s and all of its components from your computer. Continue?
A13,&Finish
A44,&Delete
A45,Delete &all
A46,&Close
A50,Sample App has been removed.
A51,Also delete %s?
A52,%s could not be deleted. Try again?
A53,These files were left in place. You can delete them here.
A54,Removing registry entries...
A42,Removing program files...
A58,Please wait.
A36,Could not copy %s to %s.
A49,Could not start %s.
[Registry]
J0,1,Software\\Sample App,
J0,1,Software\\Sample App\\Settings,LastRun
J0,2,Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SampleApp,
[Files]
P0,$dir\\SampleApp.exe,0
P0,$dir\\readme.txt,0
P0,$dir\\license.txt,0
P0,$dir\\changes.log,1
P0,$dir\\docs\\*.html,0
P0,$dir\\data\\user.cfg,2
U0,$dir\\plugins,1
U0,$dir,1
LOG

snapshot() {
  (cd "$drive/Program Files" && { find "Sample App" "Other App" 2>/dev/null || true; } | sort) >"$1.files"
  for key in 'HKCU\Software\Sample App' 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SampleApp' \
             'HKCU\Software\Other Vendor'; do
    wine reg query "$key" /s </dev/null 2>/dev/null | tr -d '\r' | grep -E '^HKEY' || true
  done | sort >"$1.keys"
}
snapshot "$demo/before"

echo "Running the uninstaller from C:\\Program Files\\Sample App ..."
if [ -n "$auto" ]; then
  wine "$build/tests/demo_driver.exe" "$dir" "$(winepath -w "$demo/shots")" \
    "Uninstall Sample App 2.1" </dev/null
  for bmp in "$demo/shots"/*.bmp; do
    [ -e "$bmp" ] || continue
    convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
else
  (cd "$app" && wine uninst.exe </dev/null)
  # The second stage runs on after the first has ended; wait for its batch job to finish.
  temp=$(winepath -u "$(wine cmd /c echo %TEMP% </dev/null | tr -d '\r')")
  for _ in $(seq 600); do
    [ -e "$temp/delstub.exe" ] || [ -e "$temp/delstub.bat" ] || break
    sleep 0.5
  done
fi
snapshot "$demo/after"

echo
echo "Removed:"
comm -23 "$demo/before.files" "$demo/after.files" | sed 's|^|  C:\\Program Files\\|; s|/|\\|g'
comm -23 "$demo/before.keys" "$demo/after.keys" | sed 's/^/  /'
echo "Remains:"
comm -12 "$demo/before.files" "$demo/after.files" | sed 's|^|  C:\\Program Files\\|; s|/|\\|g'
comm -12 "$demo/before.keys" "$demo/after.keys" | sed 's/^/  /'
if [ -n "$auto" ]; then
  echo "Pictures of the views: $(ls "$demo/shots" | tr '\n' ' ')(in build/demo/shots)"
  "$top/tests/wine-env.sh" stop "$demo/wine"
fi
