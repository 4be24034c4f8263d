#!/usr/bin/env bash
# The launcher in a folder without data/app.so: the engine cannot be made, the client layer's one
# line goes to standard error and the program ends with 1, without showing a window.
set -u
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$launcher" "$work/"
QT_QPA_PLATFORM=offscreen "$work/$(basename "$launcher")" 2> "$work/stderr"
rc=$?
if [ "$rc" -ne 1 ]; then
  echo "exit code $rc, expected 1"
  exit 1
fi
if ! grep -qx "Failed to create view controller." "$work/stderr"; then
  echo "missing the failure line; stderr was:"
  cat "$work/stderr"
  exit 1
fi
