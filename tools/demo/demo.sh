#!/usr/bin/env bash
# make demo: installs a sample product in a demo Wine prefix with its NSIS installer
# (docs/examples/sample-app: files, a read-only file, a deep folder, registry keys, a shared
# library's count, an INI entry, its uninstall entry, uninst.exe and the log uninst-log wrote),
# uses it a little (files the program makes), and runs the uninstaller from the product folder
# as a user would. On your display when there is one (DISPLAY set; DEMO_AUTO=1 forces the other
# way); otherwise under Xvfb, where a driver answers the questions and saves a picture of each
# view under build/demo/. Ends by printing what was removed and what remains. A second run does
# the same with a product whose names and wording are Russian, laid out by hand with a
# hand-written UTF-8 log; under Xvfb a third run shows a small product at 144 DPI.
set -euo pipefail
# UTF-8 for the names Wine gives the Unix files, byte order for sort and comm.
export LC_ALL=C.UTF-8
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
vendor="$drive/Program Files/Common Files/Sample Vendor"
other="$drive/Program Files/Other App"
rm -rf "$app" "$vendor" "$other" "$demo/shots"
mkdir -p "$other"

# The installer, built as an installer author builds it (docs/shipping-uninst.md).
echo "Building the Sample App installer..."
"$top/docs/examples/sample-app/make-installer.sh" "$build" "$demo/installer" >"$demo/installer.txt" 2>&1 ||
  { cat "$demo/installer.txt"; exit 1; }
# The vendor's other product, installed before: its folder beside the product, its keys beside
# the product's, its entry in the vendor's key and INI file. All of it must stay.
echo "not ours" >"$other/keep.txt"
mkdir -p "$vendor"
printf '[Other App]\r\nPath=C:\\Program Files\\Other App\r\n' >"$vendor/vendor.ini"
quiet wine reg add 'HKLM\Software\Sample Vendor' /v 'Other App' /d 1.0 /f
quiet wine reg add 'HKCU\Software\Sample Vendor\Other App' /v Theme /d dark /f
# A count left by an earlier, interrupted demo would keep the shared library.
quiet wine reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' \
  /v 'C:\Program Files\Common Files\Sample Vendor\samplib.dll' /f || true
echo "Installing Sample App silently..."
wine "$demo/installer/SampleApp-2.1-setup.exe" /S </dev/null
# The product in use: a setting and a letter of the user's, which the installer never made.
printf '[Window]\r\nLeft=10\r\n' >"$app/settings.cfg"
printf 'Dear bank,\r\n' >"$app/templates/letters/formal/en/letter to the bank.txt"

# snapshot FILE FOLDER KEY...: the files below FOLDER (of Program Files), the vendor's shared
# folder and the other product's folder, and the keys named with the other product's, into
# FILE.files and FILE.keys. A library's files are left out: its folder stands for them.
snapshot() {
  local out=$1 folder=$2
  shift 2
  (cd "$drive/Program Files" && { find "$folder" "Common Files/Sample Vendor" "Other App" -path '*/library/*' -prune -o -print 2>/dev/null || true; } | sort) >"$out.files"
  # Exported rather than queried: reg.exe's listing shows characters outside the console's
  # code page as question marks, its UTF-16 export file keeps them.
  local export=$demo/keys.reg
  for key in "$@" 'HKCU\Software\Sample Vendor\Other App'; do
    rm -f "$export"
    wine reg export "$key" "$(winepath -w "$export")" /y </dev/null >/dev/null 2>&1 || continue
    iconv -f UTF-16LE -t UTF-8 "$export" | tr -d '\r' | sed -n 's/^\[\(.*\)\]$/\1/p'
  done | sort -u >"$out.keys"
}

