#!/usr/bin/env bash
# Every C++ file the repository tracks is laid out as .clang-format says.
# Usage: check-format.sh <clang-format> <source dir>
set -euo pipefail
tool="$1"
cd "$2"
if ! command -v "$tool" > /dev/null; then
    echo "$tool is missing: install clang-format-14" >&2
    exit 1
fi
if ! git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    echo "not a git checkout: nothing to check" >&2
    exit 0
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc')
if ((${#files[@]} == 0)); then
    exit 0
fi
# --dry-run -Werror prints each place that differs and fails when there is one.
printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" "$tool" --style=file --dry-run -Werror
