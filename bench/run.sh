#!/usr/bin/env bash
# Prints every figure of bench/README.md, each as a ratio measured side by
# side in one run (interleaved repetitions, min / median / max), so a noisy
# machine still gives a fair answer. Nothing here is a test.
#
#   bash bench/run.sh [--reps N] [--before BUILD_DIR] [--skip-build]
#
# Builds Release into build-bench/ (only the targets it needs). With
# --before, the same figures are taken for the programs of another build
# (an older commit built the same way, bench/ sources copied in) in the
# same run, each repetition measuring both builds in turn; each build runs
# against its own simulated devices. Tools: bc, strace (system calls),
# Xvfb (window start; its DAMAGE extension for the first frame), perf (CPU
# time as task-clock), xdotool (a click in the window); a line whose tool
# is missing says so and is skipped (apt-get
# install strace xvfb linux-perf xdotool). None of them is needed to build
# or run Varnel.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
reps=7
before=""
build=1
while [ $# -gt 0 ]; do
    case "$1" in
        --reps) reps=$2; shift 2 ;;
        --before) before=$(cd "$2" && pwd); shift 2 ;;
        --skip-build) build=0; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

after="$here/build-bench"
if [ "$build" = 1 ]; then
    cmake -S "$here" -B "$after" -DCMAKE_BUILD_TYPE=Release -DVARNEL_BUILD_TESTS=OFF \
        ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} \
        >/dev/null || exit 1
    cmake --build "$after" -j2 --target varnel varnel-cli varnel-devsim varnel-bench-protocol \
        varnel-bench-exchange varnel-bench-reference varnel-bench-empty-dialog \
        varnel-bench-window-start varnel-bench-import >/dev/null || exit 1
fi
builds=("$after")
[ -n "$before" ] && builds=("$before" "$after")
bin() { # bin BUILD NAME
    case "$2" in
        varnel) echo "$1/app/varnel" ;;
        varnel-cli) echo "$1/cli/varnel-cli" ;;
        varnel-devsim) echo "$1/devsim/varnel-devsim" ;;
        *) echo "$1/bench/$2" ;;
    esac
}
# Yardsticks come from the newest build.
ref=$(bin "$after" varnel-bench-reference)
empty=$(bin "$after" varnel-bench-empty-dialog)
wstart=$(bin "$after" varnel-bench-window-start)

work=$(mktemp -d)
# The simulated devices keep their stored values on a RAM disk where there
# is one: a store makes each write its state file durably, and 64 devices
# storing at once would otherwise put their syncs on the disk that the
# program's own backups and journal use, in the middle of what is measured.
devstate=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d -p "$work")
# The imports' journal records and backups stay in the run's directory,
# out of the user's own.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir -p "$XDG_CONFIG_HOME/varnel/ports"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work" "$devstate"
}
trap cleanup EXIT

# A profile whose values reply carries one 4000-byte value.
echo "big 3 4000 $(head -c 4000 /dev/zero | tr '\0' 'a' | od -v -An -tx1 | tr -d ' \n')" \
    >"$work/big.profile"
default_profile="$here/devsim/default.profile"

# start_device BUILD COM PROFILE [devsim options...]: waits for the ready line.
# TAG (environment) keeps the files of devices of another port directory apart.
start_device() {
    local b=$1 com=$2 profile=$3 f="$work/devsim${TAG:-}$2"
    shift 3
    "$(bin "$b" varnel-devsim)" --com "$com" --profile "$profile" \
        --state "$devstate/com${TAG:-}$com.state" --fresh "$@" >"$f.out" 2>"$f.err" &
    pids+=($!)
    for _ in $(seq 1000); do
        grep -q ready "$f.out" 2>/dev/null && return 0
        sleep 0.01
    done
    echo "device COM$com did not start: $(cat "$f.err")" >&2
    return 1
}
slave_of() { awk '/ready/ {print $NF}' "$work/devsim$1.out" | tail -1; }

