#!/bin/sh
# Makes the media fixtures the tests share into a folder, once: each is written under a
# temporary name and renamed into place, so a test never reads half a file and two makers side
# by side do no harm. No clock stops a maker.
#   make-media.sh <folder> [name...]    (all of them when no name is given)
set -eu
folder="$1"
shift
[ "$#" -gt 0 ] || set -- still.webm long.mp3
mkdir -p "$folder"
for name in "$@"; do
    [ -s "$folder/$name" ] && continue
    part="$folder/.$name.$$.part"
    case "$name" in
        # Four seconds of one green, the cheapest VP8 settings: the page test plays it in a loop.
        still.webm)
            ffmpeg -nostdin -v error -f lavfi -i color=c=0x28c850:s=320x240:r=5:d=4 \
                -c:v libvpx -deadline realtime -cpu-used 8 -b:v 400k -f webm -y "$part" ;;
        # Twenty minutes of a 440 Hz sine, mono, 32 kb/s.
        long.mp3)
            ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1200:sample_rate=44100 \
                -ac 1 -b:a 32k -f mp3 -y "$part" ;;
        *)
            echo "no such media fixture: $name" >&2
            exit 2 ;;
    esac
    mv -f "$part" "$folder/$name"
done
