#!/usr/bin/env bash
# Download throughput and peak memory of lumora-fetch --to-memory next to curl, on one 512 MiB
# file of random bytes served by nginx on 127.0.0.1 from a temporary folder.
#
#   bench/http_download.sh [path/to/lumora-fetch]
#
# Without a path, lumora-fetch is built in $BUILD_DIR (default: build). Rounds alternate
# between the two clients (five each, $ROUNDS to change); the script prints the median
# throughput of each, their ratio and the peak resident memory of each, and checks the bars:
# a ratio of at least 0.9 and a peak of at most the file size plus 32 MiB. For comparison it
# also times lumora-fetch writing the body to /dev/null, which leaves out the cost of filling
# fresh memory.
#
# The same file is then written to a file (-o FILE) and piped into another program (cat, which
# throws it away), by lumora-fetch and by curl in alternating rounds; the script prints the median
# throughput of each and the ratios (bar: at least 1, as fast as curl).
#
# Two more cases use a small raw server that sends prepared replies byte for byte:
# - a body of $CHUNKED_MIB MiB (default 10) sent as chunks of 1 byte and of 1 KiB, written with
#   -o FILE by lumora-fetch and by curl (bar: lumora-fetch within 2x of curl's time);
# - a reply announcing 3 GiB that sends 10 bytes and closes, read with --to-memory (bar: peak
#   resident memory under 100 MiB).
# A last section times the same file over https (TLS 1.3, AES-GCM) from a second nginx,
# lumora-fetch --to-memory next to curl, with the same bar of 0.9.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-5}
size_mib=${SIZE_MIB:-512}

source "$root/bench/common.sh"
bash "$root/scripts/setup" curl time

fetch=${1:-}
if [ -z "$fetch" ]; then
  build_dir=${BUILD_DIR:-$root/build}
  cmake -S "$root" -B "$build_dir" -G Ninja >/dev/null
  cmake --build "$build_dir" --target lumora-fetch >/dev/null
  fetch=$build_dir/tools/lumora-fetch
fi

make_work_folder http-bench

mkdir -p "$work/www"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/www/payload.bin"
file_bytes=$(stat -c %s "$work/www/payload.bin")

port=$(free_port)
start_nginx "$work" "  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }"
url=http://127.0.0.1:$port/payload.bin
for _ in $(seq 100); do
  curl -s -o /dev/null --head "$url" && break
  sleep 0.1
done

# Runs one download; prints "seconds peak_kib".
measure() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$work/time.txt" "$@"
  end=$(date +%s.%N)
  local peak
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  awk -v s="$start" -v e="$end" -v p="$peak" 'BEGIN { printf "%.3f %d\n", e - s, p }'
}

: >"$work/fetch.txt"
: >"$work/curl.txt"
: >"$work/null.txt"
for round in $(seq "$rounds"); do
  measure "$fetch" --to-memory "$url" >>"$work/fetch.txt"
  measure curl -s -o /dev/null "$url" >>"$work/curl.txt"
  measure bash -c 'exec "$0" "$1" >/dev/null' "$fetch" "$url" >>"$work/null.txt"
  echo "round $round: lumora-fetch $(tail -1 "$work/fetch.txt" | cut -d' ' -f1) s," \
    "curl $(tail -1 "$work/curl.txt" | cut -d' ' -f1) s," \
    "lumora-fetch to /dev/null $(tail -1 "$work/null.txt" | cut -d' ' -f1) s"
done

# To a file and into a pipe, lumora-fetch and curl in turn.
for name in fetch-file curl-file fetch-pipe curl-pipe; do : >"$work/$name.txt"; done
for round in $(seq "$rounds"); do
  measure "$fetch" -o "$work/out.bin" "$url" >>"$work/fetch-file.txt"
  cmp -s "$work/www/payload.bin" "$work/out.bin" || echo "lumora-fetch -o wrote a wrong file" >&2
  measure curl -s -o "$work/out.bin" "$url" >>"$work/curl-file.txt"
  rm -f "$work/out.bin"
  measure bash -c 'set -o pipefail; "$0" "$1" | cat >/dev/null' "$fetch" "$url" \
    >>"$work/fetch-pipe.txt"
  measure bash -c 'set -o pipefail; curl -s "$0" | cat >/dev/null' "$url" >>"$work/curl-pipe.txt"
  echo "round $round: -o FILE lumora-fetch $(tail -1 "$work/fetch-file.txt" | cut -d' ' -f1) s," \
    "curl $(tail -1 "$work/curl-file.txt" | cut -d' ' -f1) s;" \
    "piped lumora-fetch $(tail -1 "$work/fetch-pipe.txt" | cut -d' ' -f1) s," \
    "curl $(tail -1 "$work/curl-pipe.txt" | cut -d' ' -f1) s"