now_ns() { date +%s%N; }
# stats: min / median / max of the numbers on stdin
stats() {
    sort -g | awk '{v[NR]=$1} END {if (NR==0) {print "n/a"; exit}
        printf "%.2f / %.2f / %.2f", v[1], v[int((NR+1)/2)], v[NR]}'
}
median() { sort -g | awk '{v[NR]=$1} END {if (NR) print v[int((NR+1)/2)]}'; }
div() { echo "scale=4; $1 / $2" | bc; }
elapsed_ms() { # elapsed_ms CMD...: wall time of one run in ms
    local a b
    a=$(now_ns)
    "$@" >/dev/null 2>&1
    b=$(now_ns)
    echo "scale=3; ($b - $a) / 1000000" | bc
}
cpu_ms() { # cpu_ms N CMD...: CPU time (user + system) of one run in ms, mean of N runs
    local n=$1
    shift
    (for _ in $(seq "$n"); do "$@" >/dev/null 2>&1; done; times) | tail -1 |
        awk -v n="$n" '{ split($1, u, "m"); split($2, s, "m"); sub("s", "", u[2]);
            sub("s", "", s[2]); printf "%.3f", (u[1] * 60 + u[2] + s[1] * 60 + s[2]) * 1000 / n }'
}
line() { printf '%-64s %s\n' "$1" "$2"; }
# task-clock (ms) of N runs of CMD, mean, as perf counts it from exec on:
# the same count for every program compared.
task_ms() {
    local n=$1
    shift
    perf stat -r "$n" -x, -e task-clock "$@" 2>&1 >/dev/null |
        awk -F, '/task-clock/ {printf "%.3f", $1}'
}
out() { echo "$work/$1.$2"; } # out FIGURE BUILD-INDEX: file of samples

echo "# Varnel benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -sr)"
echo "# machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"\
     "load $(cut -d' ' -f1-3 /proc/loadavg) at start, reps $reps"
for i in "${!builds[@]}"; do echo "# build $i: ${builds[$i]}"; done
echo "# figures: min / median / max"

# Devices of build i: COM base = 100 + 50 i.
#   +1 paced default, +2 paced 4000-byte, +3 unpaced default, +4 unpaced
#   4000-byte, +5 silent, +11..+18 paced default, +21..+28 unpaced default.
base() { echo $((100 + 50 * $1)); }
for i in "${!builds[@]}"; do
    b=${builds[$i]}; c=$(base "$i")
    start_device "$b" $((c + 1)) "$default_profile" --baud 115200
    start_device "$b" $((c + 2)) "$work/big.profile" --baud 115200
    start_device "$b" $((c + 3)) "$default_profile"
    start_device "$b" $((c + 4)) "$work/big.profile"
    start_device "$b" $((c + 5)) "$default_profile" --silent
    for k in $(seq 11 18); do start_device "$b" $((c + k)) "$default_profile" --baud 115200; done
    for k in $(seq 21 28); do start_device "$b" $((c + k)) "$default_profile"; done
done

# Ports in one process: 64 paced devices per build, COM50-COM113, each
# build's in a port directory of its own (the numbers overlap the above).
many=(1 8 32 64)
many_config() { echo "$work/many$1"; }
for i in "${!builds[@]}"; do
    mkdir -p "$(many_config "$i")/varnel/ports"
    for k in $(seq 50 113); do
        XDG_CONFIG_HOME=$(many_config "$i") TAG=many$i \
            start_device "${builds[$i]}" "$k" "$default_profile" --baud 115200
    done
done

# Earlier backups: directories of 0, 10 000 and 100 000 files named as the
# backups of earlier days of the port written to and of others.
backup_counts=(0 10000 100000)
for n in "${backup_counts[@]}"; do
    d="$work/backups$n/varnel/backups"
    mkdir -p "$d"
    chmod 700 "$work/backups$n" "$work/backups$n/varnel" "$d"
    [ "$n" -gt 0 ] && (cd "$d" && seq 1 "$n" |
        awk '{printf "COM%d-2026%02d%02d-%06d.ini\n", 100 + $1 % 60, 1 + $1 % 12, 1 + $1 % 28, $1}' |
        xargs touch)
done

# The short-key parameter file of the import figure: 800 000 keys of eight
# characters, then one parameter of the table.
"$(bin "$after" varnel-bench-import)" --make-short "$work/short.ini" 800000 ||
    echo "# varnel-bench-import missing: import figure skipped" >&2

