#!/bin/bash
# package_test.sh DEB -- the Debian package: lintian finds no error, the desktop entry and the
# AppStream metainfo validate, the manual pages name every option of --help, and the unpacked
# package plays its demo album headless from a read-only folder with no argument, its log in
# the state folder, and another album given by name; its tarvik publishes the demo album as a web
# app from the package's web runtime. Installed with dpkg into a root of its own and played there
# by root, the album's folder is left as it was, and dpkg -r leaves nothing.
set -uo pipefail
DEB=$(realpath "$1")
WORK=$(mktemp -d)
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

echo "-- lintian" >&2
lintian --fail-on error --tag-display-limit 0 "$DEB" >&2 || fail "lintian reported errors"

dpkg-deb -x "$DEB" "$WORK/root" || { echo "FAIL: cannot unpack $DEB" >&2; exit 1; }
R=$WORK/root
echo "-- desktop-file-validate, appstreamcli validate" >&2
desktop-file-validate "$R/usr/share/applications/tinvale.desktop" >&2 || fail "the desktop entry does not validate"
appstreamcli validate --no-net "$R/usr/share/metainfo/"*.metainfo.xml >&2 || fail "the metainfo does not validate"

# The icon the desktop entry names, at every size it is installed in, a PNG of that size.
icon=$(sed -n 's/^Icon=//p' "$R/usr/share/applications/tinvale.desktop")
for size in 16 24 32 48 64 128 256; do
    png=$R/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
    if [ ! -f "$png" ]; then
        fail "no $size px icon"
    elif [ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" != "$(printf '%08x%08x' "$size" "$size")" ]; then
        fail "the $size px icon is not $size x $size"
    fi
done

# Every option that --help shows is in the manual page, and every option the page names is one
# that --help shows (tarvik: every command's help too).
help_options() { grep -oE '(^|[ [|])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u; }
man_options() { zcat "$1" | sed 's/\\-/-/g' | grep -v '^\.\\"' | grep -oE '(^|[ "])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u; }
compare_options() {
    local page=$1 help=$2 missing extra
    missing=$(comm -23 <(echo "$help") <(man_options "$page"))
    extra=$(comm -13 <(echo "$help") <(man_options "$page"))
    [ -z "$missing" ] || fail "$(basename "$page") lacks the options $(echo $missing)"
    [ -z "$extra" ] || fail "$(basename "$page") names options --help does not: $(echo $extra)"
}
compare_options "$R/usr/share/man/man6/tinvale.6.gz" "$("$R/usr/bin/tinvale" --help | help_options)"
tarvik_help=$( { "$R/usr/bin/tarvik" --help; for c in info render decode convert check new publish; do "$R/usr/bin/tarvik" "$c" --help 2>&1; done; } | help_options)
compare_options "$R/usr/share/man/man1/tarvik.1.gz" "$tarvik_help"
for program in tinvale tarvik; do
    "$R/usr/bin/$program" --version | grep -q "^$program " || fail "$program --version"
done

# Played from the unpacked tree, which the player cannot write (it runs as nobody when the test
# runs as root): no argument plays the installed demo album with its log in the state folder,
# a name plays another album, which keeps its log.
echo "-- the installed album, headless, read-only" >&2
mkdir -p "$WORK/elsewhere" "$WORK/other" "$WORK/state"
cp -r "$R/usr/share/tinvale/data" "$WORK/other/data"
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 0755 "$WORK"
    chown -R 65534:65534 "$WORK/other" "$WORK/state"
else
    as_user=()
    chmod -R a-w "$R"
fi
(cd "$WORK/elsewhere" && env XDG_STATE_HOME="$WORK/state" "${as_user[@]}" "$R/usr/bin/tinvale" --headless --mute \
    --seconds 3 >/dev/null 2>"$WORK/err") || fail "tinvale without arguments: $(cat "$WORK/err")"
grep -q "BYE" "$WORK/state/tinvale/log.txt" 2>/dev/null || fail "no complete log of the installed album in the state folder"
[ ! -e "$R/usr/share/tinvale/log.txt" ] || fail "the installed album's folder was written"
(cd "$WORK/elsewhere" && env XDG_STATE_HOME="$WORK/state" "${as_user[@]}" "$R/usr/bin/tinvale" ../other --headless \
    --mute --seconds 3 >/dev/null 2>"$WORK/err") || fail "tinvale DIR: $(cat "$WORK/err")"
grep -q "BYE" "$WORK/other/log.txt" 2>/dev/null || fail "no complete log of the album given by name"
[ -z "$(ls "$WORK/elsewhere")" ] || fail "the working directory was written: $(ls "$WORK/elsewhere")"

# The installed tarvik publishes an album as a web app with the package's web runtime, and says
# how to get the Windows program, which the package does not carry.
echo "-- tarvik publish from the package" >&2
"$R/usr/bin/tarvik" publish "$R/usr/share/tinvale" --web "$WORK/site" 2>"$WORK/err" || fail "publish --web: $(cat "$WORK/err")"
cmp -s "$WORK/site/tinvale.wasm" "$R/usr/share/tarvik/web/tinvale.wasm" || fail "publish --web: not the package's runtime"
cmp -s "$WORK/site/data/back.jpg" "$R/usr/share/tinvale/data/back.jpg" || fail "publish --web: not the album's data"
grep -q 'tinvale-[0-9a-f]\{16\}' "$WORK/site/sw.js" 2>/dev/null && ! grep -q '@WEB_' "$WORK/site/sw.js" ||
    fail "publish --web: no service worker filled in"
"$R/usr/bin/tarvik" publish "$R/usr/share/tinvale" --windows "$WORK/album.zip" 2>"$WORK/err"
[ $? -eq 2 ] && grep -q "./windows" "$WORK/err" && [ ! -e "$WORK/album.zip" ] ||
    fail "publish --windows without tinvale.exe: status 2 and how to get it ($(cat "$WORK/err"))"
# Installed by dpkg into a private root (the machine's own is not touched), played with no
# argument by whoever runs the test, root too: the installed album is never written to, its log
# goes to the state folder; removing the package leaves no file of it behind.
echo "-- installed with dpkg, played, removed" >&2
D=$WORK/dpkg-root
mkdir -p "$D/var/lib/dpkg/info" "$D/var/lib/dpkg/updates" "$WORK/root-state"
touch "$D/var/lib/dpkg/status"
dpkg_private() { dpkg --root="$D" --force-not-root --force-depends --force-script-chrootless --log=/dev/null "$@"; }
if dpkg_private -i "$DEB" >"$WORK/dpkg.log" 2>&1; then
    sums() { (cd "$D/usr/share/tinvale" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+%s.%N; find . -type f -print0 | sort -z | xargs -0 sha256sum); }
    before=$(sums)
    (cd "$WORK/elsewhere" && env XDG_STATE_HOME="$WORK/root-state" "$D/usr/lib/tinvale/tinvale" --headless --mute         --seconds 2 >"$WORK/out" 2>"$WORK/err") || fail "the installed tinvale: $(cat "$WORK/err")"
    [ "$before" = "$(sums)" ] || fail "playing the installed album changed its folder: $(diff <(echo "$before") <(sums) | head -5)"
    grep -q "LOG: the installed album is not written to" "$WORK/root-state/tinvale/log.txt" 2>/dev/null ||
        fail "no log of the installed album in the state folder"
    [ ! -s "$WORK/out" ] || fail "the terminal got the log: $(head -3 "$WORK/out")"
    dpkg_private -r tinvale >>"$WORK/dpkg.log" 2>&1 || fail "dpkg -r: $(tail -3 "$WORK/dpkg.log")"
    left=$(find "$D" -path "$D/var/lib/dpkg" -prune -o -type f -print)
    [ -z "$left" ] || fail "dpkg -r left files behind: $left"
    [ ! -e "$D/usr/share/tinvale" ] || fail "dpkg -r left $D/usr/share/tinvale behind"
else
    fail "dpkg -i into a private root: $(tail -5 "$WORK/dpkg.log")"
fi

if [ $failures -gt 0 ]; then
    echo "$failures problems with $DEB" >&2
    exit 1
fi
echo "the package passes lintian and the validators and plays its album"
