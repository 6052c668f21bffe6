#!/bin/bash
# windows_test.sh WINDOWS_BUILD STB_BUILD ALBUM -- the Windows programs under Wine, against the
# Linux build made with the same (stb) Vorbis decoder: (a) headless tour, tarvik render and
# decode give the same bytes, tarvik convert --vorbis the same module with renders that agree; (b) the real window on Xvfb: a click shows the song's page as the
# headless run does, Page Down scrolls, Escape ends with status 0, the log has its banner and
# leak report, the window's icon is the Linux window's; (c) DirectSound on ALSA's null device
# refills and closes cleanly, and without a device the "Korrel Error" box appears and the album
# plays on silently; (d) tarvik publish --windows of an album gives a zip whose tinvale.exe,
# unpacked and started there, plays it, and tarvik.exe publishes the same zip (and web app);
# (e) started from another folder (a shortcut without "Start in"), the album beside tinvale.exe
# plays, first, before one in the working folder and where that has an unrelated data/; with no
# album beside it the one in the working folder; with neither the listener is told what was
# looked for, status 1; (f) names outside the code page, and a second album beside a running
# one. Wine's prefix lives in the build tree; ALSA is set up through a HOME of the test's own.
set -u
WIN=$(cd "$1" && pwd) STB=$(cd "$2" && pwd) ALBUM=$(cd "$3" && pwd)
WORK=$WIN/wine-test
rm -rf "$WORK"
mkdir -p "$WORK/home-null" "$WORK/home-none"
printf 'pcm.!default { type null }\n' >"$WORK/home-null/.asoundrc"
export WINEPREFIX=$WIN/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
passed=0 failed=0
check() {  # NAME COMMAND...: one case
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok   $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name"
    fi
}
album_copy() {  # DIR: a fresh copy of the album
    rm -rf "$1"
    cp -r "$ALBUM" "$1"
}
HOME=$WORK/home-null wineboot -i >/dev/null 2>&1

# ---- (a) the same bytes as on Linux -------------------------------------------------------------
SHOTS=(--shot 1500:title.png --shot 3500:page0.png --shot 9500:page2.png --shot 10500:page2-down.png
       --shot 30500:page9.png)
album_copy "$WORK/a-win"
album_copy "$WORK/a-linux"
HOME=$WORK/home-none wine "$WIN/tinvale.exe" -C "$WORK/a-win" --headless --script tour.script --seconds 35 \
    "${SHOTS[@]}" --wav tour.wav >"$WORK/a-win/out.txt" 2>&1
status=$?
"$STB/tinvale" -C "$WORK/a-linux" --headless --script tour.script --seconds 35 "${SHOTS[@]}" --wav tour.wav \
    >"$WORK/a-linux/out.txt" 2>&1
check "headless tour ends with status 0" test $status -eq 0
for f in title page0 page2 page2-down page9; do
    check "headless screenshot $f.png" cmp -s "$WORK/a-win/$f.png" "$WORK/a-linux/$f.png"
done
check "headless tour.wav" cmp -s "$WORK/a-win/tour.wav" "$WORK/a-linux/tour.wav"
check "headless log.txt" cmp -s "$WORK/a-win/log.txt" "$WORK/a-linux/log.txt"
# Outputs are told apart by the files they name (no inode numbers on Windows): one in data/ is refused.
HOME=$WORK/home-none wine "$WIN/tinvale.exe" -C "$WORK/a-win" --headless --seconds 1 --shot 100:data/x.png \
    >/dev/null 2>"$WORK/refused.txt"
check "headless: a shot into data/ is refused with status 2" test $? -eq 2
check "headless: the reason" grep -q "lies in the album's data/" "$WORK/refused.txt"
for m in 2 4; do  # modules with Vorbis samples
    wine "$WIN/tarvik.exe" render "$ALBUM/data/music$m.mdsq" -o "$WORK/render$m-win.wav" --max-seconds 20 >/dev/null 2>&1
    "$STB/tarvik" render "$ALBUM/data/music$m.mdsq" -o "$WORK/render$m-linux.wav" --max-seconds 20 >/dev/null 2>&1
    check "tarvik render music$m" cmp -s "$WORK/render$m-win.wav" "$WORK/render$m-linux.wav"
