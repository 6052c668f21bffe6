#!/usr/bin/env python3
"""extended_corpus.py -- extended playback held against the two reference replayers on every S3M
module (every XM module with --xm) found in the folders given (games' data, module collections): each module is rendered for
up to 120 s by openmpt123 (linear interpolation, --filter 2, no Amiga resampler emulation, the first
subsong), by xmp (linear interpolation) and by this engine (bench/music's music_frames --s3m, the
S3M reader and the player); the renders are compared with tools/similarity, and the song's length
as the engine walks it is held against openmpt123's. Prints one row per module and a summary. With
--speed N, the first N modules are also played for 20 s under callgrind, by this engine and by
libxmp, for the instructions per frame and their ratio.

  bench/music/extended_corpus.py --bench build/bench [--xm] [--speed 8] [--keep DIR] FOLDER...

The bench build (TARVIK_BENCH=ON) holds music_frames and tools/similarity. Not run by ./test: it
needs the folders, both references and a few minutes.
"""
import argparse
import hashlib
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corpus import ALIKE, SECONDS, callgrind_per_frame, openmpt_seconds, run, similarity  # noqa: E402


def find_modules(folders, xm=False):
    seen, found = set(), []
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                path = os.path.join(root, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                if (data[:17] != b"Extended Module: ") if xm else (data[44:48] != b"SCRM"):
                    continue
                digest = hashlib.sha1(data).hexdigest()
                if digest not in seen:
                    seen.add(digest)
                    found.append(path)
    return sorted(found)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bench", required=True, help="build folder with TARVIK_BENCH=ON")
    ap.add_argument("--speed", type=int, default=0, help="modules to count instructions on")
    ap.add_argument("--keep", help="keep every module's renders in this folder")
    ap.add_argument("--xm", action="store_true", help="XM modules (read by the XM reader) in place of S3M")
    ap.add_argument("folders", nargs="+")
    args = ap.parse_args()
    frames_tool = os.path.join(args.bench, "bench", "music", "music_frames")
    tool = os.path.join(args.bench, "tools", "similarity")
    for need in ("openmpt123", "xmp"):
        if shutil.which(need) is None:
            sys.exit(need + " is not installed")
    modules = find_modules(args.folders, args.xm)
    kind = "--xm" if args.xm else "--s3m"
    work = args.keep or tempfile.mkdtemp(prefix="extended_corpus_")
    rows = []
    print(f"{'module':36} {'mpt~xmp':>7} {'our~mpt':>7} {'our~xmp':>7} {'length':>8} {'openmpt':>8} {'diff %':>7}  note")
    for n, module in enumerate(modules):
        d = os.path.join(work, f"{n:03d}")
        os.makedirs(d, exist_ok=True)
        mpt, xmp, ours = (os.path.join(d, f) for f in ("openmpt.wav", "xmp.wav", "ours.wav"))
        run(["openmpt123", "--quiet", "--batch", "--force", "--samplerate", "44100", "--channels", "2", "--no-float",
             "--filter", "2", "--subsong", "0", "--ctl", "render.resampler.emulate_amiga=0", "--end-time", str(SECONDS),
             "-o", mpt, module])
        run(["xmp", "--quiet", "--nocmd", "-f", "44100", "-i", "linear", "-t", str(SECONDS), "-o", xmp, module])
        r = run([frames_tool, kind, module, str(SECONDS), ours])
        note, length = "", None
        if r is None or r.returncode != 0:
            note = "not played: " + (r.stderr.strip()[-60:] if r else "timeout")
        else:
            for line in r.stdout.splitlines():
                if line.startswith("length "):
                    length = float(line.split()[1])
                    length = None if length < 0 else length
        have = {k: os.path.exists(p) and os.path.getsize(p) > 44 for k, p in (("mpt", mpt), ("xmp", xmp), ("ours", ours))}
        row = {
            "module": module,
            "refs": similarity(tool, mpt, xmp) if have["mpt"] and have["xmp"] else None,
            "mpt": similarity(tool, ours, mpt) if have["ours"] and have["mpt"] else None,
            "xmp": similarity(tool, ours, xmp) if have["ours"] and have["xmp"] else None,
            "length": length,
            "info_mpt": openmpt_seconds(module),
            "note": note,
        }
        if row["length"] and row["info_mpt"]:
            row["diff"] = 100 * (row["length"] - row["info_mpt"]) / row["info_mpt"]
        else:
            row["diff"] = None
        rows.append(row)
        f = lambda v, w=7, p=3: f"{v:{w}.{p}f}" if v is not None else f"{'-':>{w}}"
        print(f"{os.path.basename(module)[:36]:36} {f(row['refs'])} {f(row['mpt'])} {f(row['xmp'])} "
              f"{f(row['length'], 8, 2)} {f(row['info_mpt'], 8, 2)} {f(row['diff'], 7, 2)}  {note}", flush=True)

    agree = [r for r in rows if r["refs"] is not None and r["refs"] >= ALIKE]
    matched = [r for r in agree if r["mpt"] is not None and r["mpt"] >= ALIKE and r["xmp"] is not None and r["xmp"] >= ALIKE]
    print()
    print(f"modules: {len(rows)}; played: {sum(1 for r in rows if r['mpt'] is not None)}")
    print(f"references agree (openmpt123 ~ xmp >= {ALIKE}): {len(agree)}; ours matches both on {len(matched)} of them")
    print(f"ours matches openmpt123 (>= {ALIKE}) on {sum(1 for r in rows if r['mpt'] is not None and r['mpt'] >= ALIKE)} of {len(rows)}")
    mine = [r["mpt"] for r in rows if r["mpt"] is not None]
    refs = [r["refs"] for r in rows if r["refs"] is not None]
    if mine and refs:
        print(f"median similarity: ours~openmpt123 {statistics.median(mine):.3f}, openmpt123~xmp {statistics.median(refs):.3f}")
    diffs = [r["diff"] for r in rows if r["diff"] is not None]
    if diffs:
        print(f"length against openmpt123: within 1 % on {sum(1 for x in diffs if abs(x) <= 1)} of {len(diffs)}, "
              f"largest {max(diffs, key=abs):+.2f} %")
    if args.speed:
        ratios = []
        print()
        print(f"{'module':36} {'ours I/frame':>12} {'libxmp I/frame':>14} {'ratio':>6}")
        for r in rows[: args.speed]:
            ours_i = callgrind_per_frame([frames_tool, kind, r["module"], "20"], "mixer_render*")
            xmp_i = callgrind_per_frame([frames_tool, "--file", r["module"], "20", "libxmp"], "xmp_play_buffer*")
            if ours_i and xmp_i:
                ratios.append(xmp_i / ours_i)
                print(f"{os.path.basename(r['module'])[:36]:36} {ours_i:12.1f} {xmp_i:14.1f} {xmp_i / ours_i:6.2f}", flush=True)
        if ratios:
            print(f"libxmp / ours, instructions per frame: min {min(ratios):.2f}, median {statistics.median(ratios):.2f}, "
                  f"max {max(ratios):.2f} over {len(ratios)} modules")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
