#!/usr/bin/env bash
# Where the CPU of one unpaced `varnel-cli read` goes, as differences of
# task-clock between programs that each do one step more. Nothing here is a
# test.
#
#   bash bench/read_cpu_parts.sh [BUILD_DIR] [ROUNDS] [CPUS]
#
# BUILD_DIR holds a Release build (default build-bench); each round takes
# every program in turn with `perf stat -r 50 -e task-clock` (counted from
# exec, threads included), pinned to CPUS (default 3,4), and the script
# prints min / median / max of each over the rounds, in ms and as a ratio
# to the C client of bench/. The small programs are built here with cc and
# c++ as Debian builds by default (-O2):
#   c-empty       a C program that prints a line: the process floor
#   c-gbk         the same, converting four GBK bytes with iconv first
#   cxx-iostream  a C++ program that prints a line through std::cout:
#                 the floor of a program linked with libstdc++
#   cxx-threads   the same, starting two threads and joining them
# and takes `varnel-cli --help`, `varnel-cli read COMn` on an unpaced
# device, the same with its lock file on a RAM disk (VARNEL_LOCK_DIR), and
# the C client on the same device. Tools: perf, taskset, bc, cc, c++.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-bench}" && pwd)
rounds=${2:-5}
cpus=${3:-3,4}
cli="$build/cli/varnel-cli"
ref="$build/bench/varnel-bench-reference"
for tool in perf taskset bc cc c++; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

work=$(mktemp -d)
lockdir=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d -p "$work")
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work" "$lockdir"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir -p "$XDG_CONFIG_HOME/varnel/ports"

cat >"$work/c-empty.c" <<'EOF'
#include <stdio.h>
int main(void) { puts("line"); return 0; }
EOF
cat >"$work/c-gbk.c" <<'EOF'
#include <iconv.h>
#include <stdio.h>
int main(void) {
    char in[] = "\xc9\xcf\xba\xa3", out[16], *ip = in, *op = out;
    size_t il = 4, ol = sizeof out;
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == (iconv_t)-1 || iconv(cd, &ip, &il, &op, &ol) == (size_t)-1) return 1;
    iconv_close(cd);
    fwrite(out, 1, sizeof out - ol, stdout);
    puts("");
    return 0;
}
EOF
cat >"$work/cxx-iostream.cpp" <<'EOF'
#include <iostream>
#include <string>
int main() { std::string s = "line"; std::cout << s << std::endl; }
EOF
cat >"$work/cxx-threads.cpp" <<'EOF'
#include <iostream>
#include <string>
#include <thread>
int main() {
    std::thread a([] {}), b([] {});
    a.join();
    b.join();
    std::string s = "line";
    std::cout << s << std::endl;
}
EOF
cc -O2 -o "$work/c-empty" "$work/c-empty.c" && cc -O2 -o "$work/c-gbk" "$work/c-gbk.c" &&
    c++ -O2 -o "$work/cxx-iostream" "$work/cxx-iostream.cpp" &&
    c++ -O2 -pthread -o "$work/cxx-threads" "$work/cxx-threads.cpp" || exit 1

"$build/devsim/varnel-devsim" --com 197 --profile "$here/devsim/default.profile" \
    --state "$work/com197.state" --fresh >"$work/dev.out" 2>"$work/dev.err" &
pid=$!
for _ in $(seq 500); do grep -q ready "$work/dev.out" 2>/dev/null && break; sleep 0.01; done
device=$(awk '/ready/ {print $NF}' "$work/dev.out")
[ -n "$device" ] || { echo "device did not start: $(cat "$work/dev.err")" >&2; exit 1; }

task_ms() {
    taskset -c "$cpus" perf stat -r 50 -x, -e task-clock "$@" 2>&1 >/dev/null |
        awk -F, '/task-clock/ {printf "%.3f", $1}'
}
names=(c-client c-empty c-gbk cxx-iostream cxx-threads cli-help cli-read cli-read-lock-tmpfs)
run() {
    case "$1" in
        c-client) task_ms "$ref" "$device" 1 ;;
        c-empty | c-gbk | cxx-iostream | cxx-threads) task_ms "$work/$1" ;;
        cli-help) task_ms "$cli" --help ;;
        cli-read) task_ms "$cli" read COM197 ;;
        cli-read-lock-tmpfs) VARNEL_LOCK_DIR="$lockdir" task_ms "$cli" read COM197 ;;
    esac
}
echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg), CPUs $cpus, $rounds rounds"
for r in $(seq "$rounds"); do
    ref_ms=$(run c-client)
    echo "$ref_ms" >>"$work/c-client.ms"
    echo 1 >>"$work/c-client.ratio"
    for n in "${names[@]:1}"; do
        t=$(run "$n")
        echo "$t" >>"$work/$n.ms"
        echo "scale=4; $t / $ref_ms" | bc >>"$work/$n.ratio"
    done
done
stats() {
    sort -g | awk '{v[NR]=$1} END {printf "%.2f / %.2f / %.2f", v[1], v[int((NR+1)/2)], v[NR]}'
}
echo "# end load $(cut -d' ' -f1-3 /proc/loadavg); min / median / max"
printf '%-22s %-24s %s\n' program "ms" "/ C client"
for n in "${names[@]}"; do
    printf '%-22s %-24s %s\n' "$n" "$(stats <"$work/$n.ms")" "$(stats <"$work/$n.ratio")"
done
