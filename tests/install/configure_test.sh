#!/bin/bash
# configure_test.sh SOURCE_DIR -- a build without the tests configures with nothing but what
# ./run installs: pkg-config sees only the files of the run set's packages and what they pull in,
# GoogleTest and Google Benchmark are hidden, SDL2 comes as the installed library and headers
# (as ./run builds when libsdl2-dev is missing).
set -uo pipefail
SRC=$(cd "$1" && pwd)
# shellcheck source=/dev/null
source "$SRC/.ci/deps.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The pkg-config files of the run set and of everything it depends on, as installed.
mkdir -p "$WORK/pc"
packages=$(apt-cache depends --installed --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
           --no-replaces --no-enhances $(tarvik_packages run) 2>/dev/null | grep -v '^ ' | grep -v '^<' | sort -u)
[ -n "$packages" ] || { echo "FAIL: apt lists none of the run set's packages as installed" >&2; exit 1; }
for p in $packages; do
    dpkg -L "$p" 2>/dev/null | grep '/pkgconfig/.*\.pc$' | while read -r pc; do
        ln -sf "$pc" "$WORK/pc/"
    done
done
ls "$WORK/pc" | grep -qx sdl2.pc && { echo "FAIL: the run set carries sdl2.pc, SDL2's development package" >&2; exit 1; }

# The SDL2 headers as ./run unpacks them: here the installed ones, through their own root.
sdl_root=/
[ -f /usr/include/SDL2/SDL.h ] || { echo "no SDL2 headers on this machine to stand for the unpacked ones" >&2; exit 77; }

if ! PKG_CONFIG_LIBDIR=$WORK/pc PKG_CONFIG_PATH= cmake -S "$SRC" -B "$WORK/build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DTARVIK_TESTS=OFF -DTARVIK_SDL2_ROOT=$sdl_root \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
        >"$WORK/configure.log" 2>&1; then
    cat "$WORK/configure.log" >&2
    echo "FAIL: a build without the tests does not configure with the run set alone" >&2
    exit 1
fi
grep -q '^TARVIK_SDL2_LIBRARY:FILEPATH=.*libSDL2-2.0.so.0$' "$WORK/build/CMakeCache.txt" ||
    { echo "FAIL: SDL2 was not taken as the installed library" >&2; exit 1; }
echo "a build without the tests configures with the run set's $(ls "$WORK/pc" | wc -l) pkg-config files"
