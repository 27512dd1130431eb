#!/usr/bin/env bash
# The installer window downloading the same 256 MiB setup program twice per round, from entries
# of one catalogue: one with "Ver_Size" and "Ver_Sha256" (checked as the bytes arrive), one
# without (not checked), rounds alternating; then the SHA-256 throughput of the system's crypto
# library (bench/crypto_bench).
#
#   bench/signed_download.sh
#
# Builds Install and crypto_bench in $BUILD_DIR (default: build). $ROUNDS (default 5) and
# $SIZE_MIB (default 256) change the run; $THROTTLE_KIB (KiB/s, default 0: none) has the server
# send at a network's speed instead of as fast as loopback allows. The bar (the checked download at least 0.9 of the
# unchecked one's throughput) is reported, not enforced. A signature is checked once per
# download, before the body, and costs nothing measurable next to it, so the build's key (or its
# absence) does not matter here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-5}
throttle=${THROTTLE_KIB:-0}
size_mib=${SIZE_MIB:-256}
build_dir=${BUILD_DIR:-$root/build}
source "$root/bench/common.sh"

cmake -S "$root" -B "$build_dir" -G Ninja -DLUMORA_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" --target Install crypto_bench >/dev/null
install=$build_dir/src/app/Install

make_work_folder signed-bench

mkdir -p "$work/catalogue/ver" "$work/catalogue/Client"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/catalogue/Client/TavrelClient256.exe"
cp "$work/catalogue/Client/TavrelClient256.exe" "$work/catalogue/Client/TavrelClient257.exe"
file_bytes=$(stat -c %s "$work/catalogue/Client/TavrelClient256.exe")
hash=$(sha256sum "$work/catalogue/Client/TavrelClient257.exe" | cut -d' ' -f1)
printf '[{"Ver_Number":"256"},{"Ver_Number":"257","Ver_Size":"%s","Ver_Sha256":"%s"}]\n' \
  "$file_bytes" "$hash" >"$work/catalogue/ver/all.json"

start_catalogue_server "$work/catalogue" --throttle "$throttle"

export QT_QPA_PLATFORM=offscreen
export LUMORA_CATALOGUE_HOST=127.0.0.1:$port
export LUMORA_DRIVE_C=$work/drives/c LUMORA_DRIVE_D=$work/drives/d

# Downloads list item $1 through the window; prints the body's milliseconds.
body_ms() {
  rm -rf "$work/drives"
  mkdir -p "$work/drives/d"
  LUMORA_REPORT_TIMES=1 LUMORA_AUTO_DOWNLOAD=$1 LUMORA_AUTO_ANSWERS=yes,no LUMORA_SHELL_OPEN=print \
    LUMORA_QUIT_WHEN_SHOWN=1 "$install" >/dev/null 2>"$work/window.log"
  local saved
  saved=$(find "$work/drives/d/ZORA30" -name 'TavrelClient*.exe' -size "${file_bytes}c" | wc -l)
  [ "$saved" = 1 ] || { cat "$work/window.log" >&2; echo "the window saved no whole file" >&2; exit 1; }
  sed -n 's/^body received in \([0-9.]*\) ms.*/\1/p' "$work/window.log" | tail -1
}

checked=() unchecked=()
for round in $(seq "$rounds"); do
  unchecked+=("$(body_ms 1)")
  checked+=("$(body_ms 2)")
  echo "round $round: body unchecked ${unchecked[-1]} ms, checked ${checked[-1]} ms"
done
unchecked_ms=$(median "${unchecked[@]}")
checked_ms=$(median "${checked[@]}")
echo
echo "download of $size_mib MiB (median body time): unchecked $unchecked_ms ms, checked $checked_ms ms"
python3 -c "r = $unchecked_ms / $checked_ms; print(f'checked throughput / unchecked throughput: {r:.3f} (bar: at least 0.900)')"
"$build_dir/bench/crypto_bench" "$size_mib"
