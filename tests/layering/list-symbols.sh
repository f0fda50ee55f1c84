#!/usr/bin/env bash
# Lists a static library's symbols for the layering check, in one nm pass:
#   "D symbol" for each strong global definition (weak ones come from headers:
#   inline functions, templates, and belong to no library), and "U symbol" for each
#   symbol it takes from elsewhere (undefined, and defined in none of its objects).
#   list-symbols.sh NM LIBRARY OUTPUT
set -euo pipefail

nm_tool="$1"
library="$2"
output="$3"

"$nm_tool" --format=posix "$library" 2> /dev/null \
    | awk 'NF >= 2 && $1 !~ /\]:$/ {
               if ($2 == "U")
                   wanted[$1] = 1
               else {
                   own[$1] = 1
                   if ($2 ~ /^[TDBRGSC]$/)
                       strong[$1] = 1
               }
           }
           END {
               for (s in strong) print "D", s
               for (s in wanted) if (!(s in own)) print "U", s
           }' \
    | LC_ALL=C sort > "$output.new"
mv "$output.new" "$output"
