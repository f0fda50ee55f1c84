#!/usr/bin/env bash
# Checks that every layer library takes symbols only from the layers its DEPS
# name (directly or through them), so the layers link in one pass in the order
# of their DEPS, and that the program is linked without a link group.
#   check-layers.sh NM MANIFEST LINK_RULES
# MANIFEST: one line per layer, "name|library|dep dep ...".
# LINK_RULES: the build files that hold the program's link command.
set -euo pipefail

nm_tool="$1"
manifest="$2"
shift 2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

declare -A deps library
names=()
while IFS='|' read -r name lib layerDeps; do
    [ -z "$name" ] && continue
    names+=("$name")
    library[$name]="$lib"
    deps[$name]="$layerDeps"
done < "$manifest"

# Everything a layer may call: the closure of its DEPS.
reach() {
    local start="$1" todo=("$1") seen=" $1 " next dep
    while [ "${#todo[@]}" -gt 0 ]; do
        next="${todo[0]}"
        todo=("${todo[@]:1}")
        for dep in ${deps[$next]:-}; do
            if [[ "$seen" != *" $dep "* ]]; then
                if [ -z "${library[$dep]:-}" ]; then
                    echo "Layer $next names $dep in its DEPS, which is no layer." >&2
                    exit 1
                fi
                seen+="$dep "
                todo+=("$dep")
            fi
        done
    done
    echo "$seen"
}

# The order the DEPS give, lowest layer first (also proves there is no cycle).
order=()
declare -A placed
while [ "${#order[@]}" -lt "${#names[@]}" ]; do
    progressed=0
    for name in "${names[@]}"; do
        [ -n "${placed[$name]:-}" ] && continue
        ready=1
        for dep in ${deps[$name]:-}; do
            [ -z "${placed[$dep]:-}" ] && ready=0
        done
        if [ "$ready" = 1 ]; then
            order+=("$name")
            placed[$name]=1
            progressed=1
        fi
    done
    if [ "$progressed" = 0 ]; then
        echo "The DEPS of the layers form a cycle." >&2
        exit 1
    fi
done
echo "Layers, lowest first: ${order[*]}"

# Strong definitions of every layer ("symbol layer"); weak ones come from headers
# (inline functions, templates) and belong to no layer.
for name in "${names[@]}"; do
    lib="${library[$name]}"
    if [ ! -f "$lib" ]; then
        echo "Missing layer library $lib (build first)." >&2
        exit 1
    fi
    "$nm_tool" --defined-only -g --format=posix "$lib" 2>/dev/null \
        | awk -v layer="$name" 'NF >= 2 && $2 ~ /^[TDBRGSCU]$/ { print $1, layer }' >> "$work/strong"
    "$nm_tool" --defined-only --format=posix "$lib" 2>/dev/null | awk 'NF >= 2 { print $1 }' | sort -u > "$work/own-$name"
done
sort -u "$work/strong" > "$work/strong-sorted"

failed=0
for name in "${names[@]}"; do
    allowed="$(reach "$name")"
    "$nm_tool" -u --format=posix "${library[$name]}" 2>/dev/null | awk 'NF >= 2 && $2 == "U" { print $1 }' | sort -u \
        | comm -23 - "$work/own-$name" > "$work/needs-$name"
    while read -r symbol from; do
        if [[ "$allowed" != *" $from "* ]]; then
            echo "Layer $name takes $(echo "$symbol" | c++filt) from layer $from, which its DEPS do not reach." >&2
            failed=1
        fi
    done < <(join "$work/needs-$name" "$work/strong-sorted")
done

for rules in "$@"; do
    if [ -f "$rules" ] && grep -E -e '--start-group|--end-group|LINK_GROUP' "$rules" > /dev/null; then
        echo "A link command in $rules uses a link group." >&2
        failed=1
    fi
done

if [ "$failed" = 0 ]; then
    echo "Every layer takes symbols only from the layers below it."
fi
exit "$failed"