# Bytes each chain (items + values) puts on the wire, from the yardstick.
c=$(base 0)
bytes_default=$("$ref" "$(slave_of $((c + 3)))" 1 | awk '/bytes/ {print $2 + $3}')
bytes_big=$("$ref" "$(slave_of $((c + 4)))" 1 | awk '/bytes/ {print $2 + $3}')
wire_ms() { echo "scale=3; $1 * 10 * 1000 / 115200" | bc; }
wire_default=$(wire_ms "$bytes_default")
wire_big=$(wire_ms "$bytes_big")
echo "# wire: default profile $bytes_default bytes ($wire_default ms at 115200 baud),"\
     "4000-byte value $bytes_big bytes ($wire_big ms)"

"$(bin "$after" varnel-cli)" export COM$(($(base 0) + 11)) "$work/import.ini" >/dev/null 2>&1

for rep in $(seq "$reps"); do
    for i in "${!builds[@]}"; do
        b=${builds[$i]}; c=$(base "$i"); cli=$(bin "$b" varnel-cli)
        # 1. Paced full read: elapsed / wire time; process start apart.
        s=$(elapsed_ms "$cli" --help)
        echo "$s" >>"$(out start "$i")"
        d=$(elapsed_ms "$cli" read COM$((c + 1)))
        g=$(elapsed_ms "$cli" read COM$((c + 2)))
        div "$d" "$wire_default" >>"$(out paced_d "$i")"
        div "$g" "$wire_big" >>"$(out paced_b "$i")"
        div "$(echo "$d - $s" | bc)" "$wire_default" >>"$(out paced_d_net "$i")"
        div "$(echo "$g - $s" | bc)" "$wire_big" >>"$(out paced_b_net "$i")"
        # The yardstick on the same paced devices: what the line and the
        # device leave for any client.
        r=$("$ref" "$(slave_of $((c + 1)))" 1 | head -1)
        div "$(echo "scale=3; $r / 1000" | bc)" "$wire_default" >>"$(out paced_ref_d "$i")"
        r=$("$ref" "$(slave_of $((c + 2)))" 1 | head -1)
        div "$(echo "scale=3; $r / 1000" | bc)" "$wire_big" >>"$(out paced_ref_b "$i")"

        # 2. Unpaced chains in one process: program / yardstick, medians
        # of 20 chains each.
        for k in 3 4; do
            p=$("$(bin "$b" varnel-bench-exchange)" COM$((c + k)) 20 2>&1 >/dev/null | median)
            r=$("$ref" "$(slave_of $((c + k)))" 20 | grep -v bytes | median)
            div "$p" "$r" >>"$(out chain$k "$i")"
            echo "$p" >>"$(out chain${k}_us "$i")"
            echo "$r" >>"$(out chain${k}_ref_us "$i")"
        done

        # 5. Eight devices at once / one alone.
        one=$(elapsed_ms "$cli" import COM$((c + 11)) "$work/import.ini")
        a=$(now_ns)
        run=()
        for k in $(seq 11 18); do
            "$cli" import COM$((c + k)) "$work/import.ini" >/dev/null 2>&1 &
            run+=($!)
        done
        wait "${run[@]}"
        div "$(echo "scale=3; ($(now_ns) - $a) / 1000000" | bc)" "$one" >>"$(out par_import "$i")"
        # The same eight as one command: one process, one session per port.
        one=$(elapsed_ms "$cli" import COM$((c + 11)) "$work/import.ini")
        eight=$(elapsed_ms "$cli" import "$(seq -s, -f 'COM%g' $((c + 11)) $((c + 18)))" \
            "$work/import.ini")
        div "$eight" "$one" >>"$(out one_process_import "$i")"
        # 6. CPU time of one read, unpaced: program / yardstick (20 runs each),
        # as the shell's children (fork and exec on both sides), and as perf's
        # task-clock from exec on, both sides alike.
        div "$(cpu_ms 20 "$cli" read COM$((c + 3)))" \
            "$(cpu_ms 20 "$ref" "$(slave_of $((c + 3)))" 1)" >>"$(out read_cpu "$i")"
        if command -v perf >/dev/null; then
            p=$(task_ms 20 "$cli" read COM$((c + 3)))
            r=$(task_ms 20 "$ref" "$(slave_of $((c + 3)))" 1)
            div "$p" "$r" >>"$(out read_task "$i")"
            echo "$p" >>"$(out read_task_ms "$i")"
            echo "$r" >>"$(out read_task_ref_ms "$i")"
        fi
        # 7. Paced imports in one process on 1, 8, 32, 64 ports / one alone.
        one=""
        for n in "${many[@]}"; do
            t=$(XDG_CONFIG_HOME=$(many_config "$i") elapsed_ms "$cli" import \
                "$(seq -s, -f 'COM%g' 50 $((49 + n)))" "$work/import.ini")
            [ -z "$one" ] && one=$t
            div "$t" "$one" >>"$(out many$n "$i")"
        done
        # 8. An unpaced import with 0, 10 000, 100 000 earlier backups in the
        # backup directory / the same with none.
        none=""
        for n in "${backup_counts[@]}"; do
            t=$(XDG_STATE_HOME="$work/backups$n" elapsed_ms "$cli" import COM$((c + 3)) \
                "$work/import.ini")
            [ -z "$none" ] && none=$t
            div "$t" "$none" >>"$(out backups$n "$i")"
        done
        # 9. The import's read of the short-key file as a whole process /
        # wc -l of the same file.
        imp=$(bin "$b" varnel-bench-import)
        if [ -x "$imp" ] && [ -s "$work/short.ini" ]; then
            t=$(elapsed_ms "$imp" "$work/short.ini")
            w=$(elapsed_ms wc -l "$work/short.ini")
            div "$t" "$w" >>"$(out import_wc "$i")"
            echo "$t $w" >>"$(out import_wc_ms "$i")"
        fi
        one=$(elapsed_ms "$cli" read COM$((c + 21)))
        a=$(now_ns)
        run=()
        for k in $(seq 21 28); do
            "$cli" read COM$((c + k)) >/dev/null 2>&1 &
            run+=($!)
        done
        wait "${run[@]}"
        div "$(echo "scale=3; ($(now_ns) - $a) / 1000000" | bc)" "$one" >>"$(out par_read "$i")"
    done
