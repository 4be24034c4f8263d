#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks that nothing installed looks for libraries in the
# build tree, that the desktop entry validates and names the installed launcher and an icon that
# the icon theme has in its sizes, and runs the installed program through the launcher's test: it shows the home,
# connects over the USB-C link and ends with 0 when its window is closed.
#   installed_program.sh CMAKE BUILD_DIR LAUNCHER_TEST
set -euo pipefail
cmake=$1 build=$2 launcher_test=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

program="$prefix/bin/orv_cam_qx_live"
[ -x "$program" ] || { echo "no program at $program"; exit 1; }
while IFS= read -r -d '' file; do
  runpath=$(readelf -d "$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p')
  IFS=: read -ra entries <<< "$runpath"
  for entry in "${entries[@]}"; do
    case $entry in
      '$ORIGIN'|'$ORIGIN/'*) ;;
      *) echo "$file looks for libraries in $entry"; exit 1 ;;
    esac
  done
done < <(find "$prefix" -type f \( -name '*.so' -o -perm -u+x \) -print0)

entry="$prefix/share/applications/orv-cam-qx-live.desktop"
[ -f "$entry" ] || { echo "no desktop entry at $entry"; exit 1; }
desktop-file-validate "$entry"
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Name)" = "ORV-Cam-QX Live" ] || { echo "the entry's name is '$(value Name)'"; exit 1; }
[ "$(value Exec)" = "\"$program\"" ] || { echo "the entry starts '$(value Exec)'"; exit 1; }
icon=$(value Icon)
# The picture in each size folder has that size; the sizes a desktop asks for most are there.
for size in 16 24 32 48 64 128 256 512; do
  [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] ||
    { echo "no ${size}x${size} icon '$icon'"; exit 1; }
done
for png in "$prefix"/share/icons/hicolor/*/apps/"$icon".png; do
  folder=$(basename "$(dirname "$(dirname "$png")")")
  header=$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')
  actual="$((16#${header:0:8}))x$((16#${header:8:8}))"
  [ "$actual" = "$folder" ] || { echo "$png is $actual"; exit 1; }
done

ORV_LAUNCHER="$program" exec "$launcher_test"
