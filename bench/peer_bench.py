#!/usr/bin/env python3
"""Patch size, make time and memory, apply time and memory of `ztx` beside
HDiffPatch, bsdiff, xdelta3 and zstd, on the development corpus of
bench/corpus.py (release pairs from the npm registry, tagged fit or held-out).
Every apply is checked (cmp; a folder tree with diff -r). Applies are timed as
the median of a few, each on a fresh copy after `sync`. Not part of the tests.

Usage: bench/peer_bench.py [WORK_FOLDER] [--pairs NAME,...] [--only-fit | --only-held-out]
                           [--tools ztx,hdiff-lzma2,...] [--streams] [--no-build]
  WORK_FOLDER (default build/peer-bench) keeps the downloads (WORK/cache) and the
  results: WORK/results-<time>.jsonl, one JSON object per pair and tool.

One interleaved run: every tool runs on a pair before the next pair, starting
with a different tool on each pair, so machine noise hits all alike. Tools that
take a thread count get 2 (--threads). The peers patch single files; for a
package tree they patch a tar of it, ztx the folders. ztx's patch size is the
patch data, without the applier in front of it. ztx has two rows: "ztx" with
the LZMA body `ztx make` writes by default (its make includes the proof), and
"ztx-defl" with the DEFLATE body of `ztx make --deflate`.

HDiffPatch (hdiffz, hpatchz) is not a Debian package: build it with
bench/build_hdiffpatch.sh; its programs are looked for in --hdiffpatch
(default /tmp/hdiffpatch/bin) and on PATH. Without them its rows are skipped.
Its rows: hdiff-lzma2 (the strongest settings, one thread: the patch size to
beat), hdiff-lzma2-p2 (the same with 2 threads: the make time to compare),
hdiff-zlib, hdiff-s (its streaming mode, -s-64, with lzma2).

--streams prints, for each single-file pair, the size of each of ztx's delta
streams, raw and compressed (bench/encode_bench), and of HDiffPatch's (covers,
RLE control and code of the bytes added to old ones, new data).
"""
import argparse, datetime, json, math, os, shutil, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ZTX = os.path.join(ROOT, "build/native/ztx")
ENCODE_BENCH = os.path.join(ROOT, "build/native/bench/encode_bench")
APPLIERS = [os.path.join(ROOT, "build/win32/ztxapply.exe"), os.path.join(ROOT, "build/win64/ztxapply.exe")]

HDIFF_STRONG = ["-m-6", "-SD", "-d", "-f"]
LZMA2 = "-c-lzma2-9-16m"
# tool -> (kind, options); the peers' commands are built in peer_commands().
TOOLS = {
    "ztx": ("ztx", ()),
    "ztx-defl": ("ztx", ("--deflate",)),
    "hdiff-lzma2": ("hdiff", (*HDIFF_STRONG, "-p-1", LZMA2)),
    "hdiff-lzma2-p2": ("hdiff", (*HDIFF_STRONG, "-p-{threads}", LZMA2)),
    "hdiff-zlib": ("hdiff", (*HDIFF_STRONG, "-p-{threads}", "-c-zlib-9")),
    "hdiff-s": ("hdiff", ("-s-64", "-SD", "-d", "-f", "-p-{threads}", LZMA2)),
    "bsdiff": ("bsdiff", ()),
    "xdelta3": ("xdelta3", ()),
    "zstd": ("zstd", ()),
}
# The figures compared against: every tool's size and times as a ratio to these.
REFERENCES = ("hdiff-lzma2", "bsdiff")


def timed(cmd):
    """Runs cmd; returns (seconds, peak RSS in KiB). The time is taken here, at
    a finer grain than /usr/bin/time gives; the memory comes from /usr/bin/time,
    whose small process forks the command (a child forked from Python would count
    Python's pages as its own)."""
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if r.returncode != 0:
        raise RuntimeError(f"failed: {' '.join(cmd)}\n{r.stderr[-2000:]}")
    return seconds, int(r.stderr.strip().splitlines()[-1])


