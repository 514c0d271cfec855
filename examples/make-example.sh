#!/bin/sh
# Remakes examples/bounce.gif with ImageMagick: a ball that bounces across a
# striped floor, eight frames, optimised into sub-rectangles with transparency
# and local colour tables, so the split shows positions and colours at work.
# Needs Debian's imagemagick.
set -eu
cd "$(dirname "$0")"
frames=""
i=0
for x in 8 20 32 44 56 68 80 92; do
  case $i in 0|7) y=34 ;; 1|6) y=22 ;; 2|5) y=13 ;; *) y=9 ;; esac
  colour=$(echo "red orange gold green teal blue purple magenta" | cut -d' ' -f$((i + 1)))
  convert -size 100x48 xc:white -fill '#dddddd' -draw "rectangle 0 42 99 47" \
    -fill "$colour" -draw "circle $x $y $((x + 6)) $y" "frame$i.gif"
  frames="$frames frame$i.gif"
  i=$((i + 1))
done
# shellcheck disable=SC2086
convert -delay 8 $frames -loop 0 -layers Optimize bounce.gif
rm -f $frames
