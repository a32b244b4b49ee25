#!/usr/bin/env bash
# Draws the program's icons and background images into icons/ (next to this script).
# The PNGs are committed; run this again only after changing a drawing below.
# Needs ImageMagick 6 (Debian package "imagemagick") and the DejaVu fonts (fonts-dejavu-core).
#
# Every image is drawn at four times its size and scaled down, which gives smooth edges.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=$here/icons
mkdir -p "$out"

FONT_BOLD=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
S=4   # supersampling factor

# Palette: the accent of the style sheet (rgb(147,41,0)) and its neighbours.
RUST='#932900'
RUST_DARK='#6f1f00'
RUST_LIGHT='#b8461a'
TAUPE='#9a7466'
BLUE='#3b93d6'
AMBER='#f2a41c'

# render <name> <width> <height> <imagemagick drawing options...>
# The drawing options work on a transparent canvas of width*S x height*S.
render() {
  local name=$1 w=$2 h=$3
  shift 3
  convert -size $((w * S))x$((h * S)) xc:none "$@" \
    -filter Triangle -resize "${w}x${h}!" \
    -strip -define png:exclude-chunks=date,time -define png:color-type=6 \
    "$out/$name"
}

# --- title bar background: a deep rust gradient with a thin light edge on top -----------------
convert -size 8x50 gradient:"#a3360c"-"$RUST_DARK" \
  -fill '#c0562a' -draw 'line 0,0 7,0' \
  -strip -define png:exclude-chunks=date,time -define png:color-type=6 "$out/toolbar.png"

# --- logos ----------------------------------------------------------------------------------------
# The mark: a locator sight (ring, centre dot and four ticks).
mark() {  # mark <cx> <cy> <r> <colour>   (coordinates already scaled)
  local cx=$1 cy=$2 r=$3 c=$4 t=$(( $3 / 4 ))
  echo "-fill none -stroke $c -strokewidth $((r / 4))
        -draw \"circle $cx,$cy $((cx + r)),$cy\"
        -fill $c -stroke none -draw \"circle $cx,$cy $((cx + r / 4)),$cy\"
        -stroke $c -strokewidth $((r / 5))
        -draw \"stroke-linecap round line $cx,$((cy - r - t)) $cx,$((cy - r + t))\"
        -draw \"stroke-linecap round line $cx,$((cy + r - t)) $cx,$((cy + r + t))\"
        -draw \"stroke-linecap round line $((cx - r - t)),$cy $((cx - r + t)),$cy\"
        -draw \"stroke-linecap round line $((cx + r - t)),$cy $((cx + r + t)),$cy\""
}

eval render logo.png 190 50 $(mark $((22 * S)) $((25 * S)) $((11 * S)) white) \
  -stroke none -fill white -font "$FONT_BOLD" -pointsize $((19 * S)) \
  -annotate +$((42 * S))+$((32 * S)) "'UnitLocator'"

render logo_sub.png 170 50 \
  -fill none -stroke '#f3d9cc' -strokewidth $((1 * S)) \
  -draw "roundrectangle $((4 * S)),$((14 * S)) $((166 * S)),$((36 * S)) $((11 * S)),$((11 * S))" \
  -stroke none -fill '#f3d9cc' -font "$FONT" -pointsize $((10 * S)) -gravity center \
  -annotate +0+0 'NETWORK DEVICE TOOLS'

eval render about-logo.png 64 64 \
  -fill "'$RUST'" -draw "'roundrectangle $((2 * S)),$((2 * S)) $((61 * S)),$((61 * S)) $((12 * S)),$((12 * S))'" \
  $(mark $((32 * S)) $((32 * S)) $((16 * S)) white)

# --- message icons --------------------------------------------------------------------------------
render information.png 40 40 \
  -fill "$BLUE" -draw "circle $((20 * S)),$((20 * S)) $((20 * S)),$((2 * S))" \
  -fill white -draw "circle $((20 * S)),$((11 * S)) $((20 * S)),$((8 * S))" \
  -draw "roundrectangle $((17 * S)),$((16 * S)) $((23 * S)),$((31 * S)) $((2 * S)),$((2 * S))"

