#!/usr/bin/env bash
# A private PostgreSQL server for the journal tests: a cluster of Debian's
# postgresql package in DIR, reached only through a Unix socket in DIR (no
# TCP port), trusted for local connections, with a database "varnel".
#
#   pg-test-server.sh start DIR    make (first time) and start it; print the
#                                  connection URI, also kept in DIR/uri
#   pg-test-server.sh stop DIR     stop it (the data stay)
#   pg-test-server.sh destroy DIR  stop it and remove DIR
#
# PostgreSQL refuses to run as root: as root the cluster belongs to the
# "postgres" system user (or "nobody" when there is none), and DIR to it.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop|destroy DIR" >&2
  exit 2
}
[ $# -eq 2 ] || usage
action=$1
dir=$2

bin=${VARNEL_PG_BIN:-}
if [ -z "$bin" ]; then
  for candidate in /usr/lib/postgresql/*/bin; do
    [ -x "$candidate/initdb" ] && bin=$candidate
  done
fi
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "pg-test-server: no PostgreSQL server found (install the postgresql package)" >&2
  exit 1
fi

owner=$(id -un)
as_owner() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
  owner=postgres
  id -u "$owner" >/dev/null 2>&1 || owner=nobody
  as_owner() { runuser -u "$owner" -- "$@"; }
fi

data=$dir/data

stop() {
  if [ -f "$data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null
  fi
}

case $action in
  start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    data=$dir/data
    [ "$(id -u)" -eq 0 ] && chown "$owner" "$dir"
    chmod 0700 "$dir"
    if [ ! -f "$data/PG_VERSION" ]; then
      as_owner "$bin/initdb" -D "$data" -U "$owner" --auth=trust -E UTF8 --no-sync \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    # A server left running by an interrupted test run is used as it is.
    if as_owner "$bin/pg_ctl" -D "$data" status >/dev/null 2>&1; then
      :
    elif ! as_owner "$bin/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $dir -c fsync=off" start >/dev/null; then
      cat "$dir/server.log" >&2
      exit 1
    fi
    if ! as_owner "$bin/psql" -h "$dir" -U "$owner" -d postgres -tAc \
      "SELECT 1 FROM pg_database WHERE datname = 'varnel'" | grep -q 1; then
      as_owner "$bin/createdb" -h "$dir" -U "$owner" varnel
    fi
    uri="postgresql:///varnel?host=$dir&user=$owner"
    echo "$uri" >"$dir/uri"
    echo "$uri"
    ;;
  stop)
    stop
    ;;
  destroy)
    stop || true
    rm -rf "$dir"
    ;;
  *)
    usage
    ;;
esac
