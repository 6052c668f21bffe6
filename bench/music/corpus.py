#!/usr/bin/env python3
"""corpus.py -- playback held against the two reference replayers on every module of one kind found
in the folders given (games' data, module collections): the classic family (MOD and its kin,
--kind classic, the default) or the extended trackers' (S3M, XM, IT: --kind extended, told by their
bytes, whatever their names). Each module is rendered for
up to 120 s by openmpt123 (linear interpolation, --filter 2, no Amiga resampler emulation, the first
subsong), by xmp (linear interpolation) and by `tarvik render` after `tarvik convert`; the renders
are compared with tools/similarity and their sounding lengths measured. Prints one row per module
and a summary: the modules where the references agree (similarity >= 0.95 between them), how many
of those ours matches (>= 0.95 against both), and the length differences. With --speed N, the
first N modules that convert are also played for 20 s under callgrind, by this engine and by
libxmp (bench/music's music_frames --file), for the instructions per frame and their ratio.

  bench/music/corpus.py --build build/release [--kind classic|extended] [--bench build/bench] \\
      [--speed 12] [--keep DIR] FOLDER...

Not run by ./test: it needs the folders, both references and a few minutes.
"""
import argparse
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import wave

SECONDS = 120
ALIKE = 0.95
# The tags of the classic family at offset 1080 (31 samples); files without one are tried as
# 15-sample modules by their name.
TAG = re.compile(rb"^(M\.K\.|M!K!|M&K!|N\.T\.|FLT[48]|[2-9]CHN|[1-3][0-9]CH|[1-3][0-9]CN|CD[68]1|OCTA|OKTA|TDZ[1-9])$")
NAMES = re.compile(r"(\.(mod|nst|stk|m15|ust)$)|(^(mod|ust|stk)\.)", re.IGNORECASE)


def extended_format(head):
    """S3M, XM or IT by the file's bytes, None for anything else."""
    if head.startswith(b"Extended Module:"):
        return "XM"
    if head.startswith(b"IMPM"):
        return "IT"
    if len(head) >= 48 and head[44:48] == b"SCRM":
        return "S3M"
    return None


