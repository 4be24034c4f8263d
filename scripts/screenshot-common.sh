# Sourced by the screenshot scripts: their shared options and helpers.
#   --theme light|dark   the program's theme, stored in its settings before it starts (light)
#   --width PIXELS       the window's width for the pictures (1280)
# then the output folder (build/screenshots). The pictures are named NAME-THEME-WIDTH.png.
ORV_THEME=light
ORV_WIDTH=1280
while [ $# -gt 0 ]; do
  case $1 in
    --theme) ORV_THEME=${2:-}; shift 2 || shift ;;
    --width) ORV_WIDTH=${2:-}; shift 2 || shift ;;
    --) shift; break ;;
    -*) echo "usage: $0 [--theme light|dark] [--width PIXELS] [OUT_DIR]" >&2; exit 2 ;;
    *) break ;;
  esac
done
case $ORV_THEME in
  light | dark) ;;
  *) echo "$0: --theme is light or dark, not '$ORV_THEME'" >&2; exit 2 ;;
esac
if ! [[ $ORV_WIDTH =~ ^[0-9]+$ ]] || [ "$ORV_WIDTH" -lt 320 ]; then
  echo "$0: --width is a number of pixels, at least 320, not '$ORV_WIDTH'" >&2
  exit 2
fi
out=$(realpath -m "${1:-build/screenshots}")
mkdir -p "$out"
export ORV_BUILD="${ORV_BUILD:-$PWD/build/dev}" ORV_OUT="$out" ORV_THEME ORV_WIDTH

# A fresh data folder whose settings hold the theme asked for.
seed_data() { # folder
  mkdir -p "$1"
  printf '{"dark_mode": "%s"}\n' "$ORV_THEME" > "$1/prefs.json"
}
# The picture of one window, named after what it shows, the theme and the width.
shoot_window() { # window id, name
  "$ORV_BUILD/tools/screenshot/screenshot" --window "$1" "$ORV_OUT/$2-$ORV_THEME-$ORV_WIDTH.png"
}
# Resizes a window and waits for the layout to follow.
resize_window() { # window id, width, height
  xdotool windowsize --sync "$1" "$2" "$3" 2> /dev/null || xdotool windowsize "$1" "$2" "$3"
  sleep 1
}
export -f seed_data shoot_window resize_window
