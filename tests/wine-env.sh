#!/usr/bin/env bash
# The test run's own Wine: a throwaway prefix, a persistent wineserver and an Xvfb display,
# all under ROOT (never the user's own prefix or display).
#   wine-env.sh ensure ROOT   set it up unless it is up already (safe to call concurrently)
#   wine-env.sh stop ROOT     stop the server and the display, and remove ROOT
# Wine's background processes keep the standard streams of whatever started them; everything
# is started here with /dev/null streams, or ctest would wait on their pipes, and without the
# lock's descriptor, or the next caller would wait on the lock for good.
set -u
action=$1
root=$2
prefix=$root/prefix

stop() {
  if [ -d "$prefix" ]; then
    WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1
    WINEPREFIX=$prefix wineserver -w </dev/null >/dev/null 2>&1
  fi
  if [ -f "$root/xvfb.pid" ]; then
    kill "$(cat "$root/xvfb.pid")" 2>/dev/null
  fi
  rm -rf "$root"
}

start_display() {
  rm -f "$root/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$root/display" \
    </dev/null >/dev/null 2>&1 9>&- &
  echo $! >"$root/xvfb.pid"
  for _ in $(seq 100); do
    [ -s "$root/display" ] && return 0
    sleep 0.1
  done
  echo "wine-env: Xvfb did not start" >&2
  return 1
}

write_env() {
  cat >"$root/env" <<ENV
export WINEPREFIX='$prefix'
export WINEDEBUG=-all
export WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=d;mshtml=d'
export DISPLAY=':$(tr -dc 0-9 <"$root/display")'
ENV
}

# Scratch places for tests that must not meet anything real: drive R: (a folder of its own, for
# drive-root cases) and a folder link under C:\e2e-links (Product\outside -> ..\Target), which
# a test program cannot make itself. The tests lay out the files; this makes only the folders,
# the drive and the link. Every test start comes through here while others run: what exists
# already is left as it is.
scratch() {
  local links=$prefix/drive_c/e2e-links
  mkdir -p "$root/drive-r" "$links/Product" "$links/Target"
  [ -L "$prefix/dosdevices/r:" ] || ln -s "$root/drive-r" "$prefix/dosdevices/r:"
  [ -L "$links/Product/outside" ] || ln -s ../Target "$links/Product/outside"
  # Wine links the user's Desktop, Documents, Downloads, Music, Pictures and Videos to the
  # machine's home folder. Here they are folders of the prefix, so that no test, not even a
  # failing one, reaches that home folder through them.
  local folder
  for folder in "$prefix"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
    if [ -L "$folder" ]; then
      rm "$folder" && mkdir "$folder"
    fi
  done
}

ensure() {
  mkdir -p "$root"
  exec 9>"$root/lock"
  flock 9
  if [ -f "$root/ready" ]; then
    # The display may have gone with an interrupted run; the prefix stays usable.
    if ! kill -0 "$(cat "$root/xvfb.pid" 2>/dev/null)" 2>/dev/null; then
      start_display || return 1
      write_env
    fi
    scratch
    return 0
  fi
  rm -rf "$prefix"
  start_display || return 1
  write_env
  . "$root/env"
  wineserver -p </dev/null >/dev/null 2>&1 9>&-
  wineboot -i </dev/null >/dev/null 2>&1 9>&- || { echo "wine-env: wineboot failed" >&2; return 1; }
  # No window manager under Xvfb: unmanaged windows, or each window waits seconds for one.
  # No crash dialog: a crashing test program must end, not wait for a click.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 9>&-
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1 9>&-
  scratch
  touch "$root/ready"
}

case $action in
  ensure) ensure ;;
  stop) stop ;;
  *) echo "usage: wine-env.sh ensure|stop ROOT" >&2; exit 2 ;;
esac
