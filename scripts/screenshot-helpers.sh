# Sourced inside the screenshot scripts' virtual display (ORV_THEME, ORV_WIDTH, ORV_BUILD and
# ORV_OUT set by screenshot-common.sh).

# camsim_port: the wait for the simulated camera's port.
source "$(dirname "${BASH_SOURCE[0]}")/camsim-port.sh"

# A fresh data folder whose settings hold the theme asked for and, with a camera name, that name
# for camsim's camera, stored under its MAC as the program stores it.
seed_data() { # folder
  mkdir -p "$1"
  if [ -z "$ORV_CAMERA_NAME" ]; then
    printf '{"dark_mode": "%s"}\n' "$ORV_THEME" > "$1/prefs.json"
    return
  fi
  local mac=AA:BB:CC:00:00:01
  printf '{"dark_mode": "%s", "device_alias.map": "{\\"%s\\": {\\"mac\\": \\"%s\\", \\"name\\": \\"%s\\", \\"deviceId\\": null, \\"lastSeenUnix\\": 0}}"}\n' \
    "$ORV_THEME" "$mac" "$mac" "$ORV_CAMERA_NAME" > "$1/prefs.json"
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
# Sets VAR to the id of the program's window once it is shown. Fails, saying so with the last
# lines of the program's output in LOG, when none is shown within SECONDS (30).
program_window() { # VAR LOG [SECONDS]
  local found
  found=$(timeout "${3:-30}" xdotool search --sync --onlyvisible --name "^orv_cam_qx_live\$" |
    head -n1) || true
  if [ -z "$found" ]; then
    {
      echo "$ORV_SCRIPT: no window of the program was shown within ${3:-30} s; the end of $2:"
      tail -n 10 "$2"
    } >&2
    return 1
  fi
  printf -v "$1" %s "$found"
}
# A check at the end of a run: fails, saying what was expected, when the command after it does.
check_that() { # what was expected, command...
  local what=$1
  shift
  if ! "$@"; then
    echo "$ORV_SCRIPT: expected $what" >&2
    return 1
  fi
}