render warning.png 40 40 \
  -fill "$AMBER" -stroke "$AMBER" -strokewidth $((4 * S)) \
  -draw "stroke-linejoin round polygon $((20 * S)),$((5 * S)) $((36 * S)),$((34 * S)) $((4 * S)),$((34 * S))" \
  -stroke none -fill '#3d2600' \
  -draw "roundrectangle $((18 * S)),$((13 * S)) $((22 * S)),$((26 * S)) $((2 * S)),$((2 * S))" \
  -draw "circle $((20 * S)),$((30 * S)) $((20 * S)),$((28 * S))"

# --- combo box arrow ------------------------------------------------------------------------------
render down.png 12 8 \
  -fill none -stroke '#5a6470' -strokewidth $((2 * S)) \
  -draw "stroke-linecap round stroke-linejoin round polyline $((2 * S)),$((2 * S)) $((6 * S)),$((6 * S)) $((10 * S)),$((2 * S))"

# --- page tabs (120 x 38; the lowest 10 pixels hold the pointer of the chosen tab) -----------------
tab() {  # tab <name> <fill> [pointer]
  local name=$1 fill=$2 pointer=${3:-}
  local args=(-fill "$fill" -draw "roundrectangle 0,0 $((120 * S - 1)),$((28 * S)) $((4 * S)),$((4 * S))")
  if [ -n "$pointer" ]; then
    args+=(-draw "polygon $((53 * S)),$((27 * S)) $((67 * S)),$((27 * S)) $((60 * S)),$((35 * S))")
  fi
  render "$name" 120 38 "${args[@]}"
}
tab page-tab-normal.png "$TAUPE"
tab page-tab-hover.png "$RUST_LIGHT"
tab page-tab-pressed.png "$RUST" pointer
tab page-tab-disable.png '#dddddd'

# --- window buttons (17 x 16): close, min, max, restore, about -------------------------------------
glyph() {  # drawing of a button's sign, in colour $1
  local kind=$1 c=$2
  case $kind in
    close)
      echo "-fill none -stroke $c -strokewidth $((3 * S / 2))
            -draw \"stroke-linecap round line $((5 * S)),$((4 * S)) $((12 * S)),$((11 * S))\"
            -draw \"stroke-linecap round line $((12 * S)),$((4 * S)) $((5 * S)),$((11 * S))\"" ;;
    min)
      echo "-fill none -stroke $c -strokewidth $((3 * S / 2))
            -draw \"stroke-linecap round line $((5 * S)),$((10 * S)) $((12 * S)),$((10 * S))\"" ;;
    max)
      echo "-fill none -stroke $c -strokewidth $((3 * S / 2))
            -draw \"rectangle $((5 * S)),$((4 * S)) $((12 * S)),$((11 * S))\"" ;;
    restore)
      echo "-fill none -stroke $c -strokewidth $((5 * S / 4))
            -draw \"polyline $((7 * S)),$((4 * S)) $((13 * S)),$((4 * S)) $((13 * S)),$((10 * S))\"
            -draw \"rectangle $((4 * S)),$((6 * S)) $((11 * S)),$((12 * S))\"" ;;
    about)
      echo "-fill none -stroke $c -strokewidth $((3 * S / 2))
            -draw \"stroke-linecap round line $((5 * S)),$((5 * S)) $((12 * S)),$((5 * S))\"
            -draw \"stroke-linecap round line $((5 * S)),$((8 * S)) $((12 * S)),$((8 * S))\"
            -draw \"stroke-linecap round line $((5 * S)),$((11 * S)) $((12 * S)),$((11 * S))\"" ;;
  esac
}
plate() {  # a rounded backing in colour $1
  echo "-fill '$1' -stroke none -draw \"roundrectangle 0,0 $((17 * S - 1)),$((16 * S - 1)) $((3 * S)),$((3 * S))\""
}
for kind in close min max restore about; do
  hover_plate='rgba(255,255,255,0.22)'
  pressed_plate='rgba(0,0,0,0.25)'
  if [ "$kind" = close ]; then
    hover_plate='#d7381e'
    pressed_plate='#a8220c'
  fi
  eval render "$kind-normal.png" 17 16 $(glyph $kind white)
  eval render "$kind-hover.png" 17 16 $(plate "$hover_plate") $(glyph $kind white)
  eval render "$kind-pressed.png" 17 16 $(plate "$pressed_plate") $(glyph $kind "'#f0e0d8'")
  eval render "$kind-disabled.png" 17 16 $(glyph $kind "'rgba(255,255,255,0.4)'")
done

echo "icons written to $out"
