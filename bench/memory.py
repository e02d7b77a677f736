#!/usr/bin/env python3
"""Peak memory of dupsweeper-cli against jdupes and fdupes, and the file list at scale.

Runs scan + check (`dupsweeper-cli --quiet --depth 6 FOLDER`) and `jdupes -r -q`,
`fdupes -r -q` on /usr/include, /usr/share, /usr/lib, /usr, an empty folder and
the 1,000,000-small-file tree of bench/peers.py (fdupes not there), in turns, warm
cache, the median of several rounds; peak memory is the maximum resident set
size from /usr/bin/time -v. Then, when the build has them, bench_scale (the
grid at 1,000,000 and 10,000,000 rows) and bench_gui's scale part (the window's
list view over the same rows). Writes its section of bench/RESULTS.md (between
the markers below, which bench/peers.py keeps) and prints the ratios.

usage: bench/memory.py [BUILD_DIR] [--reps N] [--bench-build DIR] [--no-write]
       (BUILD_DIR as for bench/peers.sh; DIR: a build with the benchmarks, default build-rel)
"""
import argparse
import datetime
import os
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402  (the trees, the build and the timed runs are the peers script's)

BEGIN = "<!-- memory: written by bench/memory.py -->"
END = "<!-- end of memory -->"
DS = peers.DS


def rows(empty):
    big = [t for t in peers.TREES if t.key == "1m"][0]
    return [
        ("/usr/include", "/usr/include", ["jdupes", "fdupes"]),
        ("/usr/share", "/usr/share", ["jdupes", "fdupes"]),
        ("/usr/lib", "/usr/lib", ["jdupes", "fdupes"]),
        ("/usr", "/usr", ["jdupes", "fdupes"]),
        ("empty folder", empty, ["jdupes", "fdupes"]),
        ("1,000,000 small files (bench tree)", big.path, ["jdupes"]),
    ], big


def count_files(path):
    r = subprocess.run(["find", path, "-type", "f", "-not", "-name", ".*", "-printf", "."],
                       capture_output=True)
    return len(r.stdout)


def measure_rows(cli, table, reps, cwd, outdir):
    results = []
    for label, path, others in table:
        cmds = {DS: ([cli, "--quiet", "--depth", "6", path], os.path.join(outdir, "ds.out"))}
        for o in others:
            cmds[o] = ([o, "-r", "-q", path], os.path.join(outdir, f"{o}.out"))
        runs = {n: [] for n in cmds}
        for rnd in range(reps + 1):  # round 0 warms the cache and is not counted
            for n, (cmd, out) in cmds.items():
                r = peers.run_once(cmd, out, cwd)
                if r.get("timeout") or int(r.get("rc", 0)) not in (0, 1):
                    sys.exit(f"{n} on {path} failed: {r}")
                if rnd > 0:
                    runs[n].append(r)
        med = {n: {"rss_mb": statistics.median(r["rss_kb"] for r in rs) / 1024,
                   "wall": statistics.median(r["wall"] for r in rs)} for n, rs in runs.items()}
        results.append({"label": label, "path": path, "files": count_files(path), "stats": med})
        peers.log(f"  {label}: " + ", ".join(f"{n} {s['rss_mb']:.1f} MB" for n, s in med.items()))
    return results


def run_lines(cmd, env=None):
    r = subprocess.run(cmd, capture_output=True, text=True, env=env)
    return r.stdout if r.returncode == 0 else None


def md_memory(results):
    L = ["| folder / tree | files | dupsweeper-cli MB | jdupes MB | fdupes MB | "
         "dupsweeper / jdupes | bytes per file (dupsweeper) |",
         "|---|---:|---:|---:|---:|---:|---:|"]
    for r in results:
        s = r["stats"]
        ds, jd = s[DS]["rss_mb"], s["jdupes"]["rss_mb"]
        fd = f"{s['fdupes']['rss_mb']:.1f}" if "fdupes" in s else ""
        per = f"{ds * 1048576 / r['files']:.0f}" if r["files"] > 1000 else ""
        L.append(f"| {r['label']} | {r['files']:,} | {ds:.1f} | {jd:.1f} | {fd} | "
                 f"{ds / jd:.2f}x {'within' if ds <= jd else 'OVER'} | {per} |")
    return L


def section(results, scale_out, view_out, meta):
    L = [BEGIN, "", "## Memory against jdupes and fdupes", ""]
    L.append(f"Measured by `bench/memory.py` on {meta['date']}: dupsweeper-cli {meta['commit']}, "
             f"{meta['build_type']} build; peak memory (maximum resident set size, "
             f"`/usr/bin/time -v`) of scan + check, warm cache, the median of {meta['reps']} "
             f"rounds. Target: at most jdupes's on every row.")
    L.append("")
    L += md_memory(results)
    L.append("")
    if scale_out:
        L += ["## The file list at 10,000,000 rows", "",
              "`bench_scale`: rows of realistic paths (a folder tree walked depth first, "
              "bench/scale_rows.h), each size in a fresh process; sort and filter the best of "
              "three. Targets: the 10,000,000-row list in at most 2 GB, the sort within 1.5x of "
              "`std::stable_sort` of the key tuples, every step at most 11x its 1,000,000-row "
              "time.", "", "```", scale_out.rstrip(), "```", ""]
    if view_out:
        L += ["`bench_gui - 3 scale`: the window's list view (its model over the grid) on the "
              "same rows.", "", "```", view_out.rstrip(), "```", ""]
    L.append(END)
    return L


def write_section(md_path, lines):
    text = open(md_path, encoding="utf-8").read() if os.path.exists(md_path) else ""
    block = "\n".join(lines) + "\n"
    m = re.search(re.escape(BEGIN) + r".*?" + re.escape(END) + r"\n?", text, re.S)
    text = text[:m.start()] + block + text[m.end():] if m else text.rstrip("\n") + "\n\n" + block
    with open(md_path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build_dir", nargs="?")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--bench-build", default=os.path.join(peers.ROOT, "build-rel"))
    ap.add_argument("--no-write", action="store_true")
    a = ap.parse_args()
    peers.ensure_packages()
    build_dir, cli = peers.ensure_cli(a.build_dir)
    os.makedirs(peers.WORK, exist_ok=True)
    cwd = os.path.join(peers.WORK, "cwd")
    os.makedirs(cwd, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="ds-empty-") as empty:
        table, big = rows(empty)
        peers.ensure_tree(big)
        results = measure_rows(cli, table, a.reps, cwd, peers.WORK)
    scale = os.path.join(a.bench_build, "bench", "bench_scale")
    gui = os.path.join(a.bench_build, "bench", "gui", "bench_gui")
    scale_out = run_lines([scale]) if os.access(scale, os.X_OK) else None
    view_out = (run_lines([gui, "-", "3", "scale"],
                          dict(os.environ, QT_QPA_PLATFORM="offscreen"))
                if os.access(gui, os.X_OK) else None)
    vers = peers.versions(cli)
    meta = {"date": datetime.date.today().isoformat(), "commit": vers[DS],
            "build_type": peers.build_type(build_dir), "reps": a.reps}
    lines = section(results, scale_out, view_out, meta)
    print("\n".join(lines))
    if not a.no_write:
        write_section(os.path.join(peers.ROOT, "bench", "RESULTS.md"), lines)


if __name__ == "__main__":
    main()
