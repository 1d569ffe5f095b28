#!/bin/bash
# The installed tool: `cmake --install BUILD --prefix P` puts halvane, and only it, into P/bin,
# where it runs away from the build; DESTDIR stages the same under another root; the scene
# generator and the defect counter come with --component tools.
#   tests/install/install_test.sh CMAKE BUILD_DIR SCRATCH_DIR
set -euo pipefail
cmake=$1 build=$2 scratch=$3
fail() { echo "install_test.sh: $*" >&2; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"

# The names in folder $1, in order, separated by spaces.
names() { (cd "$1" && echo *); }

"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
[ "$(names "$scratch/prefix/bin")" = halvane ] ||
    fail "prefix/bin holds: $(names "$scratch/prefix/bin")"
version=$(cd / && "$scratch/prefix/bin/halvane" --version)
[[ $version == "halvane "* ]] || fail "the installed halvane --version printed: $version"

DESTDIR="$scratch/stage" "$cmake" --install "$build" --prefix /usr >/dev/null
[ -x "$scratch/stage/usr/bin/halvane" ] || fail "DESTDIR: no stage/usr/bin/halvane"

"$cmake" --install "$build" --prefix "$scratch/tools" --component tools >/dev/null
[ "$(names "$scratch/tools/bin")" = "halvane_mesh_quality halvane_scene" ] ||
    fail "the tools component holds: $(names "$scratch/tools/bin")"
