# Sourced by the screenshot scripts: their shared options and helpers.
#   --theme light|dark   the program's theme, stored in its settings before it starts (light)
#   --width PIXELS       the window's width for the pictures (1280)
#   --camera-name NAME   a name stored for the simulated camera before the program starts (none)
# then the output folder (build/screenshots). The pictures are named NAME-THEME-WIDTH.png.
ORV_THEME=light
ORV_WIDTH=1280
ORV_CAMERA_NAME=
while [ $# -gt 0 ]; do
  case $1 in
    --theme) ORV_THEME=${2:-}; shift 2 || shift ;;
    --width) ORV_WIDTH=${2:-}; shift 2 || shift ;;
    --camera-name) ORV_CAMERA_NAME=${2:-}; shift 2 || shift ;;
    --) shift; break ;;
    -*) echo "usage: $0 [--theme light|dark] [--width PIXELS] [--camera-name NAME] [OUT_DIR]" >&2; exit 2 ;;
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
# The name is written into the settings file as it stands.
case $ORV_CAMERA_NAME in
  *[\"\\]*) echo "$0: --camera-name holds no \" or \\" >&2; exit 2 ;;
esac
out=$(realpath -m "${1:-build/screenshots}")
mkdir -p "$out"
export ORV_BUILD="${ORV_BUILD:-$PWD/build/dev}" ORV_OUT="$out" ORV_THEME ORV_WIDTH
export ORV_CAMERA_NAME

# Stops at once, naming what the tree lacks and how to build it, when a program the script runs
# is not built (scripts/demo builds the program and camsim only).
needs_built() { # paths in the tree...
  local missing=() path
  for path in "$@"; do [ -e "$ORV_BUILD/$path" ] || missing+=("$path"); done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "${0##*/}: not built in $ORV_BUILD: ${missing[*]}; build them with" \
      "cmake --build --preset dev --target orv_cam_qx_live app camsim screenshot settings_preview" >&2
    exit 2
  fi
}

# The helpers run inside the shell on the virtual display, which sources them from this file, and
# name the script in what they report.
export ORV_HELPERS="$PWD/scripts/screenshot-helpers.sh" ORV_SCRIPT="${0##*/}"
