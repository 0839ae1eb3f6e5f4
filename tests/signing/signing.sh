#!/usr/bin/env bash
# Signed uninstallers, with a test certificate made for the run and osslsigncode.
#   signing.sh setup OUT UNINST NATIVE_STAMP
#       a certificate and key in OUT; OUT/unsigned.exe (UNINST as built), OUT/stamped.exe (that
#       stamped with logs\custom.log by NATIVE_STAMP), OUT/signed.exe (UNINST signed) and
#       OUT/stamped-signed.exe (stamped.exe signed). The signed ones must verify, and a copy with
#       one trailer byte changed after signing must not.
#   signing.sh tool OUT WINE_ROOT WINDOWS_STAMP NATIVE_STAMP
#       both builds of the stamp tool on the signed images: --show reads them (name and level);
#       a name, --clear and --level are refused with the advice to stamp first, then sign, the
#       image unchanged and still verifying. On unsigned images both builds write the same
#       bytes; cut images are refused, not crashed on.
#   signing.sh run OUT WINE_ROOT PROGRAM CASE
#       runs SignedImage.CASE of PROGRAM (tests/e2e/signing_test.cpp) under the run's Wine, then
#       verifies every image the case kept in OUT/after.
set -u
mode=$1
out=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
verify() { osslsigncode verify -CAfile "$out/cert.pem" -in "$1" >"$out/verify.log" 2>&1; }

setup() {
  local uninst=$1 stamp=$2
  rm -rf "$out"
  mkdir -p "$out"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=uninst test signer" \
    -keyout "$out/key.pem" -out "$out/cert.pem" >/dev/null 2>&1 || { echo "openssl failed"; exit 1; }
  sign() { osslsigncode sign -certs "$out/cert.pem" -key "$out/key.pem" -in "$1" -out "$2" >/dev/null; }
  cp "$uninst" "$out/unsigned.exe"
  sign "$uninst" "$out/signed.exe" || fail "signing the built image"
  cp "$uninst" "$out/stamped.exe"
  "$stamp" "$out/stamped.exe" 'logs\custom.log' || fail "stamping before signing"
  sign "$out/stamped.exe" "$out/stamped-signed.exe" || fail "signing the stamped image"
  for image in signed stamped-signed; do
    verify "$out/$image.exe" || fail "$image.exe does not verify: $(cat "$out/verify.log")"
  done
  # The check that follows a run would see a changed trailer: the last byte of the name, just
  # before the certificate table.
  cp "$out/stamped-signed.exe" "$out/tampered.exe"
  printf 'X' | dd of="$out/tampered.exe" bs=1 seek=$(( $(stat -c %s "$uninst") - 2 )) conv=notrunc 2>/dev/null
  verify "$out/tampered.exe" && fail "a changed trailer still verifies"
  rm -f "$out/tampered.exe"
}

