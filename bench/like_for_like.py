#!/usr/bin/env python3
"""dupsweeper-cli against jdupes and against this machine's floor, like for like.

On /usr, 1,000,000 small files, 100,000 files of one size (16 KiB, 1,000
contents), 100,000 files of 32 KiB and of 64 KiB that differ mostly in their last
bytes (the trap trees) and one folder of 200,000 entries: `dupsweeper-cli
--quiet --depth 6 --ignore-ext` on all threads and with `--threads 1` beside
`jdupes -r -q -A` (hidden files skipped, one name per inode, empty files never
grouped: the same rules), and the floor (bench_floor: listing the tree and reading
every candidate byte once, on as many threads). One untimed round, then REPS
rounds, the tools taking turns within each; medians; wall time from this script's
clock, CPU time and peak memory from /usr/bin/time. The groups of both tools are
compared as sets of inodes. Then a curve of wall and CPU time against --threads
on /usr and the 1,000,000-file tree. Writes its section of bench/RESULTS.md.

usage: bench/like_for_like.py [--build DIR] [--reps N] [--curve-reps N]
                              [--trees usr,1m,same,trap32,trap64,flat] [--no-write]
"""
import argparse
import collections
import datetime
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402  (its trees, runs and machine)

ROOT = peers.ROOT
TREES_DIR = peers.TREES_DIR
WORK = os.environ.get("DS_LIKE_WORK", "/tmp/ds-like-run")
MARK_BEGIN = "<!-- like-for-like: written by bench/like_for_like.py -->"
MARK_END = "<!-- end of like-for-like -->"
# The targets: ratios to jdupes -A, and of the run on all threads to the floor.
CPU_MAX, MEM_MAX, WALL_MAX, FLOOR_MAX, ONE_MAX = 1.0, 1.0, 0.4, 1.3, 0.8
CURVE_THREADS = [1, 2, 4, 8, 15]


Tree = peers.Tree
BY_KEY = {t.key: t for t in peers.TREES}

TREES = [
    Tree("usr", "/usr", "usr", 0, [], "reps"),
    BY_KEY["1m"],
    BY_KEY["same"],
    Tree("trap32", "100,000 files of 32 KiB differing mostly in their last bytes",
         "ds-tree-trap32", 100000,
         ["--profile", "trap", "--min-size", "32768", "--max-size", "32768", "--big-frac", "0",
          "--trap-class", "100000", "--empty", "0", "--links", "0", "--hidden-frac", "0"], "reps"),
    Tree("trap64", "100,000 files of 64 KiB differing mostly in their last bytes",
         "ds-tree-trap64", 100000,
         ["--profile", "trap", "--min-size", "65536", "--max-size", "65536", "--big-frac", "0",
          "--trap-class", "100000", "--empty", "0", "--links", "0", "--hidden-frac", "0"], "reps"),
    Tree("flat", "one folder of 200,000 entries (--profile small)", "ds-tree-flat200k", 200000,
         ["--profile", "small", "--files-per-dir", "200000"], "reps"),
]
TREES[0].path = "/usr"

DS, DS_ONE, JD, FLOOR = "dupsweeper-cli", "dupsweeper-cli --threads 1", "jdupes -A", "floor"


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def commands(t, cli, floor, threads):
    o = lambda name: os.path.join(WORK, f"{t.key}-{name}.out")  # noqa: E731
    ds = [cli, "--quiet", "--depth", "6", "--ignore-ext"]
    return {
        DS: (ds + [t.path], o("ds")),
        DS_ONE: (ds + ["--threads", "1", t.path], o("ds1")),
        JD: (["jdupes", "-r", "-q", "-A", t.path], o("jdupes")),
        FLOOR: ([floor, t.path, str(threads), "1"], o("floor")),
    }


def inode_groups(path):
    """The groups of a tool's output (blank-line separated paths) as sets of inodes."""
    out, cur = collections.Counter(), set()
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in list(f) + ["\n"]:
            line = line.rstrip("\n")
            if line:
                try:
                    st = os.lstat(line)
                    cur.add((st.st_dev, st.st_ino))
                except OSError:
                    cur.add(("gone", line))
                continue
            if len(cur) > 1:
                out[frozenset(cur)] += 1
            cur = set()
    return out


