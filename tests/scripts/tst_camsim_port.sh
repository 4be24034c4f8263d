#!/usr/bin/env bash
# The scripts' wait for the simulated camera's port (scripts/camsim-port.sh), against the real
# camsim: a log that a slow pipe makes late is waited for; a camera that ends or never names its
# port fails, saying why.
# Usage: tst_camsim_port.sh CAMSIM
set -euo pipefail
camsim=$1
source "$(dirname "$0")/../../scripts/camsim-port.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The log appears only half a second after camsim started, as behind a slow `tee`.
"$camsim" --address 127.0.0.1 --port 0 --ota-port 0 > >(sleep 0.5; tee "$work/late.log" > /dev/null) 2>&1 &
pids+=($!)
port=
camsim_port port "$!" "$work/late.log" 127.0.0.1 || fail "no port from a late log"
[[ $port =~ ^[0-9]+$ ]] && [ "$port" -gt 0 ] || fail "port '$port'"
echo "PASS: a late log: port $port"

# A second camera on the port the first one holds cannot listen and ends at once.
"$camsim" --address 127.0.0.1 --port "$port" --ota-port 0 > "$work/taken.log" 2>&1 &
if camsim_port taken "$!" "$work/taken.log" 127.0.0.1 2> "$work/taken.why"; then
  fail "a port from a camera that ended"
fi
grep -q "ended (exit status 1)" "$work/taken.why" || fail "no exit status: $(cat "$work/taken.why")"
grep -q "cannot listen on 127.0.0.1:$port" "$work/taken.why" ||
  fail "not the camera's last lines: $(cat "$work/taken.why")"
echo "PASS: a camera that ended"

# Something that never names a port: given up after the time asked, still running.
sleep 30 > "$work/silent.log" &
pids+=($!)
if camsim_port port "$!" "$work/silent.log" 127.0.0.1 1 2> "$work/silent.why"; then
  fail "a port from a silent process"
fi
grep -q "(still running) named no port .* within 1 s" "$work/silent.why" ||
  fail "not the time waited: $(cat "$work/silent.why")"
grep -q "missing or empty" "$work/silent.why" || fail "the empty log not named"
echo "PASS: no port in time"