def median_of(runs, prepare, cmd):
    """The run of median time among `runs` runs of cmd, each after prepare()."""
    results = []
    for _ in range(runs):
        prepare()
        results.append(timed(cmd))
    return sorted(results)[len(results) // 2]


def same(a, b):
    if os.path.isdir(a):
        return subprocess.run(["diff", "-r", "--exclude=BACKUP", a, b], stdout=subprocess.DEVNULL).returncode == 0
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


class Bench:
    def __init__(self, args):
        self.args = args
        self.applier = args.applier or next((a for a in APPLIERS if os.path.exists(a)), None)
        self.hdiffz, self.hpatchz = (self.program(args.hdiffpatch, name) for name in ("hdiffz", "hpatchz"))

    @staticmethod
    def program(folder, name):
        """`name` in `folder`, else on PATH, else None."""
        return next((p for p in (os.path.join(folder, name), shutil.which(name)) if p and os.path.exists(p)), None)

    def ztx(self, folder, pair, options):
        patch = os.path.join(folder, "ztx.exe")
        if os.path.exists(patch):
            os.remove(patch)
        make = timed([self.args.ztx, "make", "-q", "-j", str(self.args.threads), "--old", pair.old_tree, "--new", pair.new_tree,
                      "--applier", self.applier, "-o", patch, *options])
        size = os.path.getsize(patch) - os.path.getsize(self.applier)
        target = os.path.join(folder, "ztx-target")

        def fresh_target():
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(pair.old_tree, target)
            subprocess.run(["sync"])

        apply = median_of(self.args.apply_runs, fresh_target, [self.args.ztx, "apply", patch, "--target", target])
        ok = same(target, pair.new_tree)
        shutil.rmtree(target)
        os.remove(patch)
        return size, make, apply, ok

    def peer_commands(self, tool, kind, options, old, new, patch, out):
        threads = str(self.args.threads)
        if kind == "hdiff":
            opts = [o.replace("{threads}", threads) for o in options]
            return [self.hdiffz, *opts, old, new, patch], [self.hpatchz, "-f", old, patch, out]
        if tool == "bsdiff":
            return ["bsdiff", old, new, patch], ["bspatch", old, out, patch]
        if tool == "xdelta3":
            return (["xdelta3", "-9", "-S", "djw", "-f", "-e", "-s", old, new, patch],
                    ["xdelta3", "-f", "-d", "-s", old, patch, out])
        return (["zstd", "-q", "-f", "--ultra", "-22", "--long=31", f"-T{threads}", f"--patch-from={old}", new,
                 "-o", patch],
                ["zstd", "-q", "-f", "-d", "--long=31", f"--patch-from={old}", patch, "-o", out])

    def peer(self, folder, pair, tool, kind, options):
        patch, out = os.path.join(folder, tool + ".patch"), os.path.join(folder, tool + ".out")
        make_cmd, apply_cmd = self.peer_commands(tool, kind, options, pair.old_file, pair.new_file, patch, out)

        def settle():
            if os.path.exists(out):
                os.remove(out)
            subprocess.run(["sync"])

        make = timed(make_cmd)
        apply = median_of(self.args.apply_runs, settle, apply_cmd)
        ok = same(out, pair.new_file)
        size = os.path.getsize(patch)
        os.remove(out)
        os.remove(patch)
        return size, make, apply, ok

    def run_tool(self, folder, prepared, tool):
        kind, options = TOOLS[tool]
        if kind == "ztx":
            return self.ztx(folder, prepared, options)
        return self.peer(folder, prepared, tool, kind, options)


def hdiff_streams(path):
    """The sizes in the header of an HDiffPatch diff made without -SD (the
    "HDIFF13&" format: type and compressor names, then unsigned numbers of 7-bit
    groups, most significant first, a set top bit meaning more follow): cover
    count, then raw and compressed size of its four streams (compressed 0: stored)."""
    with open(path, "rb") as f:
        data = f.read(4096)
    pos = data.index(b"\0") + 1
    numbers = []
    while len(numbers) < 11:
        value = data[pos] & 0x7F
        more = data[pos] & 0x80
        pos += 1
        while more:
            value = (value << 7) | (data[pos] & 0x7F)
            more = data[pos] & 0x80
            pos += 1
        numbers.append(value)
    covers, sizes = numbers[2], numbers[3:]
    names = ("covers", "rle ctrl", "rle code", "new data")
    return covers, {n: (sizes[2 * i], sizes[2 * i + 1] or sizes[2 * i]) for i, n in enumerate(names)}


def streams(bench, prepared, folder):
    """ztx's delta streams for a single-file pair, as encode_bench prints them,
    and HDiffPatch's (hdiff-lzma2's settings without -SD, so that each of its
    streams is compressed on its own)."""
    r = subprocess.run([ENCODE_BENCH, prepared.old_file, prepared.new_file], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    text = "ztx " + r.stdout.rstrip()
    if bench.hdiffz:
        patch = os.path.join(folder, "streams.hdiff")
        subprocess.run([bench.hdiffz, "-m-6", "-d", "-f", "-p-1", LZMA2, prepared.old_file, prepared.new_file, patch],
                       check=True, stdout=subprocess.DEVNULL)
        covers, sizes = hdiff_streams(patch)
        text += f"\nhdiff-lzma2 without -SD: {os.path.getsize(patch)} bytes, {covers} covers"
        for name, (raw, coded) in sizes.items():
            text += f"\n  {name:<8} {raw:>10} raw {coded:>10} LZMA2"
        os.remove(patch)
    return text


def geomean(values):
    return math.exp(sum(map(math.log, values)) / len(values)) if values else float("nan")


def summary(rows, tools, names, title):
    """Geometric means over the pairs `names` of each tool's figures divided by each reference's."""
    by = {(r["pair"], r["tool"]): r for r in rows}
    lines = []
    for ref in REFERENCES:
        if ref not in tools:
            continue
        usable = [n for n in names if (n, ref) in by and all((n, t) in by for t in tools)]
        if not usable:
            continue
        lines.append(f"{title}: geometric means over {len(usable)} pairs, each figure ÷ {ref}'s")
        lines.append(f"  {'tool':<15} {'patch':>7} {'make s':>7} {'make MiB':>8} {'apply s':>7} {'apply MiB':>9}"
                     f" {'max apply MiB':>13}")
        for tool in tools:
            g = {f: geomean([by[(n, tool)][f] / by[(n, ref)][f] for n in usable])
                 for f in ("patch_bytes", "make_s", "make_kib", "apply_s", "apply_kib")}
            peak = max(by[(n, tool)]["apply_kib"] for n in usable) / 1024
            lines.append(f"  {tool:<15} {g['patch_bytes']:>7.3f} {g['make_s']:>7.3f} {g['make_kib']:>8.3f} "
                         f"{g['apply_s']:>7.3f} {g['apply_kib']:>9.3f} {peak:>13.1f}")
    return lines


def row_line(r):
    return (f"{r['pair']:<22} {r['tag']:<8} {r['new_bytes']:>10} {r['tool']:<15} {r['patch_bytes']:>9} "
            f"{r['make_s']:>7.2f} {r['make_kib'] / 1024:>8.1f} {r['apply_s']:>7.3f} {r['apply_kib'] / 1024:>9.1f}  "
            f"{'same' if r['same'] else 'DIFFERENT'}")


HEADER = (f"{'pair':<22} {'tag':<8} {'new bytes':>10} {'tool':<15} {'patch':>9} {'make s':>7} {'make MiB':>8} "
          f"{'apply s':>7} {'apply MiB':>9}  cmp")


def targets(rows, names, title):
    """ztx's figures against HDiffPatch's, as the encoder's targets state them:
    patch data over hdiff-lzma2's (geometric mean over the pairs whose
    hdiff-lzma2 patch is over 10 KB, none of them above 1; the smaller pairs
    within 200 bytes), make time and memory over hdiff-lzma2-p2's, apply time
    over hdiff-lzma2's, the largest apply memory."""
    by = {(r["pair"], r["tool"]): r for r in rows}
    usable = [n for n in names if (n, "ztx") in by and (n, "hdiff-lzma2") in by]
    if not usable:
        return []
    z = lambda n: by[(n, "ztx")]
    h = lambda n: by[(n, "hdiff-lzma2")]
    ratio = lambda n: z(n)["patch_bytes"] / h(n)["patch_bytes"]
    lines = [f"{title}: ztx (LZMA body) against HDiffPatch over {len(usable)} pairs"]
    big = [n for n in usable if h(n)["patch_bytes"] > 10240]
    small = [n for n in usable if n not in big]
    if big:
        lines.append(f"  patch data ÷ hdiff-lzma2's over {len(big)} pairs > 10 KB  {geomean([ratio(n) for n in big]):7.3f}"
                     "  (target at most 0.95)")
        larger = [f"{n} {ratio(n):.3f}" for n in big if ratio(n) > 1]
        lines.append(f"  of them above 1: {len(larger)}" + (f" ({', '.join(larger)})" if larger else "")
                     + "  (target none)")
    for n in small:
        lines.append(f"  small pair {n}: ztx {z(n)['patch_bytes']} bytes, hdiff-lzma2 {h(n)['patch_bytes']}: "
                     f"{z(n)['patch_bytes'] - h(n)['patch_bytes']:+d}  (target at most +200)")
    p2 = [n for n in usable if (n, "hdiff-lzma2-p2") in by]
    if p2:
        t = geomean([z(n)["make_s"] / by[(n, "hdiff-lzma2-p2")]["make_s"] for n in p2])
        m = geomean([z(n)["make_kib"] / by[(n, "hdiff-lzma2-p2")]["make_kib"] for n in p2])
        worst = max(p2, key=lambda n: z(n)["make_kib"] / by[(n, "hdiff-lzma2-p2")]["make_kib"])
        lines.append(f"  make time ÷ hdiff-lzma2-p2's, geometric mean {t:7.3f}  (target at most 2.5)")
        lines.append(f"  make peak memory ÷ hdiff-lzma2-p2's          {m:7.3f}  geometric mean; largest "
                     f"{z(worst)['make_kib'] / by[(worst, 'hdiff-lzma2-p2')]['make_kib']:.2f} on {worst} "
                     f"(target at most 2)")
    a = geomean([z(n)["apply_s"] / h(n)["apply_s"] for n in usable])
    lines.append(f"  apply time ÷ hdiff-lzma2's, geometric mean   {a:7.3f}  (target at most 1.2)")
    lines.append(f"  apply peak memory, largest                   {max(z(n)['apply_kib'] for n in usable) / 1024:7.1f}"
                 f"  MiB (target at most 16)")
    return lines


def report(rows):
    """The tables of a run: per pair, ztx over HDiffPatch per pair, geometric
    means for the fit, held-out and all pairs, the targets."""
    pair_of = {p.name: p for p in corpus.PAIRS}
    names = list(dict.fromkeys(r["pair"] for r in rows))
    tag = {r["pair"]: r["tag"] for r in rows}
    tools = [t for t in TOOLS if any(r["tool"] == t for r in rows)]
    by = {(r["pair"], r["tool"]): r for r in rows}
    print()
    if "hdiff-lzma2" in tools:
        print(f"{'pair':<22} {'tag':<8} {'kind':<5} {'hdiff-lzma2':>11}  ztx and ztx-defl ÷ hdiff-lzma2")
        for n in names:
            h = by.get((n, "hdiff-lzma2"))
            parts = [f"{t} {by[(n, t)]['patch_bytes'] / h['patch_bytes']:.3f}"
                     for t in ("ztx", "ztx-defl") if h and (n, t) in by]
            if parts:
                kind = pair_of[n].kind if n in pair_of else ""
                print(f"{n:<22} {tag[n]:<8} {kind:<5} {h['patch_bytes']:>11}  {', '.join(parts)}")
        print()
    groups = (("fit", [n for n in names if tag[n] == corpus.FIT]),
              ("held-out", [n for n in names if tag[n] == corpus.HELD]), ("all", names))
    for title, group in groups:
        for line in summary(rows, tools, group, title):
            print(line)
    print()
    for title, group in groups:
        for line in targets(rows, group, title):
            print(line)


def main():
    ap = argparse.ArgumentParser(description="ztx beside HDiffPatch, bsdiff, xdelta3 and zstd on bench/corpus.py",
                                 epilog="Pairs: " + ", ".join(f"{p.name} ({p.tag})" for p in corpus.PAIRS))
    ap.add_argument("work", nargs="?", default="build/peer-bench", help="work folder (downloads, results)")
    ap.add_argument("--pairs", help="comma-separated pair names (default: all)")
    tag = ap.add_mutually_exclusive_group()
    tag.add_argument("--only-fit", action="store_const", dest="tag", const=corpus.FIT, help="only the fit pairs")
    tag.add_argument("--only-held-out", action="store_const", dest="tag", const=corpus.HELD,
                     help="only the held-out pairs")
    ap.add_argument("--tools", default=",".join(TOOLS), help=f"comma-separated, from: {', '.join(TOOLS)}")
    ap.add_argument("--threads", type=int, default=2, help="for the tools that take a thread count (default 2)")
    ap.add_argument("--apply-runs", type=int, default=5, help="applies per tool and pair; the median is kept")
    ap.add_argument("--streams", action="store_true", help="print ztx's delta streams per single-file pair")
    ap.add_argument("--hdiffpatch", default="/tmp/hdiffpatch/bin", help="folder of hdiffz and hpatchz")
    ap.add_argument("--ztx", default=ZTX, help="the ztx program to measure (default: build/native's); "
                    "another build's, to compare two")
    ap.add_argument("--applier", help="the ztx applier to carry (default: build/win32 or build/win64's)")
    ap.add_argument("--no-build", action="store_true",
                    help="use build/native as it is (default: build ztx and encode_bench, and an applier if none)")
    ap.add_argument("--report", metavar="RESULTS.jsonl", help="print the tables of an earlier run, run nothing")
    args = ap.parse_args()
    if args.report:
        with open(args.report) as f:
            rows = [json.loads(line) for line in f if line.strip()]
        print(HEADER)
        pair_order = {n: i for i, n in enumerate(dict.fromkeys(r["pair"] for r in rows))}
        tool_order = {t: i for i, t in enumerate(TOOLS)}
        for r in sorted(rows, key=lambda r: (pair_order[r["pair"]], tool_order.get(r["tool"], len(TOOLS)))):
            print(row_line(r))
        report(rows)
        return

    tools = [t.strip() for t in args.tools.split(",") if t.strip()]
    unknown = [t for t in tools if t not in TOOLS]
    if unknown:
        sys.exit(f"no such tool: {', '.join(unknown)}; tools: {', '.join(TOOLS)}")
    pairs = corpus.select(args.pairs.split(",") if args.pairs else None, args.tag)
    if not pairs:
        sys.exit("no pair selected")
    work = os.path.abspath(args.work)
    cache = os.path.join(work, "cache")
    os.makedirs(cache, exist_ok=True)

    if not args.no_build:
        subprocess.run(["cmake", "--preset", "native"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "native", "--target", "ztx", "encode_bench"], cwd=ROOT,
                       check=True, stdout=subprocess.DEVNULL)
        if not args.applier and not any(os.path.exists(a) for a in APPLIERS):
            subprocess.run(["cmake", "--preset", "win32"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", "--preset", "win32", "--target", "ztxapply"], cwd=ROOT, check=True,
                           stdout=subprocess.DEVNULL)
    bench = Bench(args)
    notes = []
    if any(TOOLS[t][0] == "ztx" for t in tools) and not bench.applier:
        sys.exit("no ztx applier: build one (scripts/build.sh win32) or name it with --applier")
    if any(TOOLS[t][0] == "hdiff" for t in tools) and not (bench.hdiffz and bench.hpatchz):
        notes.append(f"HDiffPatch rows skipped: no hdiffz/hpatchz in {args.hdiffpatch} or on PATH "
                     "(build them with bench/build_hdiffpatch.sh)")
        tools = [t for t in tools if TOOLS[t][0] != "hdiff"]
    peers = {"bsdiff": ("bsdiff", "bspatch"), "xdelta3": ("xdelta3",), "zstd": ("zstd",)}
    missing = [t for t in tools if t in peers and not all(shutil.which(p) for p in peers[t])]
    if missing:
        subprocess.run(["apt-get", "install", "-y", *missing], check=True, stdout=subprocess.DEVNULL)

    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    results = os.path.join(work, f"results-{stamp}.jsonl")
    rows = []
    folder = os.path.join(work, "pair")
    print(HEADER, flush=True)
    with open(results, "w") as out:
        for index, pair in enumerate(pairs):
            prepared = corpus.prepare(pair, cache, folder)
            new_bytes = (os.path.getsize(prepared.new_file))
            order = tools[index % len(tools):] + tools[:index % len(tools)]
            for tool in order:
                try:
                    size, (mt, mm), (at, am), ok = bench.run_tool(folder, prepared, tool)
                except RuntimeError as e:
                    notes.append(f"{pair.name} {tool}: {e}")
                    print(f"{pair.name:<22} {tool}: FAILED (see the notes)", flush=True)
                    continue
                row = {"pair": pair.name, "kind": pair.kind, "tag": pair.tag, "package": pair.package,
                       "old": pair.old, "new": pair.new, "new_bytes": new_bytes, "tool": tool,
                       "patch_bytes": size, "make_s": round(mt, 4), "make_kib": mm, "apply_s": round(at, 4),
                       "apply_kib": am, "same": ok}
                rows.append(row)
                out.write(json.dumps(row) + "\n")
                out.flush()
                print(row_line(row), flush=True)
            if args.streams and pair.inner:
                print(streams(bench, prepared, folder), flush=True)
    shutil.rmtree(folder, ignore_errors=True)

    report(rows)
    print(f"\nresults: {results}")
    for note in notes:
        print("note:", note)
    if not all(r["same"] for r in rows):
        sys.exit("an apply did not rebuild the new version")


if __name__ == "__main__":
    main()