done
for pic in back.jpg back_mask.bmp; do
    wine "$WIN/tarvik.exe" decode "$ALBUM/data/$pic" -o "$WORK/$pic-win.png" >/dev/null 2>&1
    "$STB/tarvik" decode "$ALBUM/data/$pic" -o "$WORK/$pic-linux.png" >/dev/null 2>&1
    check "tarvik decode $pic" cmp -s "$WORK/$pic-win.png" "$WORK/$pic-linux.png"
done
wine "$WIN/tarvik.exe" info "$WORK/missing.mdsq" >/dev/null 2>&1
check "tarvik info of a missing file: status 2" test $? -eq 2
wine "$WIN/tarvik.exe" decode "$ALBUM/data/back.jpg" -o "$WORK/no-such-dir/x.png" >/dev/null 2>&1
check "tarvik decode to an unwritable name: status 1" test $? -eq 1

# tarvik.exe convert --vorbis, against Linux's tarvik convert --vorbis: the same module apart from
# the Vorbis blocks' bytes. The encoders are the same sources built alike, but the C libraries'
# exp, log, pow, sin and cos round differently in their last bits, so the encoders' choices part
# now and then and most blocks come out some bytes apart (a few modules byte-identical). What is
# held: the renders of the two files are far closer to each other than either is to the module
# without Vorbis (at most a fifth of the coding error's RMS), and both carry the same coding
# error (within 2 %).
for mod in /usr/share/games/circuslinux/data/music/hiscore.mod /usr/share/games/tecnoballz/musics/over-theme.mod \
           /usr/share/games/tecnoballz/musics/area1-game.mod; do
    n=$(basename "$mod" .mod)
    wine "$WIN/tarvik.exe" convert "$mod" -o "$WORK/$n-win.mdsq" --vorbis 0.4 --no-loop >/dev/null 2>&1
    check "tarvik convert --vorbis $n: status 0" test $? -eq 0
    "$STB/tarvik" convert "$mod" -o "$WORK/$n-linux.mdsq" --vorbis 0.4 --no-loop >/dev/null 2>&1
    "$STB/tarvik" convert "$mod" -o "$WORK/$n-pcm.mdsq" --no-loop >/dev/null 2>&1
    vorbis_blocks=$("$STB/tarvik" info "$WORK/$n-win.mdsq" | grep -c 'vorbis (')
    check "tarvik convert --vorbis $n: Vorbis blocks ($vorbis_blocks)" test "$vorbis_blocks" -gt 0
    check "tarvik convert --vorbis $n: the same module but for the Vorbis bytes" \
        cmp -s <("$STB/tarvik" info "$WORK/$n-win.mdsq" | sed '1d; s/vorbis ([0-9]* bytes)/vorbis/') \
               <("$STB/tarvik" info "$WORK/$n-linux.mdsq" | sed '1d; s/vorbis ([0-9]* bytes)/vorbis/')
    for side in win linux pcm; do
        "$STB/tarvik" render "$WORK/$n-$side.mdsq" -o "$WORK/$n-$side.raw" --max-seconds 20 >/dev/null 2>&1
    done
    if cmp -s "$WORK/$n-win.mdsq" "$WORK/$n-linux.mdsq"; then
        echo "     $n: byte-identical"
    else
        echo "     $n: differs at $(cmp -l "$WORK/$n-win.mdsq" "$WORK/$n-linux.mdsq" 2>/dev/null | wc -l) byte positions"
    fi
    check "tarvik convert --vorbis $n: the renders agree" python3 - "$WORK/$n-win.raw" "$WORK/$n-linux.raw" \
        "$WORK/$n-pcm.raw" <<'PY'
import array, math, sys
win, linux, pcm = (array.array("h", open(p, "rb").read()) for p in sys.argv[1:4])
if not (len(win) == len(linux) == len(pcm) > 0):
    sys.exit(1)
def rms(a, b):
    return math.sqrt(sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a))
apart, coding, coding_win = rms(win, linux), rms(linux, pcm), rms(win, pcm)
print(f"     RMS apart {apart:.2f}, coding error {coding:.2f} (Linux) and {coding_win:.2f} (Windows)")
sys.exit(0 if coding > 0 and apart <= 0.2 * coding and abs(coding_win - coding) <= 0.02 * coding else 1)
PY
done

