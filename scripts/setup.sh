#!/usr/bin/env bash
# Installs what is missing, builds Tundrel, and then runs it or its tests.
#   scripts/setup.sh run     build and start the program
#   scripts/setup.sh test    build and run the whole test suite under Xvfb
#   scripts/setup.sh build   build only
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
    cmake --build "$build" --parallel "$(nproc)"
}

install_missing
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
        cd "$build"
        xvfb-run -a -s "-screen 0 1920x1200x24" \
            ctest --output-on-failure --parallel "$(nproc)" --timeout 900
        ;;
    build)
        ;;
    *)
        echo "Unknown mode \"$mode\": use run, test or build."
        exit 2
        ;;
esac
