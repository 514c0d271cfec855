#!/bin/sh
# Remakes examples/bounce.gif with ImageMagick: a ball that bounces across a
# meadow. The first frame is the whole scene; every other frame is a small
# sprite of the ball, placed at its position and removed again before the
# next one (disposal "previous"), so that each can be moved or retimed on its
# own. The first sprite still has the white box it was drawn on; the others
# mark white as transparent. Needs Debian's imagemagick.
set -eu
cd "$(dirname "$0")"
convert -size 100x48 gradient:'#7fb8ff'-'#d8ecff' -fill '#3f9f3f' -draw "rectangle 0 41 99 47" \
  -colors 32 scene.gif
set -- red orange gold green teal blue purple magenta
args=""
i=0
for x in 2 14 26 38 50 62 74 86; do
  case $i in 0|7) y=28 ;; 1|6) y=16 ;; 2|5) y=7 ;; *) y=3 ;; esac
  convert -size 13x13 xc:white -fill "$1" -draw "circle 6 6 6 0" -colors 8 "ball$i.gif"
  [ $i -eq 0 ] || mogrify -transparent white "ball$i.gif"
  args="$args -page +$x+$y ball$i.gif"
  shift
  i=$((i + 1))
done
# shellcheck disable=SC2086
convert -loop 0 -delay 8 -dispose none scene.gif -dispose previous $args bounce.gif
rm -f scene.gif ball?.gif
