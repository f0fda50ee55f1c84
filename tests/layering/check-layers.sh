#!/usr/bin/env bash
# Checks that every library takes symbols only from the libraries its DEPS and JUCE
# name (directly or through them), so the libraries link in one pass in the order of
# their DEPS; that every header a library's sources read (the compiler's record of them,
# by real path: check-includes.py) is its own or one of a library it reaches (JUCE modules
# too, the GUI's only when its own JUCE list names them), and that no include in src/
# walks up a folder or starts at the root; that
# every library but the window's does without the GUI (links no GUI library and takes no
# symbol from one); and that the program is linked without a link group.
#   check-layers.sh MANIFEST SOURCE_DIR WINDOW_LAYERS BUILD_DIR JUCE_MODULES_DIR LINK_RULES...
# MANIFEST: one line per library, "name|symbol list|dep dep ...|folder|skipped subfolders|JUCE modules";
#   the symbol lists are made by the build (list-symbols.sh), JUCE libraries are named juce_*.
# WINDOW_LAYERS: the libraries that may use the GUI besides every *_ui library, space-separated.
# BUILD_DIR: where the compiler's record of the headers each object read is (check-includes.py).
# LINK_RULES: the build files that hold the program's link command.
set -euo pipefail

manifest="$1"
source_dir="$2"
window_layers="$3"
build_dir="$4"
juce_modules="$5"
shift 5

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

declare -A deps symbols folder
names=()
while IFS='|' read -r name list node_deps node_folder _; do
    [ -z "$name" ] && continue
    names+=("$name")
    symbols[$name]="$list"
    deps[$name]="$node_deps"
    folder[$name]="$node_folder"
done < "$manifest"

failed=0
fail() {
    echo "$*" >&2
    failed=1
}

# The order the DEPS give, lowest first (also proves there is no cycle).
order=()
declare -A placed
while [ "${#order[@]}" -lt "${#names[@]}" ]; do
    progressed=0
    for name in "${names[@]}"; do
        [ -n "${placed[$name]:-}" ] && continue
        ready=1
        for dep in ${deps[$name]}; do
            if [ -z "${symbols[$dep]:-}" ]; then
                echo "Library $name names $dep in its DEPS, which is no library." >&2
                exit 1
            fi
            [ -z "${placed[$dep]:-}" ] && ready=0
        done
        if [ "$ready" = 1 ]; then
            order+=("$name")
            placed[$name]=1
            progressed=1
        fi
    done
    if [ "$progressed" = 0 ]; then
        echo "The DEPS of the libraries form a cycle." >&2
        exit 1
    fi
done
echo "Libraries, lowest first: ${order[*]}"

# Everything a library may call: itself and the closure of its DEPS, built lowest first.
declare -A reach
for name in "${order[@]}"; do
    all=" $name "
    for dep in ${deps[$name]}; do
        for reached in ${reach[$dep]}; do
            [[ "$all" != *" $reached "* ]] && all+="$reached "
        done
    done
    reach[$name]="$all"
    for reached in $all; do
        echo "$name $reached"
    done >> "$work/allowed"
done

# Symbols: every "U" of a library against the library that holds its strong definition.
for name in "${names[@]}"; do
    if [ ! -f "${symbols[$name]}" ]; then
        echo "Missing symbol list ${symbols[$name]} (build first)." >&2
        exit 1
    fi
    echo "${symbols[$name]} $name"
done > "$work/lists"
# shellcheck disable=SC2046
awk 'FNR == 1 { part++ }
     part == 1 { allowed[$1 " " $2] = 1; next }
     part == 2 { library[$1] = $2; next }
     {
         here = library[FILENAME]
         if ($1 == "D") {
             if (!($2 in owner))
                 owner[$2] = here
         } else
             wanted[here " " $2] = 1
     }
     END {
         for (pair in wanted) {
             split(pair, p, " ")
             from = owner[p[2]]
             if (from == "" || from == p[1])
                 continue
             print p[1], from, p[2] > resolved
             if (!((p[1] " " from) in allowed))
                 print "Library " p[1] " takes " p[2] " from library " from ", which its DEPS do not reach."
         }
     }' resolved="$work/resolved" "$work/allowed" "$work/lists" $(awk '{ print $1 }' "$work/lists") \
    | c++filt > "$work/symbol-faults"
