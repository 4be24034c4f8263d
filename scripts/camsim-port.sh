# Sourced by the scripts that start the simulated camera (scripts/demo, the screenshot scripts).

# Waits until camsim, started by this shell as PID, names its camera port in LOG, and sets the
# variable VAR to it. The log may not exist yet (a `tee` behind a pipe makes it a moment after
# camsim starts): a missing file is waited for like a missing line. Fails, saying what it waited
# for and why it stopped waiting, when camsim ends first (its exit status and the last lines of
# its log) or names no port within SECONDS (10).
camsim_port() { # VAR PID LOG ADDRESS [SECONDS]
  local var=$1 pid=$2 log=$3 address=$4 seconds=${5:-10}
  local found= tenths status
  for ((tenths = 0; tenths <= seconds * 10; tenths++)); do
    if [ -f "$log" ]; then
      found=$(sed -n "s|^camsim: camera at http://$address:\([0-9]*\)/status\$|\1|p" "$log")
    fi
    if [ -n "$found" ]; then
      printf -v "$var" %s "$found"
      return 0
    fi
    if ! kill -0 "$pid" 2> /dev/null; then
      status=0
      wait "$pid" || status=$?
      # What camsim wrote last may still be on its way through the pipe.
      sleep 0.2
      camsim_port_failed "$log" "the simulated camera ended (exit status $status) before it" \
        "named its port on $address in $log"
      return 1
    fi
    sleep 0.1
  done
  camsim_port_failed "$log" "the simulated camera (still running) named no port on $address in" \
    "$log within $seconds s"
  return 1
}

camsim_port_failed() { # LOG, words of the reason...
  local log=$1
  shift
  {
    echo "${ORV_SCRIPT:-$(basename "$0")}: $*"
    if [ -s "$log" ]; then
      echo "the last lines of $log:"
      tail -n 10 "$log"
    else
      echo "$log is missing or empty"
    fi
  } >&2
}
