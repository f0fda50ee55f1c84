#!/usr/bin/env bash
# Checks that every library takes symbols only from the libraries its DEPS and JUCE
# name (directly or through them), so the libraries link in one pass in the order of
# their DEPS; that every include in a layer's sources names only the layer itself or
# one it reaches (its own layers, and JUCE modules); that the layers which make and
# hold sound and data reach no GUI library and name no GUI class; and that the
# program is linked without a link group.
#   check-layers.sh MANIFEST SOURCE_DIR SOUND_LAYERS LINK_RULES...
# MANIFEST: one line per library, "name|symbol list|dep dep ...|folder|skipped subfolders|JUCE modules";
#   the symbol lists are made by the build (list-symbols.sh), JUCE libraries are named juce_*.
# SOUND_LAYERS: the layers that must do without a GUI, space-separated.
# LINK_RULES: the build files that hold the program's link command.
set -euo pipefail

manifest="$1"
source_dir="$2"
sound_layers="$3"
shift 3

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

declare -A deps symbols folder skipped module_library
names=()
while IFS='|' read -r name list node_deps node_folder node_skipped node_modules; do
    [ -z "$name" ] && continue
    names+=("$name")
    symbols[$name]="$list"
    deps[$name]="$node_deps"
    folder[$name]="$node_folder"
    skipped[$name]="$node_skipped"
    for module in $node_modules; do
        module_library[juce_$module]="$name"
    done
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
             if (from != "" && !((p[1] " " from) in allowed))
                 print "Library " p[1] " takes " p[2] " from library " from ", which its DEPS do not reach."
         }
     }' "$work/allowed" "$work/lists" $(awk '{ print $1 }' "$work/lists") | c++filt > "$work/symbol-faults"
if [ -s "$work/symbol-faults" ]; then
    sort "$work/symbol-faults" >&2
    failed=1
fi

# Includes: "<layer>/..." and "<layer>/panels/..." name libraries, <juce_*/...> a JUCE library.
declare -A folder_library
for name in "${names[@]}"; do
    [ -z "${folder[$name]}" ] && continue
    folder_library[${folder[$name]}]="$name"
    echo "${folder[$name]} $name" >> "$work/folders"
done
for name in "${names[@]}"; do
    [ -z "${folder[$name]}" ] && continue
    excluded=()
    for subfolder in ${skipped[$name]}; do
        excluded+=(-path "$source_dir/${folder[$name]}/$subfolder" -prune -o)
    done
    find "$source_dir/${folder[$name]}" "${excluded[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) -print
done > "$work/sources"
# Each source belongs to the deepest library folder that holds it.
tr '\n' '\0' < "$work/sources" \
    | xargs -0 grep -HoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*("[A-Za-z0-9_-]+/(panels/)?|<juce_[a-z_]+/)' \
    | awk -v root="$source_dir/" 'FNR == NR { library[$1] = $2; next }
          {
              colon = index($0, ":")
              file = substr($0, 1, colon - 1)
              included = substr($0, colon + 1)
              sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*/, "", included)
              relative = substr(file, length(root) + 1)
              parent = relative
              sub(/\/[^\/]*$/, "", parent)
              while (!(parent in library) && index(parent, "/") > 0)
                  sub(/\/[^\/]*$/, "", parent)
              if (parent in library)
                  print library[parent], relative, included
          }' "$work/folders" - > "$work/includes" || true
while read -r name relative included; do
    case "$included" in
        \<juce_*)
            module="${included#<}"
            module="${module%/}"
            target="${module_library[$module]:-}"
            if [ -z "$target" ]; then
                fail "$relative includes the JUCE module $module, which the build does not compile."
                continue
            fi
            ;;
        *)
            path="${included#\"}"
            path="src/${path%/}"
            target="${folder_library[$path]:-}"
            [ -n "$target" ] || continue
            ;;
    esac
    if [[ "${reach[$name]}" != *" $target "* ]]; then
        fail "$relative includes ${included#[\"<]}…, from library $target, which the DEPS of $name do not reach."
    fi
done < "$work/includes"

# The sound and data layers: no GUI library below them, and no GUI class in what they call.
for name in $sound_layers; do
    if [ -z "${symbols[$name]:-}" ]; then
        fail "The sound layer $name is no library."
        continue
    fi
    if [[ "${reach[$name]}" == *" juce_graphics "* ]]; then
        gui_from=""
        for reached in ${deps[$name]}; do
            [[ "${reach[$reached]}" == *" juce_graphics "* ]] && gui_from+=" $reached"
        done
        fail "The sound layer $name links the GUI (juce_graphics) through:$gui_from."
    fi
    grep '^U ' "${symbols[$name]}" | c++filt | grep -E 'juce::(Component|Graphics|LookAndFeel|MouseEvent)\b' \
        | sed "s|^U |The sound layer $name calls |" > "$work/gui-$name" || true
    if [ -s "$work/gui-$name" ]; then
        cat "$work/gui-$name" >&2
        failed=1
    fi
done

for rules in "$@"; do
    if [ -f "$rules" ] && grep -E -e '--start-group|--end-group|LINK_GROUP' "$rules" > /dev/null; then
        fail "A link command in $rules uses a link group."
    fi
done

if [ "$failed" = 0 ]; then
    echo "Every library takes symbols and includes only from the libraries below it; the sound layers ($sound_layers) use no GUI."
fi
exit "$failed"