done

# Serves the file named by each connection's request path from $work/raw, as it is (head and
# body prepared), then closes.
cat >"$work/raw_server.py" <<'PY'
import os, socket, sys, threading
folder = sys.argv[1]
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
def serve(connection):
    with connection:
        head = b""
        while b"\r\n\r\n" not in head:
            data = connection.recv(4096)
            if not data:
                return
            head += data
        name = head.split(b" ")[1].decode().lstrip("/")
        with open(os.path.join(folder, name), "rb") as reply:
            connection.sendfile(reply)
        connection.shutdown(socket.SHUT_WR)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
PY
chunked_mib=${CHUNKED_MIB:-10}
mkdir -p "$work/raw"
python3 - "$work/raw" "$chunked_mib" <<'PY'
import os, sys
folder, mib = sys.argv[1], int(sys.argv[2])
total = mib * 1024 * 1024
head = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
for name, size in (("chunks-1", 1), ("chunks-1024", 1024)):
    chunk = b"%x\r\n" % size + b"x" * size + b"\r\n"
    with open(os.path.join(folder, name), "wb") as out:
        out.write(head + chunk * (total // size) + b"0\r\n\r\n")
with open(os.path.join(folder, "announced"), "wb") as out:
    out.write(b"HTTP/1.1 200 OK\r\nContent-Length: 3221225472\r\n\r\n0123456789")
PY
python3 "$work/raw_server.py" "$work/raw" >"$work/raw_port.txt" &
stop_at_exit $!
for _ in $(seq 100); do
  [ -s "$work/raw_port.txt" ] && break
  sleep 0.1
done
raw_url=http://127.0.0.1:$(cat "$work/raw_port.txt")

for size in 1 1024; do
  : >"$work/fetch-chunks-$size.txt"
  : >"$work/curl-chunks-$size.txt"
  for round in $(seq "$rounds"); do
    measure "$fetch" -o "$work/out.bin" "$raw_url/chunks-$size" >>"$work/fetch-chunks-$size.txt"
    cmp -s <(head -c $((chunked_mib * 1048576)) /dev/zero | tr '\0' x) "$work/out.bin" ||
      echo "lumora-fetch -o wrote a wrong file for chunks of $size bytes" >&2
    measure curl -s -o "$work/out.bin" "$raw_url/chunks-$size" >>"$work/curl-chunks-$size.txt"
  done
done
measure "$fetch" --to-memory "$raw_url/announced" >"$work/announced.txt" 2>/dev/null || true
announced_peak=$(cut -d' ' -f2 "$work/announced.txt")

mib=$(awk -v b="$file_bytes" 'BEGIN { print b / 1048576 }')
fetch_rate=$(awk -v m="$mib" '{ print m / $1 }' "$work/fetch.txt" | median)
curl_rate=$(awk -v m="$mib" '{ print m / $1 }' "$work/curl.txt" | median)
null_rate=$(awk -v m="$mib" '{ print m / $1 }' "$work/null.txt" | median)
fetch_peak=$(cut -d' ' -f2 "$work/fetch.txt" | sort -n | tail -1)
curl_peak=$(cut -d' ' -f2 "$work/curl.txt" | sort -n | tail -1)
ratio=$(awk -v f="$fetch_rate" -v c="$curl_rate" 'BEGIN { print f / c }')
peak_limit_kib=$((file_bytes / 1024 + 32 * 1024))

printf 'file: %d bytes, %d rounds each\n' "$file_bytes" "$rounds"
printf 'lumora-fetch --to-memory: median %.1f MiB/s, peak RSS %d KiB\n' "$fetch_rate" "$fetch_peak"
printf 'curl -s -o /dev/null:     median %.1f MiB/s, peak RSS %d KiB\n' "$curl_rate" "$curl_peak"
printf 'lumora-fetch > /dev/null: median %.1f MiB/s (no memory stream; for comparison)\n' "$null_rate"
printf 'throughput ratio (lumora-fetch --to-memory / curl): %.3f (bar: at least 0.9)\n' "$ratio"
printf 'lumora-fetch peak within file size + 32 MiB (%d KiB): %s\n' "$peak_limit_kib" \
  "$([ "$fetch_peak" -le "$peak_limit_kib" ] && echo yes || echo NO)"
for way in file pipe; do
  fetch_way_rate=$(awk -v m="$mib" '{ print m / $1 }' "$work/fetch-$way.txt" | median)
  curl_way_rate=$(awk -v m="$mib" '{ print m / $1 }' "$work/curl-$way.txt" | median)
  printf '%s: lumora-fetch median %.1f MiB/s, curl %.1f MiB/s, ratio %.3f (bar: at least 1): %s\n' \
    "$([ "$way" = file ] && echo "-o FILE" || echo "piped to cat")" "$fetch_way_rate" \
    "$curl_way_rate" "$(awk -v f="$fetch_way_rate" -v c="$curl_way_rate" 'BEGIN { print f / c }')" \
    "$(awk -v f="$fetch_way_rate" -v c="$curl_way_rate" 'BEGIN { print (f >= c) ? "yes" : "NO" }')"
done
for size in 1 1024; do
  fetch_time=$(cut -d' ' -f1 "$work/fetch-chunks-$size.txt" | median)
  curl_time=$(cut -d' ' -f1 "$work/curl-chunks-$size.txt" | median)
  printf '%d MiB in chunks of %d bytes to -o FILE: lumora-fetch %.3f s, curl %.3f s, ratio %.2f' \
    "$chunked_mib" "$size" "$fetch_time" "$curl_time" \
    "$(awk -v f="$fetch_time" -v c="$curl_time" 'BEGIN { print f / c }')"
  printf ' (bar: at most 2): %s\n' \
    "$(awk -v f="$fetch_time" -v c="$curl_time" 'BEGIN { print (f <= 2 * c) ? "yes" : "NO" }')"
done
printf 'lumora-fetch --to-memory against 3 GiB announced, 10 bytes sent: peak RSS %d KiB' \
  "$announced_peak"
printf ' (bar: under 100 MiB): %s\n' "$([ "$announced_peak" -lt 102400 ] && echo yes || echo NO)"

# ---- https ---------------------------------------------------------------------------------
# The same file over TLS 1.3 with AES-GCM from a second nginx, with a certificate made here;
# lumora-fetch --to-memory next to curl, both checking the certificate. Bar: at least 0.9.
mkdir -p "$work/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -keyout "$work/tls/key.pem" -out "$work/tls/cert.pem" -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 2>/dev/null
tls_port=$(free_port)
start_nginx "$work/tls" "  server {
    listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $work/tls/cert.pem;
    ssl_certificate_key $work/tls/key.pem;
    ssl_protocols TLSv1.3;
    ssl_conf_command Ciphersuites TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256;
    root $work/www;
  }"
tls_url=https://127.0.0.1:$tls_port/payload.bin
for _ in $(seq 100); do
  curl -s -o /dev/null --cacert "$work/tls/cert.pem" --head "$tls_url" && break
  sleep 0.1
done
"$fetch" -v --head --cacert "$work/tls/cert.pem" "$tls_url" 2>&1 | grep -m1 'Cipher:' || true

: >"$work/tls-fetch.txt"
: >"$work/tls-curl.txt"
: >"$work/tls-null.txt"
for round in $(seq "$rounds"); do
  measure "$fetch" --to-memory --cacert "$work/tls/cert.pem" "$tls_url" >>"$work/tls-fetch.txt"
  measure curl -s -o /dev/null --cacert "$work/tls/cert.pem" "$tls_url" >>"$work/tls-curl.txt"
  measure bash -c 'exec "$0" --cacert "$1" "$2" >/dev/null' "$fetch" "$work/tls/cert.pem" \
    "$tls_url" >>"$work/tls-null.txt"
  echo "https round $round: lumora-fetch $(tail -1 "$work/tls-fetch.txt" | cut -d' ' -f1) s," \
    "curl $(tail -1 "$work/tls-curl.txt" | cut -d' ' -f1) s," \
    "lumora-fetch to /dev/null $(tail -1 "$work/tls-null.txt" | cut -d' ' -f1) s"
done
tls_fetch_rate=$(awk -v m="$mib" '{ print m / $1 }' "$work/tls-fetch.txt" | median)
tls_curl_rate=$(awk -v m="$mib" '{ print m / $1 }' "$work/tls-curl.txt" | median)
tls_null_rate=$(awk -v m="$mib" '{ print m / $1 }' "$work/tls-null.txt" | median)
tls_ratio=$(awk -v f="$tls_fetch_rate" -v c="$tls_curl_rate" 'BEGIN { print f / c }')
printf 'https lumora-fetch --to-memory: median %.1f MiB/s\n' "$tls_fetch_rate"
printf 'https curl -s -o /dev/null:     median %.1f MiB/s\n' "$tls_curl_rate"
printf 'https lumora-fetch > /dev/null: median %.1f MiB/s (no memory stream; for comparison)\n' \
  "$tls_null_rate"
printf 'https throughput ratio (lumora-fetch --to-memory / curl): %.3f (bar: at least 0.9)\n' \
  "$tls_ratio"
