# Sourced inside the screenshot scripts' virtual display (ORV_THEME, ORV_WIDTH, ORV_BUILD and
# ORV_OUT set by screenshot-common.sh).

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