tool() {
  local root=$1 windows=$2 native=$3
  "$(dirname "$0")/../wine-env.sh" ensure "$root" || exit 1
  . "$root/env"
  local windows_dir
  windows_dir=$(winepath -w "$out" 2>/dev/null)
  # Each build of the tool as NAME COMMAND..., taking an image's path as its build sees it.
  run_tool() {
    local build=$1 image=$2
    shift 2
    if [ "$build" = native ]; then
      "$native" "$out/$image" "$@"
    else
      wine "$windows" "$windows_dir\\$image" "$@" </dev/null
    fi
  }
  for build in native windows; do
    for case in 'signed.exe|uninstal.ini' 'stamped-signed.exe|logs\custom.log'; do
      image=${case%%|*}
      shown=$(run_tool $build "$image" --show 2>&1 | tr -d '\r')
      expected=$(printf '%s\nlevel: requireAdministrator' "${case#*|}")
      [ "$shown" = "$expected" ] || fail "$build --show on $image printed «$shown», not «$expected»"
      cp "$out/$image" "$out/before.exe"
      for request in 'other.log' '--clear' '--level user' 'other.log --level highest'; do
        # shellcheck disable=SC2086  # the request is several arguments
        run_tool $build "$image" $request >"$out/message" 2>&1
        status=$?
        message=$(tr -d '\r' <"$out/message")
        [ "$status" -eq 1 ] || fail "$build $request on $image: exit code $status, not 1"
        case $message in
          *"is signed"*"Stamp the unsigned image first, then sign it."*) ;;
          *) fail "$build $request on $image: «$message» does not say to stamp first, then sign" ;;
        esac
        cmp -s "$out/before.exe" "$out/$image" || fail "$build $request changed $image"
      done
      verify "$out/$image" || fail "$image no longer verifies after $build's refusals"
      rm -f "$out/before.exe"
    done
  done
  rm -f "$out/message"
  # The two builds stamp unsigned images alike: a name into the image as built, and over
  # another name; --clear takes a stamped image back to the image as built, byte for byte; a
  # level alone or with a name, and --level admin takes a changed level back, byte for byte.
  # Each case: the image it starts from, the request, what --show prints afterwards ("as built":
  # the image as built again).
  cp "$out/unsigned.exe" "$out/leveled.exe"
  "$native" "$out/leveled.exe" --level user || fail "--level user on the image as built"
  for case in 'unsigned|logs\a.log|logs\a.log requireAdministrator' \
      'stamped|deep\b.log|deep\b.log requireAdministrator' 'stamped|--clear|as built' \
      'unsigned|--level user|uninstal.ini asInvoker' \
      'stamped|deep\b.log --level highest|deep\b.log highestAvailable' 'leveled|--level admin|as built'; do
    IFS='|' read -r from request after <<<"$case"
    for build in native windows; do
      cp "$out/$from.exe" "$out/$build.exe"
      # shellcheck disable=SC2086  # the request is several arguments
      run_tool $build $build.exe $request >/dev/null 2>&1 || fail "$build $request on $from.exe"
    done
    cmp -s "$out/native.exe" "$out/windows.exe" || fail "the builds differ on $request"
    cmp -s "$out/$from.exe" "$out/native.exe" && fail "$request changed nothing in $from.exe"
    if [ "$after" = "as built" ]; then
      cmp -s "$out/unsigned.exe" "$out/native.exe" || fail "$request left other bytes than the image as built"
    else
      shown=$("$native" "$out/native.exe" --show)
      expected=$(printf '%s\nlevel: %s' "${after% *}" "${after##* }")
      [ "$shown" = "$expected" ] || fail "after $request on $from.exe --show printed «$shown», not «$expected»"
    fi
  done
  rm -f "$out/native.exe" "$out/windows.exe" "$out/leveled.exe"
  # Cut images (inside the headers, the sections, the resources, the signature): answered or
  # refused, never a crash.
  for length in 63 200 1023 4096 18944 23100; do
    head -c $length "$out/stamped-signed.exe" >"$out/cut.exe"
    for request in --show '--level user' 'x.log'; do
      # shellcheck disable=SC2086
      "$native" "$out/cut.exe" $request >/dev/null 2>&1
      status=$?
      [ $status -le 1 ] || fail "$request on the first $length bytes: exit code $status"
    done
  done
  rm -f "$out/cut.exe"
}

run() {
  local root=$1 program=$2 case=$3
  rm -f "$out/after/$case"-*.exe
  local output
  output=$("$(dirname "$0")/../wine-run.sh" "$root" "$program" --gtest_filter="SignedImage.$case" 2>&1)
  echo "$output"
  # A filter that selects nothing passes: insist on the one case having run.
  grep -q '^\[  PASSED  \] 1 test\.' <<<"$output" || fail "SignedImage.$case did not pass"
  local kept=0
  for image in "$out/after/$case"-*.exe; do
    [ -e "$image" ] || continue
    kept=$((kept + 1))
    verify "$image" || fail "$(basename "$image") does not verify after the run: $(cat "$out/verify.log")"
  done
  [ $kept -gt 0 ] || fail "SignedImage.$case kept no image to verify"
}

case $mode in
  setup) setup "$3" "$4" ;;
  tool) tool "$3" "$4" "$5" ;;
  run) run "$3" "$4" "$5" ;;
  *) echo "usage: signing.sh setup|tool|run OUT ..." >&2; exit 2 ;;
esac
[ $failures -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok"