def floor_seconds(path):
    m = re.search(r"floor ([0-9.]+) s", open(path).read())
    return float(m.group(1)) if m else None


def measure_tree(t, cli, floor, reps, threads):
    cmds = commands(t, cli, floor, threads)
    order = [DS, DS_ONE, JD, FLOOR]
    load_before = os.getloadavg()[0]
    stats = peers.measure(t, order, cmds, reps, WORK)
    load_after = os.getloadavg()[0]
    # The floor's own clock (its listing and reading, not its start and exit).
    fl = floor_seconds(cmds[FLOOR][1])
    ds_g, jd_g = inode_groups(cmds[DS][1]), inode_groups(cmds[JD][1])
    one_g = inode_groups(cmds[DS_ONE][1])
    return {"stats": stats, "load": (load_before, load_after), "floor": fl,
            "groups": sum(ds_g.values()), "same": ds_g == jd_g, "one_same": one_g == ds_g,
            "extra": sum((ds_g - jd_g).values()), "missing": sum((jd_g - ds_g).values())}


def curve(t, cli, reps):
    cmds = {f"--threads {n}": ([cli, "--quiet", "--depth", "6", "--ignore-ext", "--threads",
                                str(n), t.path], None) for n in CURVE_THREADS}
    load_before = os.getloadavg()[0]
    stats = peers.measure(t, list(cmds), cmds, reps, WORK)
    return {"stats": stats, "load": (load_before, os.getloadavg()[0])}


def ratio(a, b):
    return a / b if a is not None and b else None


def mark(x, limit):
    if x is None:
        return "–"
    return f"{x:.2f}x" if x <= limit else f"**{x:.2f}x**"


