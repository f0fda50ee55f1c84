#!/usr/bin/env bash
# Installs what is missing, builds Tundrel, and then runs it or its tests.
#   scripts/setup.sh run     build and start the program
#   scripts/setup.sh test    build and run the whole test suite on an X server of its own, with
#                            loopback alone where the machine allows a network namespace
#   scripts/setup.sh build   build only
#   scripts/setup.sh fuzz    build the fuzz targets (clang, in $TUNDREL_FUZZ_BUILD_DIR) and run
#                            each over its seeds and then for TUNDREL_FUZZ_SECONDS (20) seconds
# With TUNDREL_PHASE_LOG set, the time of each phase is added to that file, a line each.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TUNDREL_BUILD_DIR:-$root/build}"
mode="${1:-build}"

# Runs a phase and notes how long it took: "<name> <seconds>".
phase() {
    local name="$1" started status=0
    shift
    started=$(date +%s)
    "$@" || status=$?
    if [ -n "${TUNDREL_PHASE_LOG:-}" ]; then
        echo "$name $(( $(date +%s) - started ))" >> "$TUNDREL_PHASE_LOG"
    fi
    return "$status"
}

install_missing() {
    local missing=()
    while read -r pkg; do
        [ -z "$pkg" ] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$root/scripts/packages.txt"

    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing ${#missing[@]} missing packages: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# Tests check that numbers are written the same under a German numeric locale.
ensure_test_locale() {
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
        localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "Could not generate the de_DE.UTF-8 locale; the locale tests will skip."
    fi
}

build_all() {
    # Several build folders of one checkout share the compiler cache.
    export CCACHE_BASEDIR="$root"
    export CCACHE_NOHASHDIR=true
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" --parallel "${TUNDREL_JOBS:-$(nproc)}"
}

# One fuzz target over its seeds, then for a fixed time; a report stops the run and
# leaves the input under found/. Writes one result line to <name>.result.
fuzz_one() {
    local target="$1" corpus="$2" fuzz_build="$3" seconds="$4"
    local name log started
    name="$(basename "$target")"
    log="$fuzz_build/$name.log"
    mkdir -p "$corpus/$name" "$fuzz_build/found/$name"
    local unit="$5"
    started=$(date +%s)
    if "$target" -runs=0 -timeout="$unit" -artifact_prefix="$fuzz_build/found/$name/" "$corpus/$name" \
               > "$log" 2>&1 \
        && "$target" -max_total_time="$seconds" -timeout="$unit" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
               -artifact_prefix="$fuzz_build/found/$name/" "$corpus/$name" >> "$log" 2>&1; then
        echo "$name: no report in $(( $(date +%s) - started )) s" > "$fuzz_build/$name.result"
    else
        { echo "$name: REPORT (see $log)"; grep -E "ERROR|SUMMARY|runtime error" "$log" | head -5; } \
            > "$fuzz_build/$name.result"
    fi
}

fuzz_build_all() {
    local fuzz_build="$1"
    export CCACHE_BASEDIR="$root"
    export CCACHE_NOHASHDIR=true
    CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$fuzz_build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNDREL_FUZZ=ON
    cmake --build "$fuzz_build" --parallel "${TUNDREL_JOBS:-$(nproc)}"
}

# Each target over its seeds, then for a fixed time. Targets run side by side, one to a build
# job (TUNDREL_JOBS, else the cores): each keeps its own time and its own process. A unit (a seed
# included) that runs over 2 s (TUNDREL_FUZZ_UNIT_SECONDS) fails the target as a hang: every
# reader takes any input of the fuzzer's sizes in well under that with a core of its own (where
# more targets run at once than there are cores, the limit grows in proportion). Each target
# runs 20 s (TUNDREL_FUZZ_SECONDS) where there are cores enough for all of them in about two minutes; on fewer cores each runs less, so
# that the phase stays near two minutes, and never under 8 s.
fuzz_run_all() {
    local fuzz_build="$1"
    local corpus="$fuzz_build/corpus"
    python3 "$root/scripts/fuzz-seeds.py" "$corpus"
    local jobs targets seconds
    jobs=${TUNDREL_JOBS:-$(nproc)}
    targets=$(ls "$fuzz_build"/fuzz/fuzz-* 2>/dev/null | wc -l)
    seconds=$(( targets > 0 ? 120 * jobs / targets : 20 ))
    seconds=$(( seconds > 20 ? 20 : (seconds < 8 ? 8 : seconds) ))
    seconds="${TUNDREL_FUZZ_SECONDS:-$seconds}"
    local cores unit
    cores=$(nproc)
    unit="${TUNDREL_FUZZ_UNIT_SECONDS:-2}"
    unit=$(( jobs > cores ? (unit * jobs + cores - 1) / cores : unit ))
    echo "Fuzz targets: $targets, $jobs at a time, $seconds s each, a unit over $unit s a hang."
    for target in "$fuzz_build"/fuzz/fuzz-*; do
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
        fuzz_one "$target" "$corpus" "$fuzz_build" "$seconds" "$unit" &
    done
    wait
    local failed=0
    for target in "$fuzz_build"/fuzz/fuzz-*; do
        local name
        name="$(basename "$target")"
        cat "$fuzz_build/$name.result"
        grep -q "no report" "$fuzz_build/$name.result" || failed=1
    done
    return "$failed"
}

# The fuzz targets of tests/fuzz: one build folder of their own, built with clang.
fuzz_all() {
    local fuzz_build="${TUNDREL_FUZZ_BUILD_DIR:-$build-fuzz}"
    phase "fuzz-build" fuzz_build_all "$fuzz_build"
    phase "fuzz-runs" fuzz_run_all "$fuzz_build"
}

# The suite's X server, of the run's own: the server picks a free display number itself
# (-displayfd), so runs side by side never meet; it never resets (a reset when its last client
# leaves, between two tests, drops every atom and a connection made meanwhile can fail); and it
# takes as many clients as a full parallel run opens. Runs "$@" with DISPLAY on it.
with_display() {
    local number_file server status=0
    number_file="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset -maxclients 2048 3>"$number_file" \
        >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 600); do
        grep -q . "$number_file" && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q . "$number_file"; then
        echo "The suite's X server (Xvfb) did not start." >&2
        kill "$server" 2>/dev/null
        rm -f "$number_file"
        return 1
    fi
    env -u XAUTHORITY DISPLAY=":$(head -n1 "$number_file")" "$@" || status=$?
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -f "$number_file"
    return "$status"
}

# Runs "$@" in a network namespace of its own with loopback alone, where the machine allows one
# (as root, or through an unprivileged user namespace that maps the user to itself again inside),
# and says so to the suite with TUNDREL_LOOPBACK_ONLY=1. Elsewhere it runs as it is: the suite's
# network guard still refuses and reports every attempt to go beyond loopback.
loopback_only() {
    local enter='PATH="$PATH:/usr/sbin:/sbin"; ip link set lo up || exit 97'
    if ! PATH="$PATH:/usr/sbin:/sbin" command -v ip >/dev/null; then
        echo "No ip (iproute2) to bring loopback up in a namespace: the suite runs beside the machine's network." >&2
        "$@"
    elif [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
        unshare --net -- sh -c "$enter"'; TUNDREL_LOOPBACK_ONLY=1 exec "$@"' sh "$@"
    elif unshare --user --map-root-user --net true 2>/dev/null; then
        unshare --user --map-root-user --net -- sh -c "$enter"'; uid=$1 gid=$2; shift 2
            TUNDREL_LOOPBACK_ONLY=1 exec unshare --user --map-user="$uid" --map-group="$gid" -- "$@"' \
            sh "$(id -u)" "$(id -g)" "$@"
    else
        echo "No network namespace can be made here: the suite runs beside the machine's network." >&2
        "$@"
    fi
}

# What each failed test said, a few lines each, after ctest's summary: where only the end of a
# run's output is kept, why a test failed is still there.
failure_digest() {
    local failed="$build/Testing/Temporary/LastTestsFailed.log" log="$build/Testing/Temporary/LastTest.log"
    [ -f "$failed" ] && [ -f "$log" ] || return 0
    echo "What the failed tests said:"
    cut -d: -f2- "$failed" | while read -r name; do
        awk -v name="$name" '
            $0 ~ /^[0-9]+\/[0-9]+ Testing: / { inside = (substr($0, index($0, ": ") + 2) == name); taken = keep = seen = 0; next }
            !inside { next }
            /^<end of output>$/ {
                # Nothing gtest would name: the last lines the test wrote.
                for (i = (seen > 3 ? seen - 3 : 0); taken == 0 && i < seen; ++i) print "  " name ": " substr(last[i % 3], 1, 1200)
                inside = 0
                next
            }
            NF > 0 { last[seen % 3] = $0; seen++ }
            /: Failure$/ { keep = 4; next }
            /^\[ / { keep = 0 }
            keep > 0 && /^(Value of: |  Actual: (true|false)$|Expected: (true|false)$)/ { next }
            /Exception|Timeout|Segmentation|Aborted|AddressSanitizer|terminate called|what\(\)/ && keep == 0 { keep = 1 }
            keep > 0 && taken < 6 { print "  " name ": " substr($0, 1, 1200); keep--; taken++ }
        ' "$log"
    done
}

# The test mode's inner steps, inside the run's namespace: its X server, then the suite itself.
case "$mode" in
    with-display)
        with_display bash "$root/scripts/setup.sh" suite
        exit $?
        ;;
    suite)
        cd "$build"
        status=0
        ctest --output-on-failure --parallel "${TUNDREL_JOBS:-$(nproc)}" --timeout 900 || status=$?
        [ "$status" -eq 0 ] || failure_digest || true
        exit "$status"
        ;;
esac

phase "install" install_missing
if [ "$mode" = fuzz ]; then
    fuzz_all
    exit $?
fi
phase "build" build_all

case "$mode" in
    run)
        if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            echo "Tundrel needs a graphical desktop, and this session has no display (DISPLAY is not set)."
            exit 1
        fi
        exec "$build/Tundrel"
        ;;
    test)
        phase "install" ensure_test_locale
        # The official MCP client that the AI control check drives, pinned by its lock file.
        phase "install" bash -c 'cd "$1/tests/mcp/sdk" && npm ci --no-audit --no-fund --ignore-scripts' _ "$root" \
            || echo "Could not install the MCP client; its check will skip."
        phase "tests" loopback_only bash "$root/scripts/setup.sh" with-display
        ;;
    build)
        ;;
    *)
        echo "Unknown mode \"$mode\": use run, test, build or fuzz."
        exit 2
        ;;
esac
