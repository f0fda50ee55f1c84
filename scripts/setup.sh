#!/usr/bin/env bash
# Installs what is missing, builds Tundrel, and then runs it or its tests.
#   scripts/setup.sh run     build and start the program
#   scripts/setup.sh test    build and run the whole test suite under Xvfb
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
    started=$(date +%s)
    if "$target" -runs=0 "$corpus/$name" > "$log" 2>&1 \
        && "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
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

# Each target over its seeds, then for a fixed time. Targets run side by side, four to a
# build job (TUNDREL_JOBS, else the cores): each keeps its own time and its own process.
fuzz_run_all() {
    local fuzz_build="$1"
    local seconds="${TUNDREL_FUZZ_SECONDS:-20}"
    local corpus="$fuzz_build/corpus"
    python3 "$root/scripts/fuzz-seeds.py" "$corpus"
    local jobs
    jobs=$(( 4 * ${TUNDREL_JOBS:-$(nproc)} ))
    for target in "$fuzz_build"/fuzz/fuzz-*; do
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
        fuzz_one "$target" "$corpus" "$fuzz_build" "$seconds" &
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
        cd "$build"
        phase "tests" xvfb-run -a -s "-screen 0 1920x1200x24" \
            ctest --output-on-failure --parallel "${TUNDREL_JOBS:-$(nproc)}" --timeout 900
        ;;
    build)
        ;;
    *)
        echo "Unknown mode \"$mode\": use run, test, build or fuzz."
        exit 2
        ;;
esac
