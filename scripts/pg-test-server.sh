#!/usr/bin/env bash
# A private PostgreSQL server for the journal tests: a cluster of Debian's
# postgresql package in DIR, reached through a Unix socket in DIR (trusted)
# and over TCP on the loopback address only (127.0.0.1, a free port), where
# the role "varnel_tcp" logs in with a password (scram-sha-256), with a
# database "varnel". The password is made at random on the first start and
# kept in files of DIR only (DIR is 0700): DIR/password and DIR/pgpass
# (a libpq password file, 0600); it never appears in a command line.
#
#   pg-test-server.sh start DIR    make (first time) and start it; print the
#                                  connection URI, also kept in DIR/uri; the
#                                  TCP URI (no password) is in DIR/tcp_uri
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
      # The socket is trusted; TCP takes a password, from the loopback only.
      printf '%s\n' 'local all all trust' 'host all all 127.0.0.1/32 scram-sha-256' |
        as_owner tee "$data/pg_hba.conf" >/dev/null
    fi
    if [ ! -f "$dir/password" ]; then
      (umask 077 && od -An -N16 -tx1 /dev/urandom | tr -d ' \n' | as_owner tee "$dir/password" >/dev/null)
    fi
    # A server left running by an interrupted test run is used as it is.
    if as_owner "$bin/pg_ctl" -D "$data" status >/dev/null 2>&1 && [ -f "$dir/tcp_uri" ]; then
      :
    else
      as_owner "$bin/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null 2>&1 || true
      # The port of an earlier start is kept (a test stops and starts the
      # server under the same URIs); other test runs on this machine have
      # servers of their own, so a port that is taken is tried again with
      # another.
      started=
      for attempt in 1 2 3 4 5 6 7 8 9 10; do
        if [ "$attempt" -eq 1 ] && [ -f "$dir/port" ]; then
          port=$(cat "$dir/port")
        else
          port=$((20000 + RANDOM % 40000))
        fi
        if as_owner "$bin/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 \
          -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" start >/dev/null; then
          started=1
          break
        fi
      done
      if [ -z "$started" ]; then
        cat "$dir/server.log" >&2
        exit 1
      fi
      echo "$port" | as_owner tee "$dir/port" >/dev/null
    fi
    port=$(cat "$dir/port")
    if ! as_owner "$bin/psql" -h "$dir" -p "$port" -U "$owner" -d postgres -tAc \
      "SELECT 1 FROM pg_database WHERE datname = 'varnel'" | grep -q 1; then
      as_owner "$bin/createdb" -h "$dir" -p "$port" -U "$owner" varnel
    fi
    # The TCP role: its password from the file, through standard input.
    password=$(cat "$dir/password")
    {
      echo "SELECT 'CREATE ROLE varnel_tcp LOGIN' WHERE NOT EXISTS"
      echo "  (SELECT 1 FROM pg_roles WHERE rolname = 'varnel_tcp') \\gexec"
      echo "ALTER ROLE varnel_tcp PASSWORD '$password';"
      echo "GRANT CREATE ON DATABASE varnel TO varnel_tcp;"
      # Its tables go to a schema of its own ("$user" is first in the
      # default search_path), apart from those made over the socket.
      echo "CREATE SCHEMA IF NOT EXISTS varnel_tcp AUTHORIZATION varnel_tcp;"
    } | as_owner "$bin/psql" -q -h "$dir" -p "$port" -U "$owner" -d varnel -v ON_ERROR_STOP=1 -f - >/dev/null
    (umask 077 && echo "127.0.0.1:$port:*:varnel_tcp:$password" | as_owner tee "$dir/pgpass" >/dev/null)
    echo "postgresql://varnel_tcp@127.0.0.1:$port/varnel" | as_owner tee "$dir/tcp_uri" >/dev/null
    uri="postgresql:///varnel?host=$dir&port=$port&user=$owner"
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