def find_modules(folders, kind="classic"):
    seen, found = set(), []
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                path = os.path.join(root, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    head = f.read(1084)
                if kind == "extended":
                    if extended_format(head) is None:
                        continue
                    tagged = True
                else:
                    tagged = len(head) >= 1084 and TAG.match(head[1080:1084])
                # Other formats under a classic name (an XM, S3M or IT called .mod) are not of the family.
                other = head.startswith(b"Extended Module:") or head[44:48] == b"SCRM" or head.startswith(b"IMPM")
                if kind == "classic" and not tagged and (other or not NAMES.search(name)):
                    continue
                with open(path, "rb") as f:
                    digest = hashlib.sha1(f.read()).hexdigest()
                if digest in seen:
                    continue
                seen.add(digest)
                found.append(path)
    return sorted(found)


def run(cmd, timeout=300):
    try:
        return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def sounding_seconds(path):
    """Seconds up to the last sample above 1/256 of full scale; None when unreadable."""
    try:
        with wave.open(path) as w:
            frames, channels = w.getnframes(), w.getnchannels()
            data = memoryview(w.readframes(frames)).cast("h")
    except (OSError, wave.Error, TypeError):
        return None
    last = 0
    for i in range(len(data) - 1, -1, -1):
        if abs(data[i]) > 128:
            last = i // channels + 1
            break
    return last / 44100.0


def similarity(tool, a, b):
    r = run([tool, a, b])
    if r is None or r.returncode != 0:
        return None
    return float(r.stdout.strip())


def openmpt_seconds(module):
    r = run(["openmpt123", "--info", "--subsong", "0", module])
    if r is None:
        return None
    m = re.search(r"Duration\.*: *(\d+):(\d+(\.\d+)?)", r.stdout + r.stderr)
    return int(m.group(1)) * 60 + float(m.group(2)) if m else None


def callgrind_per_frame(args, toggle):
    with tempfile.NamedTemporaryFile(suffix=".cg") as out:
        r = run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.name, "--toggle-collect=" + toggle] + args,
                timeout=900)
        if r is None or r.returncode != 0:
            return None
        refs = re.search(r"Collected : (\d+)", r.stderr) or re.search(r"I\s+refs:\s+([\d,]+)", r.stderr)
        frames = re.search(r"(\d+) frames", r.stdout)
        if not refs or not frames:
            return None
        return int(refs.group(1).replace(",", "")) / int(frames.group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True, help="build folder holding tarvik and tools/similarity")
    ap.add_argument("--bench", help="build folder with TARVIK_BENCH=ON (bench/music/music_frames)")
    ap.add_argument("--speed", type=int, default=0, help="modules to count instructions on")
    ap.add_argument("--keep", help="keep every module's renders in this folder")
    ap.add_argument("--kind", choices=("classic", "extended"), default="classic", help="which modules to take")
    ap.add_argument("folders", nargs="+")
    args = ap.parse_args()
    tarvik = os.path.join(args.build, "tarvik")
    tool = os.path.join(args.build, "tools", "similarity")
    for need in ("openmpt123", "xmp"):
        if shutil.which(need) is None:
            sys.exit(need + " is not installed")
    modules = find_modules(args.folders, args.kind)
    work = args.keep or tempfile.mkdtemp(prefix="corpus_")
    rows = []
    print(f"{'module':42} {'mpt~xmp':>7} {'our~mpt':>7} {'our~xmp':>7} {'len mpt':>7} {'len xmp':>7} {'len our':>7} {'info mpt':>8}  note")
    for n, module in enumerate(modules):
        name = os.path.basename(module)
        d = os.path.join(work, f"{n:03d}")
        os.makedirs(d, exist_ok=True)
        mpt, xmp, ours, mdsq = (os.path.join(d, f) for f in ("openmpt.wav", "xmp.wav", "ours.wav", "ours.mdsq"))
        run(["openmpt123", "--quiet", "--batch", "--force", "--samplerate", "44100", "--channels", "2", "--no-float",
             "--filter", "2", "--subsong", "0", "--ctl", "render.resampler.emulate_amiga=0", "--end-time", str(SECONDS),
             "-o", mpt, module])
        run(["xmp", "--quiet", "--nocmd", "-f", "44100", "-i", "linear", "-t", str(SECONDS), "-o", xmp, module])
        note = ""
        conv = run([tarvik, "convert", module, "-o", mdsq])
        if conv is None or conv.returncode != 0:
            said = (conv.stderr.strip().splitlines() or ["?"])[-1].replace(module, "").replace("''", "") if conv else "timeout"
            note = "convert: " + said.replace("tarvik convert: ", "").strip(" :")[:70]
        else:
            rend = run([tarvik, "render", mdsq, "-o", ours, "--max-seconds", str(SECONDS)])
            if rend is None or rend.returncode != 0:
                note = "render failed"
        have = {k: os.path.exists(p) and os.path.getsize(p) > 44 for k, p in (("mpt", mpt), ("xmp", xmp), ("ours", ours))}
        row = {
            "module": module,
            "mdsq": mdsq if have["ours"] else None,
            "refs": similarity(tool, mpt, xmp) if have["mpt"] and have["xmp"] else None,
            "mpt": similarity(tool, ours, mpt) if have["ours"] and have["mpt"] else None,
            "xmp": similarity(tool, ours, xmp) if have["ours"] and have["xmp"] else None,
            "len_mpt": sounding_seconds(mpt) if have["mpt"] else None,
            "len_xmp": sounding_seconds(xmp) if have["xmp"] else None,
            "len_ours": sounding_seconds(ours) if have["ours"] else None,
            "info_mpt": openmpt_seconds(module),
            "note": note,
        }
        rows.append(row)
        f = lambda v, w=7, p=3: f"{v:{w}.{p}f}" if v is not None else f"{'-':>{w}}"
        print(f"{name[:42]:42} {f(row['refs'])} {f(row['mpt'])} {f(row['xmp'])} {f(row['len_mpt'], 7, 1)} "
              f"{f(row['len_xmp'], 7, 1)} {f(row['len_ours'], 7, 1)} {f(row['info_mpt'], 8, 1)}  {note}", flush=True)

    agree = [r for r in rows if r["refs"] is not None and r["refs"] >= ALIKE]
    matched = [r for r in agree if r["mpt"] is not None and r["mpt"] >= ALIKE and r["xmp"] is not None and r["xmp"] >= ALIKE]
    matched_mpt = [r for r in rows if r["mpt"] is not None and r["mpt"] >= ALIKE]
    print()
    print(f"modules: {len(rows)}; converted and rendered: {sum(1 for r in rows if r['mdsq'])}")
    print(f"references agree (openmpt123 ~ xmp >= {ALIKE}): {len(agree)}; ours matches both on {len(matched)} of them")
    print(f"ours matches openmpt123 on {len(matched_mpt)} of {len(rows)}")
    for r in agree:
        if r not in matched:
            print(f"  not matched where the references agree: {os.path.basename(r['module'])} "
                  f"(ours~openmpt {r['mpt']}, ours~xmp {r['xmp']}) {r['note']}")
    # Lengths: the sounding lengths of the 120-s renders (a song longer than that counts as 120 s).
    diffs = [r["len_ours"] - r["len_mpt"] for r in rows if r["len_ours"] is not None and r["len_mpt"] is not None]
    if diffs:
        within = sum(1 for x in diffs if abs(x) <= 0.15)
        print(f"sounding length, ours - openmpt123: median {statistics.median(diffs):+.2f} s, "
              f"within 0.15 s on {within} of {len(diffs)}, largest {max(diffs, key=abs):+.2f} s")
    for r in rows:
        if r["len_ours"] is not None and r["len_mpt"] is not None and abs(r["len_ours"] - r["len_mpt"]) > 0.15:
            print(f"  length differs: {os.path.basename(r['module'])} ours {r['len_ours']:.2f} s, "
                  f"openmpt123 {r['len_mpt']:.2f} s, xmp {r['len_xmp'] if r['len_xmp'] is not None else '-'}")

    if args.speed and args.bench:
        frames_tool = os.path.join(args.bench, "bench", "music", "music_frames")
        ratios = []
        print()
        print(f"{'module':42} {'ours I/frame':>12} {'libxmp I/frame':>14} {'ratio':>6}")
        for r in [r for r in rows if r["mdsq"]][: args.speed]:
            ours_i = callgrind_per_frame([frames_tool, "--file", r["mdsq"], "20"], "mixer_render*")
            xmp_i = callgrind_per_frame([frames_tool, "--file", r["module"], "20", "libxmp"], "xmp_play_buffer*")
            if ours_i and xmp_i:
                ratios.append(xmp_i / ours_i)
                print(f"{os.path.basename(r['module'])[:42]:42} {ours_i:12.1f} {xmp_i:14.1f} {xmp_i / ours_i:6.2f}", flush=True)
        if ratios:
            print(f"libxmp / ours, instructions per frame: min {min(ratios):.2f}, median {statistics.median(ratios):.2f}, "
                  f"max {max(ratios):.2f} over {len(ratios)} modules")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