done

for i in "${!builds[@]}"; do
    echo "## build $i: ${builds[$i]}"
    line "process start (varnel-cli --help), ms" "$(stats <"$(out start "$i")")"
    line "paced read, default profile: elapsed / wire time" "$(stats <"$(out paced_d "$i")")"
    line "  the same, less process start" "$(stats <"$(out paced_d_net "$i")")"
    line "  yardstick client on the same device: chain / wire time" "$(stats <"$(out paced_ref_d "$i")")"
    line "paced read, 4000-byte value: elapsed / wire time" "$(stats <"$(out paced_b "$i")")"
    line "  the same, less process start" "$(stats <"$(out paced_b_net "$i")")"
    line "  yardstick client on the same device: chain / wire time" "$(stats <"$(out paced_ref_b "$i")")"
    line "unpaced chain, default profile: program / yardstick" "$(stats <"$(out chain3 "$i")")"
    line "  program us | yardstick us" "$(stats <"$(out chain3_us "$i")") | $(stats <"$(out chain3_ref_us "$i")")"
    line "unpaced chain, 4000-byte value: program / yardstick" "$(stats <"$(out chain4 "$i")")"
    line "  program us | yardstick us" "$(stats <"$(out chain4_us "$i")") | $(stats <"$(out chain4_ref_us "$i")")"
    line "8 paced imports in parallel / one alone" "$(stats <"$(out par_import "$i")")"
    line "8 paced imports in one process / one alone" "$(stats <"$(out one_process_import "$i")")"
    line "CPU of one unpaced read: varnel-cli / yardstick" "$(stats <"$(out read_cpu "$i")")"
    if [ -s "$(out read_task "$i")" ]; then
        line "  the same as task-clock from exec, both alike" "$(stats <"$(out read_task "$i")")"
        line "  varnel-cli ms | yardstick ms" \
            "$(stats <"$(out read_task_ms "$i")") | $(stats <"$(out read_task_ref_ms "$i")")"
    fi
    for n in "${many[@]:1}"; do
        line "$n ports (COM50-): paced imports in one process / one" "$(stats <"$(out many$n "$i")")"
    done
    for n in "${backup_counts[@]:1}"; do
        line "unpaced import, $n earlier backups / none" "$(stats <"$(out backups$n "$i")")"
    done
    if [ -s "$(out import_wc "$i")" ]; then
        line "import's read of the short-key file / wc -l (whole processes)" \
            "$(stats <"$(out import_wc "$i")")"
        line "  import ms | wc -l ms" "$(cut -d' ' -f1 <"$(out import_wc_ms "$i")" | stats) | $(
            cut -d' ' -f2 <"$(out import_wc_ms "$i")" | stats)"
    fi
    line "8 unpaced reads in parallel / one alone" "$(stats <"$(out par_read "$i")")"