# uninstall NAME FOLDER CAPTION KEY...: runs the uninstaller of the product in FOLDER (of
# Program Files) and prints what went and what stayed; pictures go to shots/NAME.
uninstall() {
  local name=$1 folder=$2 caption=$3
  shift 3
  local shots=$demo/shots/$name dir="C:\\Program Files\\$folder"
  mkdir -p "$shots"
  snapshot "$demo/$name-before" "$folder" "$@"
  echo "Running the uninstaller from $dir ..."
  if [ -n "$auto" ]; then
    wine "$build/tests/demo_driver.exe" "$dir" "$(winepath -w "$shots")" "$caption" </dev/null
    for bmp in "$shots"/*.bmp; do
      [ -e "$bmp" ] || continue
      convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
    done
  else
    (cd "$drive/Program Files/$folder" && wine uninst.exe </dev/null)
    # The second stage runs on after the first has ended; wait for its batch job to finish
    # (the copy and the batch job are in a folder of the run's own in TEMP).
    local temp
    temp=$(winepath -u "$(wine cmd /c echo %TEMP% </dev/null | tr -d '\r')")
    for _ in $(seq 600); do
      [ -n "$(find "$temp" -mindepth 2 -maxdepth 2 -name 'delstub.*' 2>/dev/null)" ] || break

      sleep 0.5
    done
  fi
  snapshot "$demo/$name-after" "$folder" "$@"
  echo
  echo "Removed:"
  comm -23 "$demo/$name-before.files" "$demo/$name-after.files" | sed 's|^|  C:\\Program Files\\|; s|/|\\|g'
  comm -23 "$demo/$name-before.keys" "$demo/$name-after.keys" | sed 's/^/  /'
  echo "Remains:"
  comm -12 "$demo/$name-before.files" "$demo/$name-after.files" | sed 's|^|  C:\\Program Files\\|; s|/|\\|g'
  comm -12 "$demo/$name-before.keys" "$demo/$name-after.keys" | sed 's/^/  /'
  if [ -n "$auto" ]; then
    echo "Pictures of the views: $(ls "$shots" | tr '\n' ' ')(in build/demo/shots/$name)"
  fi
  echo
}

uninstall en "Sample App" "Uninstall Sample App 2.1" \
  'HKLM\Software\Sample Vendor' 'HKCU\Software\Sample Vendor' 'HKCR\.sampledoc' 'HKCR\SampleApp.Document' \
  'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\SampleApp.exe' \
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SampleApp'

# The second product: Russian names and wording, from a UTF-8 log with its byte-order mark.
ru="$drive/Program Files/Пример"
rm -rf "$ru"
mkdir -p "$ru/документы" "$ru/данные"
cp "$build/uninst.exe" "$ru/uninst.exe"
cp "$build/uninst-plan.exe" "$ru/Пример.exe"
echo "Пример 1.0 - прочтите" >"$ru/прочтите.txt"
echo "Лицензия" >"$ru/лицензия.txt"
chmod a-w "$ru/лицензия.txt"
echo "1.0: первый выпуск" >"$ru/изменения.log"
for page in начало справка; do echo "<h1>$page</h1>" >"$ru/документы/$page.html"; done
echo "[Окно]" >"$ru/данные/настройки.cfg"
quiet wine reg add 'HKCU\Software\Пример' /v Версия /d 1.0 /f
quiet wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Пример' /v DisplayName /d 'Пример 1.0' /f
rudir='C:\Program Files\Пример'
# A library of 4,000 small files, each on a P line of its own as installers write them: a
# removal of a second or two, long enough to see the dialog's progress bar part-way.
library_lines=
for part in $(seq -w 1 40); do
  mkdir -p "$ru/данные/library/part$part"
  for item in $(seq -w 1 100); do
    echo "пример $part-$item" >"$ru/данные/library/part$part/item$item.dat"
    library_lines+="P0,$rudir\\данные\\library\\part$part\\item$item.dat,0"$'\n'
  done
done
{ printf '\357\273\277'; sed 's/$/\r/' <<LOG; } >"$ru/uninstal.ini"
[Strings]
A10,Пример 1.0
A48,Удаление
A43,Программа %s и все её компоненты будут удалены с компьютера. Продолжить?
A13,&Готово
A44,&Удалить
A45,Удалить &все
A46,&Закрыть
A50,Программа «Пример» удалена.
A51,Удалить также %s?
A52,Не удалось удалить %s. Повторить?
A53,Эти файлы остались на месте. Их можно удалить здесь.
A54,Удаление записей реестра...
A42,Удаление файлов программы...
A58,Подождите, пожалуйста.
A36,Не удалось скопировать %s в %s.
A49,Не удалось запустить %s.
[Registry]
J0,1,Software\\Пример,
J0,2,Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Пример,
[Files]
P0,$rudir\\Пример.exe,0
P0,$rudir\\прочтите.txt,0
P0,$rudir\\лицензия.txt,0
P0,$rudir\\изменения.log,1
P0,$rudir\\документы\\*.html,0
P0,$rudir\\данные\\настройки.cfg,2
${library_lines}U0,$rudir,1
LOG

uninstall ru "Пример" "Удаление Пример 1.0" \
  'HKCU\Software\Пример' 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Пример'
[ -n "$auto" ] || exit 0

# The third run, under Xvfb only: a small product at 144 DPI (150 %), so that the pictures in
# build/demo/shots/144-dpi show the dialog and its questions as a high-DPI screen gets them. Its
# log asks one question and leaves one file for the remaining-files list.
hidpi="$drive/Program Files/Sample App 144"
rm -rf "$hidpi"
mkdir -p "$hidpi/docs"
cp "$build/uninst.exe" "$hidpi/uninst.exe"
echo "read me" >"$hidpi/readme.txt"
echo "notes" >"$hidpi/docs/notes.txt"
echo "[Window]" >"$hidpi/settings.cfg"
hidir='C:\Program Files\Sample App 144'
sed 's/$/\r/' >"$hidpi/uninstal.ini" <<LOG
[Strings]
A10,Sample App 2.1 at 144 DPI
A48,Uninstall
A43,This removes %s and all of its components from your computer. Continue?
A13,&Finish
A44,&Delete
A45,Delete &all
A46,&Close
A50,Sample App has been removed.
A51,Also delete %s?
A53,These files were left in place. You can delete them here.
A42,Removing program files...
A58,Please wait.
[Files]
P0,$hidir\\readme.txt,0
P0,$hidir\\docs\\notes.txt,1
P0,$hidir\\settings.cfg,2
U0,$hidir,1
LOG
# Wine reads the DPI as each process starts.
quiet wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f
uninstall 144-dpi "Sample App 144" "Uninstall Sample App 2.1 at 144 DPI"
quiet wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f
"$top/tests/wine-env.sh" stop "$demo/wine"
