#!/bin/sh
# Remakes the animations in this folder with real encoders. They are checked
# in, so the tests need neither encoder. Needs Debian's python3-pil, gifsicle
# and imagemagick.
set -eu
cd "$(dirname "$0")"

# Pillow: noisy frames with their own colour tables, interlaced, each with
# its own delay, disposal and transparent colour.
/usr/bin/python3 - <<'PY'
import random
from PIL import Image
random.seed(7)
frames = []
for n in range(6):
    image = Image.new("RGB", (40, 30))
    pixels = image.load()
    for y in range(30):
        for x in range(40):
            pixels[x, y] = (random.randrange(256), (x * 6 + n * 40) % 256, (y * 8) % 256)
    frames.append(image.quantize(colors=16 + n * 8, method=Image.Quantize.MEDIANCUT))
frames[0].save("pillow.gif", save_all=True, append_images=frames[1:], loop=3,
               duration=[30, 40, 50, 60, 70, 80], disposal=[1, 2, 3, 1, 2, 3],
               transparency=5, interlace=True, optimize=False)
PY

# gifsicle: ImageMagick's frames merged, each keeping its colour table as a
# local one, interlaced, with per-frame delays, disposal and positions.
for i in 0 1 2 3; do
  convert -size 32x32 "plasma:fractal" -seed $i -colors $((8 << i)) "g$i.gif"
done
gifsicle --no-warnings --loopcount=forever \
  --interlace --logical-screen 48x40 \
  -d 10 --disposal=background g0.gif -d 20 --disposal=previous --position 8,4 g1.gif \
  -d 30 --disposal=none --transparent 3 g2.gif -d 40 --disposal=background --position 16,8 g3.gif \
  > gifsicle.gif
rm -f g0.gif g1.gif g2.gif g3.gif

# ImageMagick: single pictures to assemble, of different sizes; the last one
# marks a transparent colour of its own.
convert -size 24x16 gradient:red-blue -colors 32 im-gradient.gif
convert -size 12x12 xc:yellow -fill black -draw "circle 6 6 6 2" -colors 4 im-dot.gif
convert -size 16x8 xc:white -fill green -draw "rectangle 2 2 13 5" -transparent white im-bar.gif
