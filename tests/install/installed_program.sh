#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks that nothing installed looks for libraries in the
# build tree, and runs the installed program through the launcher's test: it shows the home,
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

ORV_LAUNCHER="$program" exec "$launcher_test"
