# The set-up the download benchmarks share: a work folder that goes at exit together with the
# servers started for the run, free loopback ports, the median, and the servers themselves.
# Sourced by a script that runs with `set -euo pipefail`.

nginx=$(command -v nginx || echo /usr/sbin/nginx)
stop_at_exit_pids=()

# Makes the run's temporary folder, $work; it and every process given to stop_at_exit are gone
# when the script exits, however it exits.
make_work_folder() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-$1-XXXXXX")
  trap clean_up_at_exit EXIT
}

stop_at_exit() { stop_at_exit_pids+=("$1"); }

clean_up_at_exit() {
  local pid
  for pid in "${stop_at_exit_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The median of the numbers given, or of those on standard input (one a line) when none are.
median() {
  if [ $# -gt 0 ]; then printf '%s\n' "$@"; else cat; fi |
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Starts nginx as one foreground process without workers (it never switches user, root
# included) with its files in folder $1; $2 is what its http block holds besides the common
# lines (its servers, mostly).
start_nginx() {
  local folder=$1
  mkdir -p "$folder/tmp"
  cat >"$folder/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $folder/nginx.pid;
error_log $folder/error.log;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  client_body_temp_path $folder/tmp;
  proxy_temp_path $folder/tmp;
  fastcgi_temp_path $folder/tmp;
  uwsgi_temp_path $folder/tmp;
  scgi_temp_path $folder/tmp;
$2
}
CONF
  "$nginx" -p "$folder" -c "$folder/nginx.conf" -e "$folder/error.log" &
  stop_at_exit $!
}

# Starts tools/catalogue-server on catalogue folder $1 with the further arguments given, and
# sets $port to the port it listens on.
start_catalogue_server() {
  local catalogue=$1
  shift
  python3 "$root/tools/catalogue-server" --catalogue "$catalogue" --port 0 "$@" \
    >"$work/server.log" 2>&1 &
  stop_at_exit $!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^catalogue-server listening on .*:\([0-9]*\)$/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "the catalogue server did not start" >&2; exit 1; }
}