def report(results, curves, meta):
    lines = [MARK_BEGIN, "", "## Like for like against jdupes and the floor", "",
             f"Measured by `bench/like_for_like.py` on {meta['date']}: {meta['machine']}. "
             f"dupsweeper-cli commit {meta['commit']}, {meta['build']} build, all threads = "
             f"{meta['threads']}. Warm cache, one untimed round, then the median of "
             f"{meta['reps']} rounds, the tools taking turns within each round, so every ratio "
             "comes from one run of the script. The machine is shared with other work that "
             "was not stopped: the load average (1 minute) before and after each tree is "
             "given beside its figures. Wall time from the script's clock, CPU time (user + "
             "system) and peak memory (maximum resident set size) from `/usr/bin/time -v`; "
             "the floor is `bench_floor TREE THREADS` (the tree listed and every candidate "
             "byte read once, on as many threads: its own clock). "
             "`dupsweeper-cli --quiet --depth 6 --ignore-ext` (the complete check, sizes and "
             "contents alone deciding) against `jdupes -r -q -A` (hidden files skipped; hard "
             "links and empty files are no duplicates). Targets: CPU time and peak memory at "
             f"most {CPU_MAX:.1f}x jdupes's, all threads at most {WALL_MAX}x jdupes's wall time "
             f"and {FLOOR_MAX}x the floor's, one thread at most {ONE_MAX}x jdupes's; a ratio "
             "in bold misses its target.", "",
             "| tree | load | all threads wall (CPU) | --threads 1 | jdupes -A | floor | "
             "peak MB ds / jdupes | CPU / jdupes | memory / jdupes | wall / jdupes | "
             "wall / floor | one thread / jdupes | groups |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
    for t in TREES:
        r = results.get(t.key)
        if not r:
            continue
        s = r["stats"]
        if any("error" in s[n] for n in (DS, DS_ONE, JD)):
            lines.append(f"| {t.key} | | failed: "
                         + "; ".join(f"{n}: {s[n]['error']}" for n in s if "error" in s[n])
                         + " |||||||||||")
            continue
        ds, one, jd = s[DS], s[DS_ONE], s[JD]
        fl = r["floor"]
        groups = (f"{r['groups']:,}, as jdupes -A" if r["same"] else
                  f"{r['groups']:,}: {r['extra']:,} extra, {r['missing']:,} missing")
        if not r["one_same"]:
            groups += "; one thread differs"
        lines.append(
            f"| {t.key} | {r['load'][0]:.1f}–{r['load'][1]:.1f} | {peers.fmt_s(ds['wall'])} s "
            f"({peers.fmt_s(ds['cpu'])} s) | {peers.fmt_s(one['wall'])} s "
            f"({peers.fmt_s(one['cpu'])} s) | {peers.fmt_s(jd['wall'])} s "
            f"({peers.fmt_s(jd['cpu'])} s) | "
            + (f"{peers.fmt_s(fl)} s" if fl else "–")
            + f" | {ds['rss_mb']:.1f} / {jd['rss_mb']:.1f} | {mark(ratio(ds['cpu'], jd['cpu']), CPU_MAX)} | "
            f"{mark(ratio(ds['rss_mb'], jd['rss_mb']), MEM_MAX)} | "
            f"{mark(ratio(ds['wall'], jd['wall']), WALL_MAX)} | {mark(ratio(ds['wall'], fl), FLOOR_MAX)} | "
            f"{mark(ratio(one['wall'], jd['wall']), ONE_MAX)} | {groups} |")
    lines.append("")
    for t in TREES:
        if t.key in results:
            lines.append(f"- **{t.key}**: {t.label} (`{t.path}`).")
    if curves:
        lines += ["", "### Threads", "",
                  f"`dupsweeper-cli --quiet --depth 6 --ignore-ext --threads N`, median of "
                  f"{meta['curve_reps']} rounds taking turns: wall time (CPU time).", "",
                  "| tree | load | " + " | ".join(f"--threads {n}" for n in CURVE_THREADS) + " |",
                  "|---|---|" + "---:|" * len(CURVE_THREADS)]
        for key, c in curves.items():
            cells = []
            for n in CURVE_THREADS:
                st = c["stats"][f"--threads {n}"]
                cells.append("failed" if "error" in st else
                             f"{peers.fmt_s(st['wall'])} s ({peers.fmt_s(st['cpu'])} s)")
            lines.append(f"| {key} | {c['load'][0]:.1f}–{c['load'][1]:.1f} | "
                         + " | ".join(cells) + " |")
    lines += ["", MARK_END, ""]
    return "\n".join(lines)


def write(section, path):
    text = open(path).read() if os.path.exists(path) else ""
    if MARK_BEGIN in text and MARK_END in text:
        a = text.index(MARK_BEGIN)
        b = text.index(MARK_END) + len(MARK_END)
        text = text[:a] + section.rstrip("\n") + text[b:]
    else:
        # After the title: the newest like-for-like figures come first.
        head, _, rest = text.partition("\n\n")
        text = head + "\n\n" + section + "\n" + rest
    open(path, "w").write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=None, help="build folder (default: a Release build-peers)")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--curve-reps", type=int, default=3)
    ap.add_argument("--trees", default=",".join(t.key for t in TREES))
    ap.add_argument("--no-curve", action="store_true")
    ap.add_argument("--no-write", action="store_true")
    a = ap.parse_args()
    os.makedirs(WORK, exist_ok=True)
    os.makedirs(peers.WORK, exist_ok=True)
    build_dir, cli = peers.ensure_cli(a.build)
    floor = os.path.join(ROOT, "build", "bench", "bench_floor")
    if not os.access(floor, os.X_OK):
        sys.exit(f"no {floor}: build the target bench_floor first (cmake --build build "
                 "--target bench_floor)")
    threads = os.cpu_count() or 1
    wanted = a.trees.split(",")
    results, curves = {}, {}
    for t in TREES:
        if t.key not in wanted:
            continue
        if t.key != "usr":
            peers.ensure_tree(t)
        peers.warm(t)
        log(f"== {t.key}")
        results[t.key] = measure_tree(t, cli, floor, a.reps, threads)
        if not a.no_curve and t.key in ("usr", "1m"):
            curves[t.key] = curve(t, cli, a.curve_reps)
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    meta = {"date": datetime.date.today().isoformat(), "machine": peers.machine(),
            "commit": commit, "build": peers.build_type(build_dir), "reps": a.reps,
            "curve_reps": a.curve_reps, "threads": threads}
    section = report(results, curves, meta)
    print(section)
    if not a.no_write:
        write(section, os.path.join(ROOT, "bench", "RESULTS.md"))
        log("wrote its section of bench/RESULTS.md")


if __name__ == "__main__":
    main()