done

# 3. System calls per byte exchanged, whole varnel-cli read process, and of
# the program's own chain beyond a start-up (20 chains in one process).
if command -v strace >/dev/null; then
    calls_of() { strace -f -c -o "$work/strace" "$@" >/dev/null 2>&1; awk '/ total$/ {print $4}' "$work/strace"; }
    for i in "${!builds[@]}"; do
        b=${builds[$i]}; c=$(base "$i"); cli=$(bin "$b" varnel-cli)
        echo "## build $i: $b"
        for probe in "1 default paced $bytes_default" "2 4000-byte paced $bytes_big" \
                    "3 default unpaced $bytes_default" "4 4000-byte unpaced $bytes_big"; do
            set -- $probe
            calls=$(calls_of "$cli" read COM$((c + $1)))
            line "syscalls / byte, read $2 $3 (whole process)" \
                "$(div "$calls" "$4") ($calls calls, $4 bytes)"
        done
        ex=$(bin "$b" varnel-bench-exchange)
        for probe in "1 default paced $bytes_default" "2 4000-byte paced $bytes_big" \
                    "3 default unpaced $bytes_default" "4 4000-byte unpaced $bytes_big"; do
            set -- $probe
            one=$(calls_of "$ex" COM$((c + $1)) 1)
            many=$(calls_of "$ex" COM$((c + $1)) 11)
            line "syscalls / byte, $2 $3 chain (start-up excluded)" \
                "$(echo "scale=3; ($many - $one) / 10 / $4" | bc)"
        done
    done
else
    echo "# strace missing: system call counts skipped (apt-get install strace)"
fi

# 4. Wake-ups per second (voluntary + involuntary context switches of all
# threads) over 5 s.
switches() {
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {print s + 0}'
}
wakeups() { # wakeups PID
    local a b
    a=$(switches "$1"); sleep 5; b=$(switches "$1")
    echo "scale=1; ($b - $a) / 5" | bc
}
for i in "${!builds[@]}"; do
    b=${builds[$i]}; c=$(base "$i")
    echo "## build $i: $b"
    "$(bin "$b" varnel-cli)" --timeout 60 read COM$((c + 5)) >/dev/null 2>&1 &
    p=$!
    sleep 1
    line "wake-ups/s, varnel-cli waiting on a silent device" "$(wakeups $p)"
    kill $p 2>/dev/null; wait $p 2>/dev/null
    idle=$((c + 40))
    start_device "$b" $idle "$default_profile"
    p=${pids[-1]}
    sleep 1
    line "wake-ups/s, varnel-devsim without a client" "$(wakeups "$p")"
    slave=$(slave_of $idle)
    sleep 60 <>"$slave" &
    hold=$!
    sleep 0.5
    line "wake-ups/s, varnel-devsim with a silent client" "$(wakeups "$p")"
    kill $hold 2>/dev/null; wait $hold 2>/dev/null
    sleep 0.5
    : >"$work/first"
    for _ in $(seq "$reps"); do
        "$ref" "$slave" 1 | head -1 >>"$work/first"
        sleep 0.3
    done
    line "first chain of a new client on an idle device, us" "$(stats <"$work/first")"
done

