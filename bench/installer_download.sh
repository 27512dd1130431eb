#!/usr/bin/env bash
# The installer window against the demo catalogue server on 127.0.0.1:
#   - start-up: time from process start to the window shown with the catalogue loaded;
#   - a 256 MiB download through the window (its work handler pumping window messages on every
#     block) next to lumora-fetch --to-memory of the same file, rounds alternating;
#   - peak resident memory of the installer during that download.
#
#   bench/installer_download.sh
#
# Builds Install and lumora-fetch in $BUILD_DIR (default: build). $ROUNDS (default 3) and
# $SIZE_MIB (default 256) change the run. The installer is driven by its automation variables
# (auto-confirmed message boxes, shell open printed) on Qt's offscreen platform. The bars
# (message processing costs at most 10% of throughput; peak memory at most the file size plus
# 96 MiB) are reported, not enforced.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-3}
size_mib=${SIZE_MIB:-256}
build_dir=${BUILD_DIR:-$root/build}
source "$root/bench/common.sh"

bash "$root/scripts/setup" time
cmake -S "$root" -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target Install lumora-fetch >/dev/null
install=$build_dir/src/app/Install
fetch=$build_dir/tools/lumora-fetch

make_work_folder installer-bench

mkdir -p "$work/catalogue/ver" "$work/catalogue/Client" "$work/drives"
echo '[{"Ver_Number":"256"}]' >"$work/catalogue/ver/all.json"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/catalogue/Client/TavrelClient256.exe"
file_bytes=$(stat -c %s "$work/catalogue/Client/TavrelClient256.exe")

start_catalogue_server "$work/catalogue"
url="http://127.0.0.1:$port/Download/Client/TavrelClient256.exe"

export QT_QPA_PLATFORM=offscreen
export LUMORA_CATALOGUE_HOST=127.0.0.1:$port
export LUMORA_DRIVE_C=$work/drives/c LUMORA_DRIVE_D=$work/drives/d

ms_of() { sed -n "s/^$1 \([0-9.]*\) ms.*/\1/p" "$2" | tail -1; }
peak_kib() { sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1"; }
mib_per_s() { python3 -c "print(f'{$file_bytes / 1048576 / ($1 / 1000):.1f}')"; }

startups=() runs=() shares=() windows=() fetches=() window_peaks=() fetch_peaks=()
for round in $(seq "$rounds"); do
  # Start-up alone: shown with the catalogue loaded, then closed.
  start=$(date +%s%N)
  LUMORA_REPORT_TIMES=1 LUMORA_QUIT_WHEN_SHOWN=1 "$install" 2>"$work/startup.log" >/dev/null
  runs+=("$(( ($(date +%s%N) - start) / 1000000 ))")
  startups+=("$(sed -n 's/^catalogue loaded after \([0-9.]*\) ms.*/\1/p' "$work/startup.log")")

  # lumora-fetch into memory.
  /usr/bin/time -v "$fetch" --to-memory "$url" >/dev/null 2>"$work/fetch.log" &
  start=$(date +%s%N)
  wait $!
  fetches+=("$(( ($(date +%s%N) - start) / 1000000 ))")
  fetch_peaks+=("$(peak_kib "$work/fetch.log")")

  # The window: confirm, download, save, decline the install, close.
  rm -rf "$work/drives"
  mkdir -p "$work/drives/d"
  LUMORA_REPORT_TIMES=1 LUMORA_AUTO_DOWNLOAD=1 LUMORA_AUTO_ANSWERS=yes,no LUMORA_SHELL_OPEN=print \
    LUMORA_QUIT_WHEN_SHOWN=1 /usr/bin/time -v "$install" >/dev/null 2>"$work/window.log"
  saved=$(stat -c %s "$work/drives/d/ZORA30/TavrelClient256.exe" 2>/dev/null || echo 0)
  [ "$saved" = "$file_bytes" ] || { cat "$work/window.log" >&2; echo "the window saved $saved bytes" >&2; exit 1; }
  windows+=("$(ms_of "body received in" "$work/window.log")")
  shares+=("$(sed -n 's/.*processor time \([0-9.]*\) ms (\([0-9.]*\) ms of it in work events).*/\2 \1/p' "$work/window.log" | awk '{printf "%.3f", $1 / $2}')")
  window_peaks+=("$(peak_kib "$work/window.log")")
  echo "round $round: start-up ${startups[-1]} ms (whole run ${runs[-1]} ms); window body ${windows[-1]} ms (work-event share of its processor time ${shares[-1]}), peak $((window_peaks[-1] / 1024)) MiB; lumora-fetch ${fetches[-1]} ms, peak $((fetch_peaks[-1] / 1024)) MiB"
done

startup=$(median "${startups[@]}")
window_ms=$(median "${windows[@]}")
fetch_ms=$(median "${fetches[@]}")
window_peak=$(printf '%s\n' "${window_peaks[@]}" | sort -n | tail -1)
echo
echo "start-up to window shown with the catalogue loaded (median): $startup ms from the application object; $(median "${runs[@]}") ms for the whole process from exec to exit"
echo "download of $size_mib MiB (median): window $(mib_per_s "$window_ms") MiB/s, lumora-fetch --to-memory $(mib_per_s "$fetch_ms") MiB/s"
python3 -c "r = $fetch_ms / $window_ms; print(f'window throughput / lumora-fetch throughput: {r:.3f} (bar: at least 0.900)')"
echo "share of the window's processor time spent in work events (median): $(median "${shares[@]}")"
echo "installer peak resident memory: $((window_peak / 1024)) MiB (bar: at most $((file_bytes / 1048576 + 96)) MiB)"
