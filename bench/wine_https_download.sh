#!/usr/bin/env bash
# The Windows lumora-fetch.exe under Wine, over https (the system's TLS, verifying a certificate
# made here) next to the same over http: one file of random bytes served by one nginx on
# 127.0.0.1, on a plain and an encrypted port, written to NUL.
#
#   bench/wine_https_download.sh path/to/lumora-fetch.exe [Wine prefix]
#
# Rounds alternate between the two (five each, $ROUNDS to change); the file is $SIZE_MIB MiB
# (default 64). Prints the median throughput of each and their ratio. Each run includes the
# start of the program under Wine; a Wine server kept running for the prefix spares the runs
# its start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
fetch=$1
prefix=${2:-$(dirname "$(dirname "$(realpath "$fetch")")")/wineprefix}
rounds=${ROUNDS:-5}
size_mib=${SIZE_MIB:-64}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

make_work_folder wine-https-bench

mkdir -p "$work/www"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/www/payload.bin"
(
  cd "$work"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
    -out ca.pem -days 3 -subj /CN=Lumora-Bench-Authority 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key \
    -out server.csr -subj /CN=127.0.0.1 2>/dev/null
  echo "subjectAltName=IP:127.0.0.1" >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3 \
    -extfile server.ext -out server.pem 2>/dev/null
)
port=$(free_port)
tls_port=$(free_port)
start_nginx "$work" "  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
  server {
    listen 127.0.0.1:$tls_port ssl;
    root $work/www;
    ssl_certificate $work/server.pem;
    ssl_certificate_key $work/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
  }"
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$tls_port") 2>/dev/null && break
  sleep 0.1
done

cacert="Z:${work//\//\\}\\ca.pem"
# Runs one download; prints its seconds.
measure() {
  local start end
  start=$(date +%s.%N)
  wine "$fetch" "$@" -o NUL >/dev/null 2>"$work/errors.txt" || {
    cat "$work/errors.txt" >&2
    exit 1
  }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
wineserver -p30 2>/dev/null || true  # kept for the runs, unless one runs already
measure "http://127.0.0.1:$port/payload.bin" >/dev/null  # warm-up
: >"$work/https.txt"
: >"$work/http.txt"
for round in $(seq "$rounds"); do
  measure --cacert "$cacert" "https://127.0.0.1:$tls_port/payload.bin" >>"$work/https.txt"
  measure "http://127.0.0.1:$port/payload.bin" >>"$work/http.txt"
  echo "round $round: https $(tail -1 "$work/https.txt") s, http $(tail -1 "$work/http.txt") s"
done
https_rate=$(awk -v m="$size_mib" '{ print m / $1 }' "$work/https.txt" | median)
http_rate=$(awk -v m="$size_mib" '{ print m / $1 }' "$work/http.txt" | median)
printf 'file: %d MiB, %d rounds each\n' "$size_mib" "$rounds"
printf 'lumora-fetch.exe over https: median %.1f MiB/s\n' "$https_rate"
printf 'lumora-fetch.exe over http:  median %.1f MiB/s\n' "$http_rate"
printf 'throughput ratio (https / http): %.3f\n' \
  "$(awk -v a="$https_rate" -v b="$http_rate" 'BEGIN { print a / b }')"
