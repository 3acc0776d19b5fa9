#!/bin/sh
# Makes the picture files the picture-file tests load, with Debian's
# ImageMagick (not our code): a 300 x 200 gradient whose red rises from left to
# right, green is half, blue rises from top to bottom, and whose 50 leftmost
# columns are transparent ("rgba"), and the same without transparency ("rgb").
# Files are named <kind>.<ext>; variants as <kind>-<variant>.<ext>.
# usage: make_pictures.sh OUTDIR
set -eu
out="$1"
im=/usr/bin/convert
mkdir -p "$out"
cd "$out"
$im -size 300x200 xc:black -alpha set -channel R -fx "i/(w-1)" -channel G -fx 0.5 \
  -channel B -fx "j/(h-1)" -channel A -fx "i<50?0:1" +channel -depth 16 rgba-source.png
$im rgba-source.png -alpha off -depth 16 rgb-source.png
# Formats that keep transparency, made from the transparent picture.
for ext in png psd tif gif bmp xpm webp; do
  $im rgba-source.png -depth 8 "rgba.$ext"
done
# ImageMagick writes Targa rows top-down whatever the orientation it states,
# and reads them back without turning them; stating top-down makes the file
# mean what ImageMagick shows.
$im rgba-source.png -depth 8 -orient TopLeft rgba.tga
$im rgb-source.png -depth 8 -orient TopLeft rgb.tga
$im rgba-source.png -compress RLE -depth 8 -orient TopLeft rgba-rle.tga
# Formats without it, from the opaque one.
for ext in png jpg pcx ppm pgm pbm xwd bmp psd; do
  $im rgb-source.png -depth 8 "rgb.$ext"
done
$im rgba-source.png "rgba-16bit.png"
$im rgb-source.png PNG8:rgb-palette.png
$im rgb-source.png -colorspace Gray -depth 8 rgb-grey.png
$im rgb-source.png -interlace PNG -depth 8 rgb-interlaced.png
$im rgb-source.png -compress none -depth 8 rgb-plain.ppm
$im rgb-source.png -depth 16 rgb-16bit.ppm
$im rgb-source.png -compress none rgb-plain.pbm
$im rgb-source.png -compress none -depth 8 rgb-raw.psd
$im rgb-source.png -type Palette -depth 8 rgb-palette.bmp
$im rgb-source.png -interlace JPEG -quality 90 rgb-progressive.jpg
$im rgba-source.png -resize 150x100! -depth 8 rgba-small.ico
touch done