if [ -s "$work/symbol-faults" ]; then
    sort "$work/symbol-faults" >&2
    failed=1
fi

# The window's libraries, which alone may use the GUI, and the GUI's JUCE libraries.
declare -A window
for name in "${names[@]}"; do
    [[ "$name" == *_ui ]] && window[$name]=1
done
for name in $window_layers; do
    [ -n "${symbols[$name]:-}" ] || fail "The window library $name is no library."
    window[$name]=1
done
gui_libraries=" juce_graphics juce_gui "

# A folder is one library: none lies inside another's, so an include between two folders is one
# between two libraries and the DEPS order is the folders' order (the window wing above the
# engine, the engine above the instruments, and down to the platform).
for name in "${names[@]}"; do
    [ -z "${folder[$name]}" ] && continue
    for other in "${names[@]}"; do
        [ -z "${folder[$other]}" ] || [ "$other" = "$name" ] && continue
        if [[ "${folder[$other]}" == "${folder[$name]}/"* ]]; then
            fail "The folder ${folder[$other]} of library $other lies inside ${folder[$name]}, the folder of $name."
        fi
    done
done
# Includes: every header each library's sources read, as the compiler recorded it, by its real
# path, so that no macro, walk up a folder or path from the root hides one.
python3 "$(dirname "${BASH_SOURCE[0]}")/check-includes.py" "$manifest" "$source_dir" "$build_dir" "$juce_modules" \
    || failed=1

# An include that walks up a folder or starts at the root leaves the view the build gives a
# layer; none in src/, whose layers include only "<layer>/..." and their own folder's files.
find "$source_dir/src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0 \
    | xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](/|\.\./|([^">]*/)?\.\.(/|[">]))' \
    | sed "s|^$source_dir/||; s|^|An include walks out of its folder: |" > "$work/walks" || true
if [ -s "$work/walks" ]; then
    cat "$work/walks" >&2
    failed=1
fi

# Every library but the window's does without the GUI: nothing it builds on is a GUI library
# or one of the window's, and it takes no symbol from one.
without_gui=()
for name in "${names[@]}"; do
    [[ "$name" == juce_* || -n "${window[$name]:-}" ]] && continue
    without_gui+=("$name")
    pending=(${deps[$name]})
    declare -A seen=()
    while [ "${#pending[@]}" -gt 0 ]; do
        current="${pending[0]}"
        pending=("${pending[@]:1}")
        [ -n "${seen[$current]:-}" ] && continue
        seen[$current]=1
        if [[ "$gui_libraries" == *" $current "* || -n "${window[$current]:-}" ]]; then
            fail "Library $name does without the GUI, but builds on $current."
            continue
        fi
        pending+=(${deps[$current]})
    done
    unset seen
done
for name in "${without_gui[@]}"; do
    echo "$name"
done > "$work/without-gui"
for name in "${!window[@]}"; do
    echo "$name"
done > "$work/window"
touch "$work/resolved"
awk 'FILENAME == ARGV[1] { without[$1] = 1; next }
     FILENAME == ARGV[2] { window[$1] = 1; next }
     ($1 in without) && ($2 == "juce_graphics" || $2 == "juce_gui" || ($2 in window)) {
         print "Library " $1 " does without the GUI, but takes " $3 " from " $2 "."
     }' "$work/without-gui" "$work/window" "$work/resolved" | c++filt > "$work/gui-symbols"
for name in "${without_gui[@]}"; do
    grep '^U ' "${symbols[$name]}" | c++filt | grep -E 'juce::(Component|Graphics|LookAndFeel|MouseEvent)\b' \
        | sed "s|^U |Library $name does without the GUI, but calls |" >> "$work/gui-symbols" || true
done
if [ -s "$work/gui-symbols" ]; then
    sort -u "$work/gui-symbols" >&2
    failed=1
fi

for rules in "$@"; do
    if [ -f "$rules" ] && grep -E -e '--start-group|--end-group|LINK_GROUP' "$rules" > /dev/null; then
        fail "A link command in $rules uses a link group."
    fi
done

if [ "$failed" = 0 ]; then
    echo "Every library takes symbols and includes only from the libraries below it; these do without the GUI: ${without_gui[*]}."
fi
exit "$failed"
