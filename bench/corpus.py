#!/usr/bin/env python3
"""The development corpus of bench/peer_bench.py: pairs of successive releases
of real programs and packages, taken from the npm registry with `npm pack` at
pinned versions and kept in WORK/cache.

Usage: bench/corpus.py [WORK_FOLDER] [--pairs NAME,...]
  downloads what is missing and prints every pair: kind, tag, sizes and how
  many bytes differ at the same offsets (default work folder build/peer-bench).

Each pair is tagged "fit" (the cost model's prices may be tuned on it) or
"held-out" (never tuned on: a change counts when it wins there too). The four
pairs the prices were first fitted on are "fit". Kinds:
  go, rust, msvc, mingw  an executable or DLL (.exe, .dll, .node) built by that
                         compiler, as a patch step and as a minor or major step
  js                     one JavaScript file
  tree                   a whole package folder; the single-file peers get a tar
                         of it (tar --sort=name --mtime=@0 --owner=0 --group=0)
  near                   a file differing from its old version in very few bytes
  big                    a file of at least 30 MB
Downloads: about 200 MB of packages (540 MB unpacked in WORK/cache), once.
"""
import argparse, os, shutil, subprocess, sys, tarfile
from dataclasses import dataclass
from typing import Optional


@dataclass(frozen=True)
class Pair:
    name: str
    kind: str
    tag: str            # "fit" or "held-out"
    package: str        # npm package name
    old: str            # pinned versions
    new: str
    inner: Optional[str]  # the file inside the package, or None for the whole package tree

    @property
    def title(self):
        return f"{self.name} {self.old}->{self.new}"


FIT, HELD = "fit", "held-out"
PAIRS = [
    # The four pairs the cost model's prices were tuned on.
    Pair("esbuild.exe", "go", FIT, "@esbuild/win32-x64", "0.24.0", "0.24.1", "esbuild.exe"),
    Pair("lightningcss.node", "rust", FIT, "lightningcss-win32-x64-msvc", "1.32.0", "1.33.0",
         "lightningcss.win32-x64-msvc.node"),
    Pair("rollup.node", "rust", FIT, "@rollup/rollup-win32-x64-msvc", "4.24.0", "4.24.2",
         "rollup.win32-x64-msvc.node"),
    # A minor release of a JavaScript package: hundreds of files, many of them edited.
    Pair("prettier tree", "tree", FIT, "prettier", "3.3.3", "3.4.0", None),
    # Go: a minor step of esbuild, a patch and a major step of lefthook (15 MB).
    Pair("esbuild.exe minor", "go", HELD, "@esbuild/win32-x64", "0.24.2", "0.25.0", "esbuild.exe"),
    Pair("lefthook.exe", "go", HELD, "lefthook-windows-x64", "1.13.4", "1.13.6", "bin/lefthook.exe"),
    Pair("lefthook.exe major", "go", FIT, "lefthook-windows-x64", "1.13.6", "2.0.1", "bin/lefthook.exe"),
    # Rust: oxlint, a patch step of its executable and a minor step of its Node addon (the
    # executable it shipped before).
    Pair("oxlint.exe", "rust", HELD, "@oxlint/win32-x64", "1.11.0", "1.11.2", "oxlint.exe"),
    Pair("oxlint.node minor", "rust", HELD, "@oxlint/win32-x64", "1.42.0", "1.43.0", "oxlint.win32-x64.node"),
    # MSVC C++: a node-gyp addon (patch and minor step) and 7-Zip's 7za.exe across 7-Zip releases.
    Pair("watcher.node", "msvc", FIT, "@parcel/watcher-win32-x64", "2.4.0", "2.4.1", "watcher.node"),
    Pair("watcher.node minor", "msvc", HELD, "@parcel/watcher-win32-x64", "2.4.1", "2.5.0", "watcher.node"),
    Pair("7za.exe minor", "msvc", HELD, "7zip-bin", "5.1.1", "5.2.0", "win/x64/7za.exe"),
    # MinGW-built: libvips's 19 MB DLL, a patch step (libvips 8.15.2 -> 8.15.3) and a minor step (8.16).
    Pair("libvips-42.dll", "mingw", FIT, "@img/sharp-win32-x64", "0.33.4", "0.33.5", "lib/libvips-42.dll"),
    Pair("libvips-42.dll minor", "mingw", HELD, "@img/sharp-win32-x64", "0.33.5", "0.34.0", "lib/libvips-42.dll"),
    # JavaScript text: TypeScript's compiler, 9 MB in one file.
    Pair("typescript.js minor", "js", FIT, "typescript", "5.5.4", "5.6.2", "lib/typescript.js"),
    Pair("typescript.js", "js", HELD, "typescript", "5.6.2", "5.6.3", "lib/typescript.js"),
    # A package tree of twins: the same modules as CommonJS, ES modules and ES5 modules.
    Pair("rxjs tree", "tree", HELD, "rxjs", "7.8.1", "7.8.2", None),
    # 369 KB DLL rebuilt unchanged but for 31 bytes.
    Pair("libvips-cpp.dll", "near", HELD, "@img/sharp-win32-x64", "0.33.4", "0.33.5", "lib/libvips-cpp.dll"),
    # Added after the cover coding was built, before any of its tuning: never tuned on.
    Pair("biome.exe", "rust", HELD, "@biomejs/cli-win32-x64", "1.9.3", "1.9.4", "biome.exe"),
    Pair("oxide.node", "rust", HELD, "@tailwindcss/oxide-win32-x64-msvc", "4.0.0", "4.0.1",
         "tailwindcss-oxide.win32-x64-msvc.node"),
    Pair("7za.exe 32-bit", "msvc", HELD, "7zip-bin", "5.1.1", "5.2.0", "win/ia32/7za.exe"),
    Pair("watcher.node 32-bit", "msvc", HELD, "@parcel/watcher-win32-ia32", "2.4.1", "2.5.0", "watcher.node"),
    Pair("libvips-42.dll 32-bit", "mingw", HELD, "@img/sharp-win32-ia32", "0.33.4", "0.33.5", "lib/libvips-42.dll"),
    Pair("lodash tree", "tree", HELD, "lodash", "4.17.20", "4.17.21", None),
    # A 39 MB Rust executable, patch step.
    Pair("turbo.exe", "big", FIT, "turbo-windows-64", "2.8.16", "2.8.17", "bin/turbo.exe"),
]


