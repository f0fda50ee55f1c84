#!/usr/bin/env bash
# Builds the probe of the effects layer that includes a header of a layer below it, which must
# compile, and the one that includes the window's headers, which must fail for want of them.
#   check-probes.sh CMAKE BUILD_DIR
set -uo pipefail
cmake="$1"
build="$2"

if ! down="$("$cmake" --build "$build" --target layering-probe-fx-reaches-down 2>&1)"; then
    echo "A header of a layer below does not compile in the effects layer:" >&2
    echo "$down" >&2
    exit 1
fi
if up="$("$cmake" --build "$build" --target layering-probe-fx-reaches-up 2>&1)"; then
    echo "The effects layer compiled an include of the window's headers." >&2
    exit 1
fi
if ! grep -q 'main/main-component.h: No such file or directory' <<<"$up"; then
    echo "The upward include failed, but not for want of the header:" >&2
    echo "$up" >&2
    exit 1
fi
echo "The effects layer finds the headers of the layers below it and not those above it."