# 6. Window start (fork and exec to the map of its window) / an empty
# QDialog, under Xvfb, and the window with its port open, idle.
if command -v Xvfb >/dev/null && [ -x "$wstart" ]; then
    Xvfb :87 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
    for rep in $(seq "$reps"); do
        e=$(DISPLAY=:87 "$wstart" "$empty" 2>/dev/null)
        l=$(DISPLAY=:87 "$wstart" "$empty" --label --size 881x614 2>/dev/null)
        # To the first drawn frame (the first damage of the mapped window).
        lf=$(DISPLAY=:87 "$wstart" --frame "$empty" --label --size 881x614 2>/dev/null)
        # The builds take turns at coming first.
        order=("${!builds[@]}")
        [ $((rep % 2)) = 0 ] && [ ${#builds[@]} = 2 ] && order=(1 0)
        for i in "${order[@]}"; do
            w=$(DISPLAY=:87 "$wstart" "$(bin "${builds[$i]}" varnel)" 2>/dev/null)
            wf=$(DISPLAY=:87 "$wstart" --frame "$(bin "${builds[$i]}" varnel)" 2>/dev/null)
            if [ -n "$lf" ] && [ -n "$wf" ]; then
                div "$wf" "$lf" >>"$(out winf "$i")"
                echo "$wf" >>"$(out winf_us "$i")"
            fi
            [ -n "$e" ] && [ -n "$l" ] && [ -n "$w" ] || continue
            div "$w" "$e" >>"$(out win "$i")"
            div "$w" "$l" >>"$(out winl "$i")"
            echo "$w" >>"$(out win_us "$i")"
        done
        echo "$e" >>"$work/empty_us"
        echo "$l" >>"$work/label_us"
        [ -n "$lf" ] && echo "$lf" >>"$work/labelf_us"
    done
    for i in "${!builds[@]}"; do
        echo "## build $i: ${builds[$i]}"
        line "window start to its first drawn frame / QDialog with one label" \
            "$(stats <"$(out winf "$i")")"
        line "  varnel us | one label us (first frame)" \
            "$(median <"$(out winf_us "$i")") | $(median <"$work/labelf_us")"
        line "window start to mapped / empty QDialog" "$(stats <"$(out win "$i")")"
        line "window start to mapped / QDialog with one label" "$(stats <"$(out winl "$i")")"
        line "  varnel us | empty us | one label us" \
            "$(median <"$(out win_us "$i")") | $(median <"$work/empty_us") | $(median <"$work/label_us")"
        if command -v perf >/dev/null; then
            cpu() { DISPLAY=:87 perf stat -r "$reps" -x, -e task-clock "$wstart" "$@" 2>&1 >/dev/null |
                awk -F, '/task-clock/ {printf "%.1f", $1}'; }
            line "  CPU ms to mapped: varnel | empty | one label" \
                "$(cpu "$(bin "${builds[$i]}" varnel)") | $(cpu "$empty") | $(cpu "$empty" --label --size 881x614)"
        fi
        # Idle with its port open: a device as COM9 (the window's probe
        # covers COM2-COM49), "获取参数列表" clicked (xdotool), one read done.
        start_device "${builds[$i]}" 9 "$default_profile"
        dev=${pids[-1]}
        DISPLAY=:87 "$(bin "${builds[$i]}" varnel)" >"$work/window.out" 2>&1 &
        p=$!
        if command -v xdotool >/dev/null &&
            id=$(DISPLAY=:87 timeout 20 xdotool search --sync --name Varnel1.1 | head -1) &&
            [ -n "$id" ]; then
            # The button's centre: template (47,287) size 57x17 in dialog
            # units of the window's base units (881x614 for 587x378).
            DISPLAY=:87 xdotool mousemove --window "$id" 113 480 click 1
            for _ in $(seq 100); do
                grep -q BeginReceive "$work/window.out" && break
                sleep 0.1
            done
            sleep 1
            line "wake-ups/s, window idle with its port open (read done)" "$(wakeups $p)"
        else
            sleep 2
            line "wake-ups/s, window idle (port not opened: xdotool missing)" "$(wakeups $p)"
        fi
        kill $p $dev 2>/dev/null; wait $p $dev 2>/dev/null
    done
else
    echo "# Xvfb or the window timer missing: window start skipped (apt-get install xvfb)"
fi

# 7. Protocol micro-benchmarks, as before.
for i in "${!builds[@]}"; do
    echo "## build $i: ${builds[$i]}"
    "$(bin "${builds[$i]}" varnel-bench-protocol)" --benchmark_counters_tabular=true 2>/dev/null |
        grep -E '^(BM_|Benchmark)'
done