def select(names=None, tag=None):
    """The pairs named (by name, comma list allowed; all when None) with the tag given (any when None)."""
    chosen = PAIRS
    if names:
        wanted = [n.strip() for n in names]
        unknown = [n for n in wanted if n not in {p.name for p in PAIRS}]
        if unknown:
            sys.exit(f"no such pair: {', '.join(unknown)}; pairs: {', '.join(p.name for p in PAIRS)}")
        chosen = [p for p in PAIRS if p.name in wanted]
    if tag:
        chosen = [p for p in chosen if p.tag == tag]
    return chosen


def fetch(cache, package, version):
    """The unpacked package folder (the tarball's one top folder), from `npm pack` once."""
    folder = os.path.join(cache, f"{package.replace('/', '_')}@{version}")
    if not os.path.isdir(folder):
        os.makedirs(cache, exist_ok=True)
        out = subprocess.run(["npm", "pack", f"{package}@{version}", "--silent"], cwd=cache, check=True,
                             stdout=subprocess.PIPE, text=True).stdout.strip().splitlines()[-1]
        shutil.rmtree(folder + ".tmp", ignore_errors=True)
        with tarfile.open(os.path.join(cache, out)) as t:
            t.extractall(folder + ".tmp")
        os.remove(os.path.join(cache, out))
        os.rename(folder + ".tmp", folder)
    tops = os.listdir(folder)
    if len(tops) != 1:
        sys.exit(f"{folder}: expected one top folder in the package, found {tops}")
    return os.path.join(folder, tops[0])


def tar_of(folder, path):
    subprocess.run(["tar", "--sort=name", "--mtime=@0", "--owner=0", "--group=0", "-cf", path, "-C", folder, "."],
                   check=True)
    return path


@dataclass
class Prepared:
    old_tree: str   # folders for ztx
    new_tree: str
    old_file: str   # single files for the peers
    new_file: str


def prepare(pair, cache, folder):
    """Lays the pair out in `folder` (emptied first): for a single file, old/ and
    new/ holding only that file; for a tree, the package folders as they are and
    tars of them."""
    old_pkg, new_pkg = fetch(cache, pair.package, pair.old), fetch(cache, pair.package, pair.new)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if pair.inner:
        base = os.path.basename(pair.inner)
        old_tree, new_tree = os.path.join(folder, "old"), os.path.join(folder, "new")
        for tree, pkg in ((old_tree, old_pkg), (new_tree, new_pkg)):
            os.makedirs(tree)
            shutil.copy(os.path.join(pkg, pair.inner), os.path.join(tree, base))
        return Prepared(old_tree, new_tree, os.path.join(old_tree, base), os.path.join(new_tree, base))
    return Prepared(old_pkg, new_pkg, tar_of(old_pkg, os.path.join(folder, "old.tar")),
                    tar_of(new_pkg, os.path.join(folder, "new.tar")))


def differing_bytes(a, b):
    """Bytes that differ at the same offset, plus the difference in length."""
    with open(a, "rb") as f, open(b, "rb") as g:
        x, y = f.read(), g.read()
    n = min(len(x), len(y))
    return sum(1 for i in range(n) if x[i] != y[i]) + abs(len(x) - len(y)) if n < 4 << 20 else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("work", nargs="?", default="build/peer-bench")
    ap.add_argument("--pairs", help="comma-separated pair names")
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    cache = os.path.join(work, "cache")
    print(f"{'pair':<22} {'kind':<6} {'tag':<9} {'package':<30} {'old':>8} {'new':>8} {'old bytes':>10} "
          f"{'new bytes':>10} {'differ':>9}")
    for pair in select(args.pairs.split(",") if args.pairs else None):
        p = prepare(pair, cache, os.path.join(work, "corpus-check"))
        diff = differing_bytes(p.old_file, p.new_file)
        print(f"{pair.name:<22} {pair.kind:<6} {pair.tag:<9} {pair.package:<30} {pair.old:>8} {pair.new:>8} "
              f"{os.path.getsize(p.old_file):>10} {os.path.getsize(p.new_file):>10} "
              f"{'' if diff is None else diff:>9}")
    shutil.rmtree(os.path.join(work, "corpus-check"), ignore_errors=True)
    counts = {t: sum(1 for p in PAIRS if p.tag == t) for t in (FIT, HELD)}
    print(f"{len(PAIRS)} pairs: {counts[FIT]} fit, {counts[HELD]} held-out")


if __name__ == "__main__":
    main()