# ---- tarvik publish --windows: an album of its own as a zip that plays -------------------------
# The album: the demo's files with a description naming two of its songs. The Linux tarvik takes
# tinvale.exe from the Windows build beside its own (build/windows); tarvik.exe from the Windows
# package takes the one beside it, and its web runtime (web\, when ./web had built it).
PUB=$WORK/publish
mkdir -p "$PUB"
album_copy "$PUB/album"
printf 'title=Harbour: Lights\n[song]\ntitle=Morning\npage=back0.jpg\ntext=txt_velmor.txt\nmodule=music1.mdsq\n[song]\ntitle=Night\npage=back1.jpg\ntext=txt_tiskel.txt\nmodule=music2.mdsq\n' \
    >"$PUB/album/data/album.ini"
"$STB/tarvik" publish "$PUB/album" --windows "$PUB/linux.zip" >/dev/null 2>&1
check "publish --windows: status 0" test $? -eq 0
unzip_to() { python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; z.extractall(sys.argv[2])' "$1" "$2"; }
check "publish --windows: the zip reads back" unzip_to "$PUB/linux.zip" "$PUB/linux"
check "publish --windows: one folder named after the album" test "$(ls "$PUB/linux")" = "Harbour_ Lights"
TOP="$PUB/linux/Harbour_ Lights"
check "publish --windows: the Windows build's tinvale.exe" cmp -s "$TOP/tinvale.exe" "$WIN/tinvale.exe"
check "publish --windows: the album's data" diff -r "$TOP/data" "$PUB/album/data"
# Started in the unpacked folder (the album beside the program), it plays.
(cd "$TOP" && HOME=$WORK/home-none wine ./tinvale.exe --headless --seconds 4 --shot 1500:title.png --wav played.wav \
    >"$PUB/played.txt" 2>&1)
check "publish --windows: the unpacked album plays (status 0)" test $? -eq 0
check "publish --windows: its sound" python3 -c 'import sys; w = open(sys.argv[1], "rb").read(); sys.exit(not (len(w) > 44 + 4 * 44100 * 3 and any(w[44:])))' "$TOP/played.wav"
# Started from another folder (a shortcut without "Start in"), it finds the album beside itself.
mkdir -p "$PUB/elsewhere"
(cd "$PUB/elsewhere" && HOME=$WORK/home-none wine "$TOP/tinvale.exe" --headless --mute --seconds 2 >/dev/null 2>&1)
check "publish --windows: started from another folder, it plays (status 0)" test $? -eq 0
check "publish --windows: the other folder is not written" test -z "$(ls "$PUB/elsewhere")"
mkdir -p "$PUB/linux-run" && cp -r "$PUB/album/data" "$PUB/linux-run/data"
(cd "$PUB/linux-run" && "$STB/tinvale" --headless --seconds 4 --shot 1500:title.png --wav played.wav >/dev/null 2>&1)
check "publish --windows: the title page and sound of the same album on Linux" \
    cmp -s <(cat "$TOP/title.png" "$TOP/played.wav") <(cat "$PUB/linux-run/title.png" "$PUB/linux-run/played.wav")
# tarvik.exe publishes the same zip from the package's folder.
wine "$WIN/package/tarvik.exe" publish "$PUB/album" --windows "$PUB/win.zip" >/dev/null 2>&1
check "tarvik.exe publish --windows: status 0" test $? -eq 0
check "tarvik.exe publish --windows: the same zip" cmp -s "$PUB/win.zip" "$PUB/linux.zip"
wine "$WIN/package/tarvik.exe" publish "$PUB/album" --windows "$PUB/album/data/in.zip" >/dev/null 2>&1
check "tarvik.exe publish: a zip in the album is refused with status 2" test $? -eq 2
check "tarvik.exe publish: and not written" test ! -e "$PUB/album/data/in.zip"
if [ -d "$WIN/package/web" ]; then
    wine "$WIN/package/tarvik.exe" publish "$PUB/album" --web "$PUB/site-win" >/dev/null 2>&1
    check "tarvik.exe publish --web: status 0" test $? -eq 0
    "$STB/tarvik" publish "$PUB/album" --web "$PUB/site-linux" >/dev/null 2>&1
    check "tarvik.exe publish --web: the same site as on Linux" diff -r "$PUB/site-win" "$PUB/site-linux"
    check "tarvik.exe publish --web: the album's title" grep -q '<title>Harbour: Lights</title>' "$PUB/site-win/index.html"
fi
# ---- (e) started from another folder ------------------------------------------------------------
mkdir -p "$WORK/d-unpacked" "$WORK/d-elsewhere/data" "$WORK/d-bare"
cp -r "$ALBUM/data" "$WORK/d-unpacked/data"
cp "$WIN/tinvale.exe" "$WORK/d-unpacked/tinvale.exe"
cp "$WIN/tinvale.exe" "$WORK/d-bare/tinvale.exe"
echo "not an album" >"$WORK/d-elsewhere/data/notes.txt"
(cd "$WORK/d-elsewhere" && HOME=$WORK/home-none wine "$WORK/d-unpacked/tinvale.exe" --headless --mute --seconds 1 \
    >"$WORK/d-out.txt" 2>"$WORK/d-err.txt")
check "elsewhere: the album beside tinvale.exe plays, status 0" test $? -eq 0
check "elsewhere: its log beside tinvale.exe" grep -q '^[0-9]*: BYE !$' "$WORK/d-unpacked/log.txt"
check "elsewhere: the working folder is not written" test "$(ls "$WORK/d-elsewhere")" = data
check "elsewhere: the terminal stays quiet" test ! -s "$WORK/d-out.txt"
(cd "$WORK/d-elsewhere" && HOME=$WORK/home-none wine "$WORK/d-bare/tinvale.exe" --headless --mute --seconds 1 \
    >/dev/null 2>"$WORK/d-err.txt")
check "no album anywhere: status 1" test $? -eq 1
check "no album anywhere: what was looked for" grep -q 'no album found: looked for a data/ folder' "$WORK/d-err.txt"
album_copy "$WORK/d-cwd"
rm -f "$WORK/d-unpacked/log.txt" "$WORK/d-cwd/log.txt"
(cd "$WORK/d-cwd" && HOME=$WORK/home-none wine "$WORK/d-unpacked/tinvale.exe" --headless --mute --seconds 1 >/dev/null 2>&1)
check "beside tinvale.exe first: its log there" test -s "$WORK/d-unpacked/log.txt" -a ! -e "$WORK/d-cwd/log.txt"
(cd "$WORK/d-cwd" && HOME=$WORK/home-none wine "$WORK/d-bare/tinvale.exe" --headless --mute --seconds 1 >/dev/null 2>&1)
check "none beside tinvale.exe: the working folder's album" grep -q '^[0-9]*: BYE !$' "$WORK/d-cwd/log.txt"
# ---- (f) names outside the code page, a second album ------------------------------------------
# Names outside the system's code page (the programs' manifest makes UTF-8 theirs): an album
# folder, a module and outputs named in Japanese and with an emoji.
U="$WORK/日本 🎵"
album_copy "$U"
wine "$WIN/tarvik.exe" info "$U/data/music1.mdsq" >"$WORK/u-info.txt" 2>&1
check "names outside the code page: tarvik info" grep -q "^channels:" "$WORK/u-info.txt"
wine "$WIN/tarvik.exe" render "$U/data/music1.mdsq" -o "$U/曲.wav" --max-seconds 2 >/dev/null 2>&1
"$STB/tarvik" render "$ALBUM/data/music1.mdsq" -o "$WORK/u-linux.wav" --max-seconds 2 >/dev/null 2>&1
check "names outside the code page: tarvik render" cmp -s "$U/曲.wav" "$WORK/u-linux.wav"
HOME=$WORK/home-none wine "$WIN/tinvale.exe" -C "$U" --headless --mute --seconds 2 --shot "1500:絵 🖼.png" \
    >/dev/null 2>&1
check "names outside the code page: tinvale -C and --shot" test $? -eq 0 -a -f "$U/絵 🖼.png"
check "names outside the code page: the log" grep -q "BYE" "$U/log.txt"
# One album owns the folder of its log and lists: a second one beside it keeps a log of its own.
rm -f "$U/log.txt"
HOME=$WORK/home-none wine "$WIN/tinvale.exe" -C "$U" --headless --mute --seconds 2000 >/dev/null 2>&1 &
first=$!
for _ in $(seq 300); do grep -q STARTING "$U/log.txt" 2>/dev/null && break; sleep 0.1; done
HOME=$WORK/home-none wine "$WIN/tinvale.exe" -C "$U" --headless --mute --seconds 1 >/dev/null 2>"$WORK/second.txt"
check "a second album: status 0" test $? -eq 0
check "a second album: says another one runs" grep -q "another album is running" "$WORK/second.txt"
wait $first
check "a second album: the first's log is whole" grep -q "STARTING" "$U/log.txt"
check "a second album: its own log" grep -q "BYE" "$U"/log-*.txt
check "a second album: the lock file is gone after both" test ! -e "$U/tinvale.lock"

# ---- (b), (c): the real window on Xvfb ----------------------------------------------------------
# The headless pictures of the same inputs: the song page after the click, then after Page Down.
album_copy "$WORK/b-headless"
read -r _ cx cy _ < <(awk '$1 == 130' "$ALBUM/hotspots.txt")
printf '1000 press %s %s\n1300 release %s %s\n2000 keydown PageDown\n2300 keyup PageDown\n' "$cx" "$cy" "$cx" "$cy" \
    >"$WORK/b.script"
"$STB/tinvale" -C "$WORK/b-headless" --headless --mute --script "$WORK/b.script" --seconds 3 \
    --shot 1800:song.png --shot 2800:scrolled.png >/dev/null 2>&1
album_copy "$WORK/b-win"
album_copy "$WORK/c-none"
album_copy "$WORK/d-linux"
# The Wine session of the runs above had no display: the windowed runs start a new one, or
# their windows cannot be created.
wineserver -w
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    bash "$(dirname "$0")/windows_window.sh" "$WIN/tinvale.exe" "$WORK" "$cx" "$cy" "$STB/tinvale" \
    >"$WORK/window.log" 2>&1
# Pixels that differ between two pictures outside the oscilloscope (columns 0 to 149, rows to 90).
differ() {
    convert "$1" -fill black -draw 'rectangle 0,0 149,90' "$WORK/m1.png" &&
        convert "$2" -fill black -draw 'rectangle 0,0 149,90' "$WORK/m2.png" &&
        compare -metric AE "$WORK/m1.png" "$WORK/m2.png" null: 2>&1
}
check "window: the click shows the song's page" test "$(differ "$WORK/b-win/song.png" "$WORK/b-headless/song.png")" = 0
check "window: Page Down scrolls as headless" test "$(differ "$WORK/b-win/scrolled.png" "$WORK/b-headless/scrolled.png")" = 0
check "window: the scrolled page differs" test "$(differ "$WORK/b-win/song.png" "$WORK/b-win/scrolled.png")" != 0
check "window: Escape ends with status 0" test "$(cat "$WORK/b-win/status.txt" 2>/dev/null)" = 0
check "window: log banner" grep -q '^2: Tarvik Engine 0.3$' "$WORK/b-win/log.txt"
check "window: leak report" grep -q '^[0-9]*: MEMORY CLEANUP (DYNAMIC)$' "$WORK/b-win/log.txt"
check "window: closing banner" grep -q '^[0-9]*: BYE !$' "$WORK/b-win/log.txt"
check "window: a 32 x 32 icon" test "$(head -2 "$WORK/icon-win.txt" 2>/dev/null | tr '\n' ' ')" = "32 32 "
check "window: the icon is the Linux window's" cmp -s "$WORK/icon-win.txt" "$WORK/icon-linux.txt"
refills=$(sed -n 's/^audio: \([0-9]*\) refills.*/\1/p' "$WORK/b-win/err.txt")
check "null device: the render thread refilled (${refills:-0} refills)" test "${refills:-0}" -ge 10
check "no device: the Korrel Error box was shown" grep -q '^box shown$' "$WORK/window.log"
check "no device: its text" grep -q '^Korrel Error: DSound: DirectSoundCreate error' "$WORK/c-none/err.txt"
check "no device: the album plays on and ends with status 0" test "$(cat "$WORK/c-none/status.txt" 2>/dev/null)" = 0
check "no device: the title page is shown" test -s "$WORK/c-none/title.png"
check "no device: log closing banner" grep -q '^[0-9]*: BYE !$' "$WORK/c-none/log.txt"

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
