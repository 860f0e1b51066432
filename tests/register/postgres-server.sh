#!/usr/bin/env bash
# A PostgreSQL server of its own for the register's tests: initdb and pg_ctl from Debian's
# postgresql package in a fresh temporary folder, listening only on a unix socket there.
#   postgres-server.sh start STATE   starts it; STATE gets the folder and the address
#   postgres-server.sh stop STATE    stops it and removes the folder
# Where the server's programs are missing, start writes "missing" to STATE (the tests skip,
# saying so) and succeeds.
set -euo pipefail
action=$1
state=$2

bin=""
for candidate in /usr/lib/postgresql/*/bin; do
  [[ -x "$candidate/initdb" && -x "$candidate/pg_ctl" ]] && bin=$candidate
done

# initdb refuses to run as root: the server then runs as the package's postgres user.
as_server() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

case "$action" in
start)
  if [[ -z "$bin" ]]; then
    echo "missing: no /usr/lib/postgresql/*/bin/initdb and pg_ctl (Debian's postgresql package)" >"$state"
    echo "postgres-server.sh: PostgreSQL's server programs are missing; its tests will skip"
    exit 0
  fi
  dir=$(mktemp -d /tmp/emw-postgres.XXXXXX)
  chmod 755 "$dir"
  if [[ $(id -u) -eq 0 ]]; then
    chown postgres "$dir"
  fi
  user=$(as_server id -un)
  as_server "$bin/initdb" -D "$dir/data" -U "$user" --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log"
  as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $dir -c max_connections=200 -c fsync=off" start >/dev/null
  # libpq takes the socket's folder as the host, percent-encoded in the address.
  host=$(printf '%s' "$dir" | sed 's|/|%2F|g')
  printf '%s\npostgresql://%s@%s/postgres\n' "$dir" "$user" "$host" >"$state"
  echo "postgres-server.sh: started in $dir"
  ;;
stop)
  [[ -f "$state" ]] || exit 0
  dir=$(head -1 "$state")
  if [[ "$dir" != missing* && -d "$dir" ]]; then
    as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
    rm -rf "$dir"
  fi
  rm -f "$state"
  ;;
*)
  echo "usage: postgres-server.sh start|stop STATE" >&2
  exit 2
  ;;
esac
