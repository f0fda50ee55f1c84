#!/usr/bin/env bash
# Installs what is missing, builds Tundrel, and then runs it or its tests.
#   scripts/setup.sh run     build and start the program
#   scripts/setup.sh test    build and run the whole test suite under Xvfb
#   scripts/setup.sh build   build only
#   scripts/setup.sh fuzz    build the fuzz targets (clang, in $TUNDREL_FUZZ_BUILD_DIR) and run
#                            each over its seeds and then for TUNDREL_FUZZ_SECONDS (20) seconds
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TUNDREL_BUILD_DIR:-$root/build}"
mode="${1:-build}"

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

# The fuzz targets of tests/fuzz: one build folder of their own, built with clang.
fuzz_all() {
    local fuzz_build="${TUNDREL_FUZZ_BUILD_DIR:-$build-fuzz}"
    local seconds="${TUNDREL_FUZZ_SECONDS:-20}"
    export CCACHE_BASEDIR="$root"
    export CCACHE_NOHASHDIR=true
    CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$fuzz_build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNDREL_FUZZ=ON
    cmake --build "$fuzz_build" --parallel "${TUNDREL_JOBS:-$(nproc)}"

    local corpus="$fuzz_build/corpus"
    python3 "$root/scripts/fuzz-seeds.py" "$corpus"
    # As many targets at a time as build jobs (TUNDREL_JOBS, else the cores); each one runs alone in its process.
    local jobs
    jobs="${TUNDREL_JOBS:-$(nproc)}"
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

install_missing
if [ "$mode" = fuzz ]; then
    fuzz_all
    exit $?
fi
build_all

case "$mode" in
    run)
        if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            echo "Tundrel needs a graphical desktop, and this session has no display (DISPLAY is not set)."
            exit 1
        fi
        exec "$build/Tundrel"
        ;;
    test)
        ensure_test_locale
        # The official MCP client that the AI control check drives, pinned by its lock file.
        (cd "$root/tests/mcp/sdk" && npm ci --no-audit --no-fund --ignore-scripts) \
            || echo "Could not install the MCP client; its check will skip."
        cd "$build"
        xvfb-run -a -s "-screen 0 1920x1200x24" \
            ctest --output-on-failure --parallel "${TUNDREL_JOBS:-$(nproc)}" --timeout 900
        ;;
    build)
        ;;
    *)
        echo "Unknown mode \"$mode\": use run, test, build or fuzz."
        exit 2
        ;;
esac
