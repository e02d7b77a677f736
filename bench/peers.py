#!/usr/bin/env python3
"""dupsweeper-cli against the duplicate finders people use instead.

Times, on trees made by make_tree.py (warm cache, median of several runs, CPU time
and peak memory from /usr/bin/time -v): like for like first, every tool under the
same rules and finding the same groups: dupsweeper-cli's complete check (its
default) with --ignore-ext, on all threads and on one (--threads 1), beside fdupes,
jdupes, rmlint, rdfind and duff run with the options that give them those rules,
and the neighbour pass (--neighbours --ignore-ext) with the groups it misses; then
every tool at its own defaults against find (metadata floor) and cat of the files
whose size is shared (read floor), and each tool's groups against the tree's
manifest; then dupsweeper-cli's groups against jdupes's on /usr. Writes
bench/RESULTS.md and bench/results.svg and prints the ratios.

usage: bench/peers.sh [BUILD_DIR] [--reps N] [--reps-1m N] [--trees 10k,100k,trap,same,1m]
                      [--no-usr]
"""
import argparse
import collections
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GEN = os.environ.get("DS_MAKE_TREE", os.path.join(ROOT, "..", "shared", "bench", "make_tree.py"))
TREES_DIR = os.environ.get("DS_TREES", "/tmp")
WORK = os.environ.get("DS_PEERS_WORK", "/tmp/ds-peers-run")
PACKAGES = ["fdupes", "jdupes", "rmlint", "rdfind", "duff", "gnuplot-nox", "time", "findutils"]
PEERS = ["fdupes", "jdupes", "rmlint", "rdfind", "duff"]
DS = "dupsweeper-cli"  # its defaults: the complete check, extensions count, all threads
DS_NB = "dupsweeper-cli --neighbours"
# Like for like: sizes and contents alone decide, as with the peers.
DS_FULL = "dupsweeper-cli --ignore-ext"
DS_ONE = "dupsweeper-cli --ignore-ext --threads 1"
DS_NB_ANY = "dupsweeper-cli --neighbours --ignore-ext"
DS_LIKE = [DS_FULL, DS_ONE, DS_NB_ANY]
RUN_TIMEOUT = 900
# The trees the targets are set on, and the targets (ratios of wall times).
TARGET_TREES = ("trap", "same", "1m")
TARGET_JDUPES, TARGET_RMLINT, TARGET_ONE = 0.30, 0.50, 0.80
RMLINT_LIKE = "rmlint -L"

# The peers under the rules of `dupsweeper-cli --ignore-ext`: hidden files
# skipped, one name of a hard-linked file, empty files never grouped, symlinks not
# followed, every file of equal size compared. Output file and parser per peer.
LIKE = collections.OrderedDict([
    ("jdupes -A", dict(peer="jdupes", args=["-A"], hidden=False,
                       why="-A skips hidden files; hard links and empty files are not "
                           "duplicates by default")),
    ("fdupes -A -n", dict(peer="fdupes", args=["-A", "-n"], hidden=False,
                          why="-A skips hidden files, -n empty files; hard links are not "
                              "duplicates by default")),
    ("rmlint -L", dict(peer="rmlint", args=["-L"], hidden=False,
                       why="-L reports one name of a hard-linked file; hidden files skipped "
                           "and empty files left out (-T df) by default")),
    ("rdfind -ignoreempty true", dict(peer="rdfind", args=["-ignoreempty", "true"], hidden=True,
                                      why="no option skips hidden files: their names are dropped "
                                          "from its groups; one name per inode "
                                          "(-removeidentinode true) and no empty files (the "
                                          "option, also the default) by default")),
    ("duff -p -z", dict(peer="duff", args=["-p", "-z"], hidden=False,
                        why="-p reports one name of a hard-linked file, -z no empty files; "
                            "hidden files skipped by default")),
])
LIKE_REF = "jdupes -A"


class Tree:
    def __init__(self, key, label, name, n, gen_args, reps_key):
        self.key, self.label, self.n, self.gen_args, self.reps_key = key, label, n, gen_args, reps_key
        self.path = os.path.join(TREES_DIR, name)
        self.manifest_path = self.path + ".manifest.json"


TREES = [
    Tree("10k", "10,000 files (defaults)", "ds-tree-10k", 10000, [], "reps"),
    Tree("100k", "100,000 files (defaults)", "ds-tree-100k", 100000, [], "reps"),
    Tree("trap", "100,000 files, same-size trap (--profile trap)", "ds-tree-100k-trap", 100000,
         ["--profile", "trap"], "reps"),
    Tree("same", "100,000 files of one size (16 KiB), 1,000 contents", "ds-tree-100k-same",
         100000, ["--min-size", "16384", "--max-size", "16384", "--big-frac", "0", "--dup-frac",
                  "0.99", "--empty", "0", "--links", "0", "--hidden-frac", "0"], "reps"),
    Tree("1m", "1,000,000 small files (--profile small)", "ds-tree-1m", 1000000,
         ["--profile", "small"], "reps_1m"),
]


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def sh(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, errors="replace", **kw)


# ---------------------------------------------------------------- setup

def ensure_packages():
    def installed(p):
        r = sh(["dpkg-query", "-W", "-f=${Status}", p])
        return r.returncode == 0 and "install ok installed" in r.stdout
    missing = [p for p in PACKAGES if not installed(p)]
    if not missing:
        return
    log("installing: " + " ".join(missing))
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                   check=True, env=env, stdout=subprocess.DEVNULL)


def ensure_cli(build_dir):
    if build_dir is None:
        build_dir = os.path.join(ROOT, "build-peers")
        if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
            subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=Release", "-DDS_BUILD_GUI=OFF",
                            "-DDS_BUILD_TESTS=OFF", "-DDS_BUILD_BENCH=OFF"],
                           check=True, stdout=subprocess.DEVNULL)
    # Up to date with the checkout, so the commit named in the results is what ran.
    if os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "--build", build_dir, "--target", "dupsweeper-cli"],
                       check=True, stdout=subprocess.DEVNULL)
    build_dir = os.path.abspath(build_dir)
    for cand in (os.path.join(build_dir, "dupsweeper-cli"),
                 os.path.join(build_dir, "cli", "dupsweeper-cli")):
        if os.access(cand, os.X_OK):
            return build_dir, cand
    sys.exit(f"no dupsweeper-cli in {build_dir}: build the target dupsweeper-cli first")


def build_type(build_dir):
    try:
        for line in open(os.path.join(build_dir, "CMakeCache.txt")):
            if line.startswith("CMAKE_BUILD_TYPE:"):
                return line.split("=", 1)[1].strip() or "(none)"
    except OSError:
        pass
    return "unknown"


def ensure_tree(t):
    """Reuses the tree when its manifest names the same generator parameters."""
    want = {"n": t.n, "seed": 1}
    profile = t.gen_args[1] if t.gen_args[:1] == ["--profile"] else "mixed"
    for opt, value in zip(t.gen_args[::2], t.gen_args[1::2]):
        if opt != "--profile":
            want[opt[2:].replace("-", "_")] = float(value) if "." in value else int(value)
    if os.path.isdir(t.path) and os.path.exists(t.manifest_path):
        try:
            with open(t.manifest_path) as f:
                head = f.read(4096)
            args = json.loads(re.search(r'"args":\s*(\{[^}]*\})', head).group(1))
            if all(args.get(k) == v for k, v in want.items()) and args.get("profile") == profile:
                return
        except (OSError, AttributeError, ValueError):
            pass
    log(f"making {t.path} ({t.n} files)...")
    subprocess.run([sys.executable, GEN, t.path, str(t.n), "1", "--jobs", str(os.cpu_count() or 4),
                    "--force"] + t.gen_args, check=True, stdout=sys.stderr)


# ---------------------------------------------------------------- listing and floors

def list_tree(t):
    """Every entry below the tree: relative path -> (type, inode, size)."""
    r = subprocess.run(["find", t.path, "-mindepth", "1", "-printf", r"%y\t%i\t%s\t%P\0"],
                       capture_output=True, check=True)
    out = {}
    for rec in r.stdout.split(b"\0"):
        if not rec:
            continue
        y, ino, size, rel = rec.split(b"\t", 3)
        out[os.fsdecode(rel)] = (y.decode(), int(ino), int(size))
    return out


def hidden(rel):
    return os.path.basename(rel).startswith(".")


def read_floor_list(t, entries):
    """Files the scan lists (regular, not hidden) whose size is shared, one name per inode."""
    files = [(rel, ino, size) for rel, (y, ino, size) in entries.items()
             if y == "f" and size > 0 and not hidden(rel)]
    by_size = collections.Counter()
    seen = set()
    uniq = []
    for rel, ino, size in sorted(files):
        if ino in seen:
            continue
        seen.add(ino)
        uniq.append((rel, size))
        by_size[size] += 1
    chosen = [(rel, size) for rel, size in uniq if by_size[size] > 1]
    path = os.path.join(WORK, f"floor-{t.key}.list")
    with open(path, "wb") as f:
        for rel, _ in chosen:
            f.write(os.fsencode(os.path.join(t.path, rel)) + b"\0")
    return path, len(chosen), sum(s for _, s in chosen)


def warm(t):
    log(f"warming the cache for {t.path}...")
    subprocess.run(["find", t.path, "-type", "f", "-exec", "cat", "{}", "+"],
                   stdout=subprocess.DEVNULL, check=False)


# ---------------------------------------------------------------- tools

def tool_commands(t, cli, outdir, floor_list):
    o = lambda name: os.path.join(outdir, name)  # noqa: E731
    return {
        "find": (["find", t.path, "-printf", r"%s %T@ %p\n"], None),
        "cat (read floor)": (["xargs", "-0", "-a", floor_list, "cat"], None),
        "fdupes": (["fdupes", "-r", "-q", t.path], o("fdupes.out")),
        "jdupes": (["jdupes", "-r", "-q", t.path], o("jdupes.out")),
        "rmlint": (["rmlint", "-T", "df", "-o", "json:" + o("rmlint.json"), t.path], None),
        "rdfind": (["rdfind", "-dryrun", "true", "-makeresultsfile", "true", "-outputname",
                    o("rdfind.txt"), t.path], None),
        "duff": (["duff", "-r", t.path], o("duff.out")),
        DS: ([cli, "--quiet", "--depth", "6", t.path], o("ds.out")),
        DS_NB: ([cli, "--quiet", "--depth", "6", "--neighbours", t.path], o("ds-nb.out")),
    }


def like_commands(t, cli, outdir):
    """The like-for-like runs: the peers with the options in LIKE, and dupsweeper's
    complete check with extensions ignored (all threads and one) and its neighbour pass."""
    o = lambda name: os.path.join(outdir, name)  # noqa: E731
    base = {
        "jdupes": lambda a, out: (["jdupes", "-r", "-q"] + a + [t.path], out),
        "fdupes": lambda a, out: (["fdupes", "-r", "-q"] + a + [t.path], out),
        "rmlint": lambda a, out: (["rmlint", "-T", "df"] + a + ["-o", "json:" + out, t.path],
                                  None),
        "rdfind": lambda a, out: (["rdfind", "-dryrun", "true", "-makeresultsfile", "true"] + a +
                                  ["-outputname", out, t.path], None),
        "duff": lambda a, out: (["duff", "-r"] + a + [t.path], out),
    }
    cmds = {n: base[d["peer"]](d["args"], o(like_out(n))) for n, d in LIKE.items()}
    for name, out in ((DS_FULL, "ds-full.out"), (DS_ONE, "ds-one.out"),
                      (DS_NB_ANY, "ds-nb-any.out")):
        cmds[name] = ([cli, "--quiet", "--depth", "6"] + name.split()[1:] + [t.path], o(out))
    return cmds


def like_out(name):
    return "like-" + re.sub(r"[^a-z]+", "-", name).strip("-") + ".out"


TIME_FIELDS = {
    "User time (seconds)": "user",
    "System time (seconds)": "sys",
    "Maximum resident set size (kbytes)": "rss_kb",
    "Exit status": "rc",
}


def run_once(cmd, stdout_path, cwd):
    tf = os.path.join(WORK, "time.txt")
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    t0 = time.perf_counter()
    try:
        p = subprocess.run(["/usr/bin/time", "-v", "-o", tf] + cmd, stdout=out,
                           stderr=subprocess.PIPE, cwd=cwd, timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        return {"timeout": True}
    finally:
        if stdout_path:
            out.close()
    wall = time.perf_counter() - t0
    res = {"wall": wall, "timeout": False, "stderr": p.stderr.decode(errors="replace")[-2000:]}
    with open(tf) as f:
        for line in f:
            k, _, v = line.strip().rpartition(": ")
            if k in TIME_FIELDS:
                res[TIME_FIELDS[k]] = float(v)
    res["cpu"] = res.get("user", 0.0) + res.get("sys", 0.0)
    return res


def measure(t, tools, cmds, reps, cwd):
    """Round-robin: one untimed warm-up round, then reps timed rounds."""
    runs = {name: [] for name in tools}
    failed = {}
    for rnd in range(reps + 1):
        for name in tools:
            if name in failed:
                continue
            cmd, outp = cmds[name]
            r = run_once(cmd, outp, cwd)
            if r.get("timeout"):
                failed[name] = f"timed out after {RUN_TIMEOUT} s"
                continue
            if int(r.get("rc", 0)) != 0:
                failed[name] = f"exit status {int(r['rc'])}: {r['stderr'].strip()[-300:]}"
                continue
            if rnd > 0:
                runs[name].append(r)
            log(f"  [{t.key}] {'warm-up' if rnd == 0 else f'run {rnd}/{reps}'} {name}: "
                f"{r['wall']:.2f} s, {r['rss_kb'] / 1024:.0f} MB")
    stats = {}
    for name in tools:
        rs = runs[name]
        if not rs:
            stats[name] = {"error": failed.get(name, "no run")}
            continue
        walls = [r["wall"] for r in rs]
        stats[name] = {
            "wall": statistics.median(walls), "wall_min": min(walls), "wall_max": max(walls),
            "cpu": statistics.median(r["cpu"] for r in rs),
            "user": statistics.median(r["user"] for r in rs),
            "sys": statistics.median(r["sys"] for r in rs),
            "rss_mb": statistics.median(r["rss_kb"] for r in rs) / 1024.0,
            "runs": len(rs),
        }
        if name in failed:
            stats[name]["note"] = failed[name]
    return stats


def versions(cli):
    def first(cmd, pat=None):
        r = sh(cmd)
        text = re.sub(r"\x1b\[[0-9;]*m", "", r.stdout + r.stderr).strip()
        line = text.splitlines()[0] if text else "?"
        if pat:
            m = re.search(pat, text)
            line = m.group(0) if m else line
        return line.strip()

    def deb(pkg):
        r = sh(["dpkg-query", "-W", "-f=${Version}", pkg])
        return r.stdout.strip() if r.returncode == 0 else "?"

    commit = sh(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"]).stdout.strip()
    dirty = sh(["git", "-C", ROOT, "status", "--porcelain", "--", "app", "grid", "scan",
                "dedup", "delete", "cli"]).stdout.strip()
    return {
        "find": f"{first(['find', '--version'])} (findutils {deb('findutils')})",
        "cat (read floor)": f"{first(['cat', '--version'])} (coreutils {deb('coreutils')}) via xargs",
        "fdupes": f"{first(['fdupes', '--version'])} (Debian {deb('fdupes')})",
        "jdupes": f"{first(['jdupes', '--version'], r'jdupes [0-9.]+')} (Debian {deb('jdupes')})",
        "rmlint": f"rmlint {first(['rmlint', '--version'], r'[0-9]+[.][0-9]+[.][0-9]+')}"
                  f" (Debian {deb('rmlint')})",
        "rdfind": f"{first(['rdfind', '--version'])} (Debian {deb('rdfind')})",
        "duff": f"{first(['duff', '-v'])} (Debian {deb('duff')})",
        DS: f"commit {commit}" + (" (working tree: uncommitted changes in " +
                                   ", ".join(l[3:] for l in dirty.splitlines()) + ")"
                                   if dirty else ""),
        "_dirty": dirty,
    }


# ---------------------------------------------------------------- groups

def rel_of(t, p):
    pre = t.path.rstrip("/") + "/"
    return p[len(pre):] if p.startswith(pre) else p


def parse_blank_separated(t, path):
    groups, cur = [], []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                if cur:
                    groups.append(cur)
                cur = []
            else:
                cur.append(rel_of(t, line))
    if cur:
        groups.append(cur)
    return groups


def parse_duff(t, path):
    groups, cur = [], None
    head = re.compile(r"^\d+ files in cluster \d+ \(\d+ bytes, digest [0-9a-f]+\)$")
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            line = line.rstrip("\n")
            if head.match(line):
                cur = []
                groups.append(cur)
            elif line and cur is not None:
                cur.append(rel_of(t, line))
    return groups


def parse_rmlint(t, path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        data = json.load(f)
    groups, cur = [], None
    for e in data:
        if not isinstance(e, dict) or e.get("type") != "duplicate_file":
            continue
        if e.get("is_original") or cur is None:
            cur = []
            groups.append(cur)
        cur.append(rel_of(t, e["path"]))
    return groups


def parse_rdfind(t, path):
    by_id = collections.OrderedDict()
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            if not line.startswith("DUPTYPE_"):
                continue
            parts = line.rstrip("\n").split(" ", 7)
            by_id.setdefault(abs(int(parts[1])), []).append(rel_of(t, parts[7]))
    return [g for g in by_id.values() if len(g) > 1]


def parse_ds_tsv(t, path):
    """Rows in the pass's order: (rel, ext, size, filegroup)."""
    rows = []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        next(f, None)  # headings
        for line in f:
            c = line.rstrip("\n").split("\t")
            if len(c) < 9:
                continue
            rows.append((rel_of(t, c[3]), c[5], int(c[6] or 0), int(c[8] or 0)))
    return rows


# Each tool's documented defaults, as they bear on the groups it reports.
POLICY = {
    # hidden files, hard links (names: every name is a file; inodes: one file), empty group
    "fdupes": dict(hidden=True, names=False, empty=True,
                   why="hidden files included (-A skips them), hard links are not duplicates "
                       "(-H makes them so), empty files form a group (-n skips them)"),
    "jdupes": dict(hidden=True, names=False, empty=False,
                   why="hidden files included (-A skips them), hard links are not duplicates "
                       "(-H), empty files are not duplicates (-z makes them so)"),
    "rmlint": dict(hidden=False, names=True, empty=False,
                   why="hidden files skipped (--hidden includes them), hard links reported as "
                       "duplicates (-l, the default), empty files are another kind of lint, "
                       "left out by -T df"),
    "rdfind": dict(hidden=True, names=False, empty=False,
                   why="hidden files included, names of one inode dropped "
                       "(-removeidentinode true), empty files ignored (-ignoreempty true)"),
    "duff": dict(hidden=False, names=True, empty=True,
                 why="hidden files skipped (-a includes them), hard links reported as "
                     "duplicates (-p drops them), empty files form a group (-z drops it)"),
    DS: dict(hidden=False, names=False, empty=False, ext=True,
             why="hidden and system entries (links, FIFOs, devices) skipped, empty files never "
                 "grouped, two names of one file never grouped, extensions must agree, every "
                 "file of a size compared with every other (the complete check, the default)"),
    DS_NB: dict(hidden=False, names=False, empty=False, ext=True,
                why="as dupsweeper-cli, but neighbours in the sort order compared only "
                    "(--neighbours)"),
    DS_FULL: dict(hidden=False, names=False, empty=False, ext=False,
                  why="as dupsweeper-cli, but sizes and contents alone decide (--ignore-ext)"),
    DS_ONE: dict(hidden=False, names=False, empty=False, ext=False,
                 why="as dupsweeper-cli --ignore-ext, on one thread"),
    DS_NB_ANY: dict(hidden=False, names=False, empty=False, ext=False,
                    why="as dupsweeper-cli --neighbours, but sizes and contents alone decide"),
}
for _n, _d in LIKE.items():
    POLICY[_n] = dict(hidden=_d["hidden"], names=False, empty=False, why=_d["why"])


def ds_ext(rel):
    name = os.path.basename(rel)
    i = name.rfind(".")
    return name[i:].lower() if i >= 0 else ".无"


class Checker:
    def __init__(self, t, entries):
        self.t = t
        with open(t.manifest_path, encoding="utf-8") as f:
            self.m = json.load(f)
        self.entries = entries
        self.ino = {rel: e[1] for rel, e in entries.items()}
        self.symlinks = {s[0] for s in self.m["symlinks"]}
        # Content class of every regular file: its manifest group, else itself.
        self.content = {}
        for gi, g in enumerate(self.m["groups_with_hidden"]):
            for rel in g:
                self.content[rel] = gi
        self.empty = set(self.m["empty_files"])

    def cid(self, rel):
        return self.content.get(rel, ("unique", rel))

    def key(self, group, names):
        return frozenset(group) if names else frozenset(self.ino.get(p, ("?", p)) for p in group)

    def expected(self, pol):
        view = "groups" if pol["names"] else "groups_distinct_inodes"
        if pol["hidden"]:
            view = view.replace("groups", "groups_with_hidden", 1)
        groups = [list(g) for g in self.m[view]]
        if pol.get("ext"):
            # Split the names, then keep one name per inode: the names of a hard-linked
            # file may carry different extensions.
            split = []
            for g in self.m[view.replace("_distinct_inodes", "")]:
                by = collections.defaultdict(dict)
                for rel in g:
                    by[ds_ext(rel)].setdefault(self.ino.get(rel), rel)
                split += [list(v.values()) for v in by.values() if len(v) > 1]
            groups = split
        if pol["empty"]:
            e = [rel for rel in self.m["empty_files"] if pol["hidden"] or not hidden(rel)]
            if len(e) > 1:
                groups.append(e)
        return view, groups

    def simulate_ds(self, rows, ignore_ext):
        """The check's neighbour-only pass over the listed order, equality from the manifest."""
        groups = {}
        kept = set()
        last = None
        grp = [0] * len(rows)
        ng = 0
        for i, (rel, ext, size, _) in enumerate(rows):
            if size == 0:
                last = None
                continue
            if last is not None:
                lrel, lext, lsize, _ = rows[last]
                if lsize == size and (ignore_ext or lext == ext):
                    a, b = self.ino.get(lrel), self.ino.get(rel)
                    same_file = a == b or b in kept or (grp[last] and b in groups[grp[last]])
                    if not same_file and self.cid(lrel) == self.cid(rel):
                        if grp[last]:
                            grp[i] = grp[last]
                        else:
                            ng += 1
                            grp[last] = grp[i] = ng
                            groups[ng] = {a}
                            kept.add(a)
                        groups[grp[i]].add(b)
            last = i
        out = collections.defaultdict(list)
        for i, g in enumerate(grp):
            if g:
                out[g].append(rows[i][0])
        return [out[g] for g in sorted(out)]

    def check(self, tool, groups, rows=None):
        pol = POLICY[tool]
        view, exp = self.expected(pol)
        names = pol["names"]
        tk = collections.Counter(self.key(g, names) for g in groups)
        ek = collections.Counter(self.key(g, names) for g in exp)
        exact = sum((tk & ek).values())
        extra = list((tk - ek).elements())
        missing = list((ek - tk).elements())
        r = {"tool": tool, "view": view, "reported": len(groups), "expected": len(exp),
             "exact": exact, "extra": len(extra), "missing": len(missing), "why": pol["why"],
             "notes": []}
        # Facts about what the tool listed, whatever its policy.
        members = [p for g in groups for p in g]
        r["hidden_members"] = sum(1 for p in members if hidden(p))
        r["symlink_members"] = sum(1 for p in members if p in self.symlinks)
        r["empty_groups"] = sum(1 for g in groups if all(p in self.empty for p in g))
        r["one_inode_groups"] = sum(1 for g in groups if len(self.key(g, False)) == 1)
        r["shared_inode_groups"] = sum(1 for g in groups if len(self.key(g, False)) < len(g))
        r["unknown_members"] = sum(1 for p in members if p not in self.ino)
        if rows is not None:
            sim = self.simulate_ds(rows, tool == DS_NB_ANY)
            sk = collections.Counter(self.key(g, True) for g in sim)
            ak = collections.Counter(self.key(g, True) for g in groups)
            r["sim_groups"] = len(sim)
            r["sim_equal"] = sk == ak
            r["sim_diff"] = len(list((sk - ak).elements())) + len(list((ak - sk).elements()))
            # How the neighbour-only rule changed the ideal groups.
            # A file is its inode (and, while extensions count, its name's extension):
            # the ideal groups show one of the names of a hard-linked file.
            ignore = tool == DS_NB_ANY

            def fk(rel):
                return (self.ino.get(rel), None if ignore else ds_ext(rel))
            pos = {}
            for i, row in enumerate(rows):
                pos.setdefault(fk(row[0]), i)
            found_whole = split = partial = lost = 0
            owner = {}
            for si, g in enumerate(sim):
                for p in g:
                    owner[fk(p)] = si
            for g in exp:
                g = [fk(p) for p in g]
                parts = collections.Counter(owner[p] for p in g if p in owner)
                covered = sum(parts.values())
                if not parts:
                    lost += 1
                elif len(parts) == 1 and covered == len(g):
                    found_whole += 1
                elif covered == len(g):
                    split += 1
                else:
                    partial += 1
            r["ideal"] = dict(whole=found_whole, split=split, partial=partial, lost=lost)
            # A pair of equal files that end up apart: show what sorted between them.
            r["interposed_example"] = None
            for g in exp:
                ps = sorted((pos[fk(p)], fk(p)) for p in g if fk(p) in pos)
                for (i1, a), (i2, b) in zip(ps, ps[1:]):
                    if owner.get(a) is None or owner.get(a) != owner.get(b):
                        if i2 > i1 + 1:
                            r["interposed_example"] = (rows[i1][0], rows[i2][0], i2 - i1 - 1,
                                                       rows[i1][2])
                            break
                if r["interposed_example"]:
                    break
        return r


def check_tool(chk, t, tool, outdir, rows=None):
    f = {
        "fdupes": lambda: parse_blank_separated(t, os.path.join(outdir, "fdupes.out")),
        "jdupes": lambda: parse_blank_separated(t, os.path.join(outdir, "jdupes.out")),
        "rmlint": lambda: parse_rmlint(t, os.path.join(outdir, "rmlint.json")),
        "rdfind": lambda: parse_rdfind(t, os.path.join(outdir, "rdfind.txt")),
        "duff": lambda: parse_duff(t, os.path.join(outdir, "duff.out")),
        DS: lambda: parse_blank_separated(t, os.path.join(outdir, "ds.out")),
        DS_NB: lambda: parse_blank_separated(t, os.path.join(outdir, "ds-nb.out")),
        DS_FULL: lambda: parse_blank_separated(t, os.path.join(outdir, "ds-full.out")),
        DS_ONE: lambda: parse_blank_separated(t, os.path.join(outdir, "ds-one.out")),
        DS_NB_ANY: lambda: parse_blank_separated(t, os.path.join(outdir, "ds-nb-any.out")),
    }.get(tool)
    if f is None:  # a like-for-like peer
        out = os.path.join(outdir, like_out(tool))
        f = {"jdupes": parse_blank_separated, "fdupes": parse_blank_separated,
             "rmlint": parse_rmlint, "rdfind": parse_rdfind,
             "duff": parse_duff}[LIKE[tool]["peer"]]
        groups = f(t, out)
        return groups, chk.check(tool, groups)
    groups = f()
    return groups, chk.check(tool, groups, rows)


def normalised(chk, groups):
    """A tool's groups in the form every tool can be compared in: each group as the
    set of its inodes, less the inodes that have only hidden names (a tool that lists
    one name of a hard-linked file may show a hidden one), groups of fewer than two
    inodes dropped."""
    if not hasattr(chk, "visible_inodes"):
        chk.visible_inodes = {e[1] for rel, e in chk.entries.items()
                              if e[0] == "f" and not hidden(rel)}
    out = collections.Counter()
    for g in groups:
        inodes = frozenset(i for i in (chk.ino.get(p, ("?", p)) for p in g)
                           if i in chk.visible_inodes or isinstance(i, tuple))
        if len(inodes) > 1:
            out[inodes] += 1
    return out


def like_check(chk, groups_by_tool):
    """Every like-for-like tool's normalised groups against jdupes -A's."""
    ref = groups_by_tool.get(LIKE_REF)
    if ref is None:
        return {}
    rk = normalised(chk, ref)
    res = {}
    for n, g in groups_by_tool.items():
        k = normalised(chk, g)
        res[n] = {"groups": sum(k.values()), "equal": sum((k & rk).values()),
                  "extra": sum((k - rk).values()), "missing": sum((rk - k).values()),
                  "same": k == rk}
    return res


def bytes_read(cmd, cwd):
    """Bytes a command read through read calls (rchar of /proc/PID/io), taken from the
    shell that waited for it: a reaped child's counts are added to its parent's."""
    script = 'exec 3>&1; "$@" > /dev/null; sed -n "s/^rchar: //p" /proc/$$/io >&3'
    before = sh(["sh", "-c", 'sed -n "s/^rchar: //p" /proc/$$/io'])
    r = sh(["sh", "-c", script, "sh"] + cmd, cwd=cwd)
    try:
        return int(r.stdout.strip()) - int(before.stdout.strip())
    except ValueError:
        return None


# ---------------------------------------------------------------- report

def fmt_s(x):
    return f"{x:.3f}" if x < 1 else f"{x:.2f}" if x < 100 else f"{x:.0f}"


def machine():
    cpu = "?"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    mem = 0
    for line in open("/proc/meminfo"):
        if line.startswith("MemTotal:"):
            mem = int(line.split()[1]) / 1024 / 1024
    fs = sh(["stat", "-f", "-c", "%T", TREES_DIR]).stdout.strip()
    return (f"{cpu}, {os.cpu_count()} logical CPUs, {mem:.0f} GiB RAM, Linux "
            f"{platform.release()}, trees on {fs} ({TREES_DIR})")


def write_svg(results, svg_path):
    """Wall times of the like-for-like runs, per tree."""
    cols = [n for n in list(LIKE) + [DS_FULL, DS_ONE, DS_NB_ANY]
            if any(n in r["stats"] and "wall" in r["stats"][n] for r in results)]
    data = os.path.join(WORK, "chart.dat")
    with open(data, "w") as f:
        f.write("tree " + " ".join(f'"{c}"' for c in cols) + "\n")
        for r in results:
            vals = []
            for c in cols:
                s = r["stats"].get(c)
                vals.append(f"{s['wall']:.4f}" if s and "wall" in s else "-")
            f.write(f'"{r["tree"].key}" ' + " ".join(vals) + "\n")
    colours = {"fdupes -A -n": "#e15759", "jdupes -A": "#f28e2b", "rmlint -L": "#edc948",
               "rdfind -ignoreempty true": "#b07aa1", "duff -p -z": "#9c755f",
               DS_FULL: "#2f6fbf", DS_ONE: "#76b7e5", DS_NB_ANY: "#bbbbbb"}
    plots = []
    for i, c in enumerate(cols):
        src = f"'{data}'" if i == 0 else "''"
        plots.append(f"{src} using {i + 2}{':xtic(1)' if i == 0 else ''} title columnheader({i + 2})"
                     f" lc rgb '{colours.get(c, '#444444')}'")
    gp = "\n".join([
        "set terminal svg size 960,520 dynamic enhanced font 'sans,12' background rgb 'white'",
        f"set output '{svg_path}'",
        "set title 'Like for like: wall time per tool and tree (median, warm cache; lower is "
        "better)'",
        "set style data histogram", "set style histogram cluster gap 1",
        "set style fill solid 0.9 border rgb '#333333'", "set boxwidth 0.9",
        "set logscale y", "set format y '%g'", "set ylabel 'seconds (log scale)'",
        "set xlabel 'tree (trap = same-size trap, same = 100,000 files of one size, "
        "1m = 1,000,000 small files)'",
        "set key inside left top vertical Left reverse maxrows 3 font ',11' samplen 2",
        "set datafile missing '-'", "set grid ytics", "set yrange [0.02:400]",
        "set xtics nomirror",
        "plot " + ", \\\n  ".join(plots), ""])
    gpf = os.path.join(WORK, "chart.gp")
    with open(gpf, "w") as f:
        f.write(gp)
    subprocess.run(["gnuplot", gpf], check=True)


def copies(k):
    """Redundant files of normalised groups: every member but one per group."""
    return sum((len(g) - 1) * n for g, n in k.items())


def ratio(a, b):
    return a / b if a and b else None


def like_verdict(r):
    """The targets of the complete check against jdupes and rmlint under the same rules."""
    st, eq = r["stats"], r["like_equal"]
    full, one, ref = st.get(DS_FULL, {}), st.get(DS_ONE, {}), st.get(LIKE_REF, {})
    rm = st.get(RMLINT_LIKE, {})
    v = {"all_jdupes": ratio(full.get("wall"), ref.get("wall")),
         "all_rmlint": ratio(full.get("wall"), rm.get("wall")),
         "one_jdupes": ratio(one.get("wall"), ref.get("wall")),
         "same": all(eq.get(n, {}).get("same", False) for n in (DS_FULL, DS_ONE)),
         "bytes_ratio": (r["full_bytes"] / r["floor_bytes"]
                         if r["full_bytes"] and r["floor_bytes"] else None),
         "target": r["tree"].key in TARGET_TREES}
    checks = [("all threads", v["all_jdupes"], TARGET_JDUPES, LIKE_REF),
              ("all threads", v["all_rmlint"], TARGET_RMLINT, RMLINT_LIKE),
              ("one thread", v["one_jdupes"], TARGET_ONE, LIKE_REF)]
    parts, ok = [], v["same"]
    for what, x, target, peer in checks:
        if x is None:
            parts.append(f"{what} against {peer}: not measured")
            ok = False
            continue
        within = x <= target
        ok = ok and (within or not v["target"])
        parts.append(f"{what} {x:.2f}x {peer}" +
                     (f" ({'within' if within else 'OVER'} {target:.2f}x)" if v["target"] else ""))
    parts.append(f"groups {'the same as' if v['same'] else 'NOT the same as'} {LIKE_REF}'s "
                 f"on all threads and on one")
    if v["bytes_ratio"] is not None:
        parts.append(f"bytes read {v['bytes_ratio']:.3f}x the candidate bytes")
    v["ok"] = ok
    v["text"] = "; ".join(parts) + "."
    return v


def neighbour_text(r):
    """What the neighbour pass finds of jdupes -A's groups, and the copies it marks."""
    e = r["like_equal"].get(DS_NB_ANY)
    if not e:
        return "–"
    return (f"{e['equal']:,} of {e['ref_groups']:,} groups found whole, "
            f"{e['ref_groups'] - e['equal']:,} missed or split; marks {e['copies']:,} of "
            f"{e['ref_copies']:,} copies")


def cpu_wall(s):
    return f"{fmt_s(s['wall'])} s ({fmt_s(s['cpu'])} s)" if s and "wall" in s else "–"


def report(results, usr, vers, meta, md_path):
    L = []
    w = L.append
    w("# dupsweeper-cli against other duplicate finders")
    w("")
    w(f"Measured by `bench/peers.sh` on {meta['date']}: {meta['machine']}. "
      f"dupsweeper-cli {vers[DS]}, {meta['build_type']} build, all threads = {meta['cpus']}. "
      f"Warm cache (every tree is read once before its runs), one untimed warm-up round, then "
      f"the median of {meta['reps']} rounds ({meta['reps'] + 2} on the 10,000-file tree, "
      f"{meta['reps_1m']} on the 1,000,000-file tree), the tools taking turns within each round, "
      f"so every ratio comes from one run of the script. Wall time from the script's clock, CPU "
      f"time (user + system) and peak memory (maximum resident set size) from "
      f"`/usr/bin/time -v`. The machine is shared with other work, which was not stopped: the "
      f"load average (1 minute) before and after each tree is given beside its figures.")
    w("")
    w("## Like for like")
    w("")
    w(f"Every tool under the same rules, finding the same groups: `{DS_FULL}` (the complete "
      f"check, the program's default, with extensions ignored as the peers ignore them) on all "
      f"threads and with `--threads 1`, beside the peers run with the options that make them do "
      f"what dupsweeper does (hidden files skipped, one name of a hard-linked file, empty files "
      f"never grouped, symlinks not followed; the options are below). Wall time with CPU time in "
      f"brackets. Targets on the trap, same and 1m trees: all threads at most "
      f"{TARGET_JDUPES:.2f}x {LIKE_REF} and {TARGET_RMLINT:.2f}x {RMLINT_LIKE} (rmlint's own "
      f"threads), one thread at most {TARGET_ONE:.2f}x {LIKE_REF}. The neighbour pass "
      f"(`{DS_NB_ANY}`) has a row of its own: fast, but it misses groups.")
    w("")
    w("![wall time per tool and tree](results.svg)")
    w("")
    w(f"| tree | load | {DS_FULL} | --threads 1 | {LIKE_REF} | {RMLINT_LIKE} | "
      f"all threads / jdupes | all threads / rmlint | one thread / jdupes | "
      f"groups = {LIKE_REF}'s |")
    w("|---|---|---:|---:|---:|---:|---:|---:|---:|---|")
    for r in results:
        st, v = r["stats"], r["like_verdict"]
        mark = lambda x, t: "–" if x is None else (  # noqa: E731
            f"**{x:.2f}x**" if v["target"] and x > t else f"{x:.2f}x")
        eq = r["like_equal"].get(DS_FULL, {})
        w(f"| {r['tree'].key} | {r['load'][0]:.1f}–{r['load'][1]:.1f} | {cpu_wall(st.get(DS_FULL))} | "
          f"{cpu_wall(st.get(DS_ONE))} | {cpu_wall(st.get(LIKE_REF))} | "
          f"{cpu_wall(st.get(RMLINT_LIKE))} | {mark(v['all_jdupes'], TARGET_JDUPES)} | "
          f"{mark(v['all_rmlint'], TARGET_RMLINT)} | {mark(v['one_jdupes'], TARGET_ONE)} | "
          f"{eq.get('groups', 0):,}, {'all' if v['same'] else 'NOT all'} |")
    w("")
    w("A ratio in bold misses its target.")
    w("")
    w(f"| tree | {DS_NB_ANY} | what it finds of {LIKE_REF}'s groups |")
    w("|---|---:|---|")
    for r in results:
        w(f"| {r['tree'].key} | {cpu_wall(r['stats'].get(DS_NB_ANY))} | {neighbour_text(r)} |")
    w("")
    if usr:
        w(f"On /usr ({usr['files']:,} files) `{DS_FULL}` and `{LIKE_REF}` find "
          + (f"the same {usr['ds_groups']:,} groups" if usr["same"] else
             f"{usr['ds_groups']:,} and {usr['ref_groups']:,} groups; {usr['equal']:,} equal, "
             f"{usr['extra']:,} only dupsweeper's, {usr['missing']:,} only jdupes's")
          + f" (each group as the set of its inodes{usr['note']}); wall time "
          f"{fmt_s(usr['ds_wall'])} s against {fmt_s(usr['ref_wall'])} s, peak memory "
          f"{usr['ds_mb']:.1f} MB against {usr['ref_mb']:.1f} MB.")
        w("")
    w("| tool | options and why |")
    w("|---|---|")
    for n, d in LIKE.items():
        w(f"| {n} | {d['why']} |")
    for n in DS_LIKE:
        w(f"| {n} | `{n.replace('dupsweeper-cli', 'dupsweeper-cli --quiet --depth 6')} TREE > "
          f"out` |")
    w("")
    w("Groups are compared after one normalisation: every group as the set of its inodes, less "
      "the inodes that have only hidden names (only rdfind lists hidden files; of a hard-linked "
      "file it may show a hidden name), groups of fewer than two inodes dropped. Bytes read: the "
      "`rchar` count of `/proc/PID/io` of one extra, untimed run of "
      f"`{DS_FULL}` (scan and check; the scan reads folders without read calls), against the "
      "candidate bytes (the files of a shared size, one name per inode).")
    w("")
    for r in results:
        t, st, eq = r["tree"], r["stats"], r["like_equal"]
        w(f"### {t.label}: like for like")
        w("")
        w(f"`{t.path}`: {r['files']:,} entries, {r['regular']:,} regular files "
          f"({r['bytes'] / 1e9:.2f} GB); candidate bytes: {r['floor_files']:,} files, "
          f"{r['floor_bytes'] / 1e9:.2f} GB. Load average {r['load'][0]:.1f} before, "
          f"{r['load'][1]:.1f} after.")
        w("")
        w(f"| tool | wall s (median) | min–max | CPU s | peak MB | groups (normalised) | "
          f"equal to {LIKE_REF}'s | wall / {DS_FULL} |")
        w("|---|---:|---:|---:|---:|---:|---|---:|")
        base = st.get(DS_FULL, {}).get("wall")
        for n in meta["like_order"]:
            if n not in r["like"]:
                continue
            s = st.get(n, {})
            if "wall" not in s:
                w(f"| {n} | – | – | – | – | – | failed: {s.get('error', 'no run')} | |")
                continue
            e = eq.get(n)
            same = ("all" if e["same"] else f"{e['equal']:,}; {e['extra']:,} extra, "
                    f"{e['missing']:,} missing") if e else "–"
            rt = f"{s['wall'] / base:.2f}x" if base else "–"
            groups = f"{e['groups']:,}" if e else "–"
            w(f"| {n} | {fmt_s(s['wall'])} | {fmt_s(s['wall_min'])}–{fmt_s(s['wall_max'])} | "
              f"{fmt_s(s['cpu'])} | {s['rss_mb']:.1f} | {groups} | {same} | {rt} |")
        w("")
        c = r["checks"].get(DS_FULL)
        if c:
            w(f"{DS_FULL} against the manifest (`{c['view']}`): " + explain(c))
            w("")
        w(f"Like for like: {r['like_verdict']['text']}")
        w("")

    w("## Every tool at its defaults")
    w("")
    w("| tool | version | command (TREE = the tree's folder) |")
    w("|---|---|---|")
    cmdline = {
        "find": "`find TREE -printf '%s %T@ %p\\n' > /dev/null` (metadata floor: one status per entry)",
        "cat (read floor)": "`xargs -0 -a LIST cat > /dev/null`, LIST = the files the scan lists "
                            "(regular, not hidden) whose size is shared, one name per inode, "
                            "from a find listing",
        "fdupes": "`fdupes -r -q TREE > out`",
        "jdupes": "`jdupes -r -q TREE > out`",
        "rmlint": "`rmlint -T df -o json:/tmp/... TREE` (duplicates only, no script written)",
        "rdfind": "`rdfind -dryrun true -makeresultsfile true -outputname /tmp/... TREE`",
        "duff": "`duff -r TREE > out`",
        DS: "`dupsweeper-cli --quiet --depth 6 TREE > out` (scan + the complete check, all "
            "threads; all levels; no results file without `--results`)",
        DS_NB: "`dupsweeper-cli --quiet --depth 6 --neighbours TREE > out` (the neighbour pass)",
    }
    for n in meta["order"]:
        v = vers.get(n, vers[DS] if n == DS_NB else "?")
        w(f"| {n} | {v} | {cmdline[n]} |")
    w("")
    w("`dupsweeper-cli` without `--ignore-ext` compares only files of equal extension "
      "(the program's default); the peers compare every pair of equal size. Ratios below are to "
      "plain `dupsweeper-cli`; the like-for-like section above is the comparison under the same "
      "rules.")
    w("")
    for r in results:
        t, st = r["tree"], r["stats"]
        w(f"### {t.label}")
        w("")
        w("| tool | wall s (median) | min–max | CPU s | peak MB | groups | wall / dupsweeper |")
        w("|---|---:|---:|---:|---:|---:|---:|")
        ds = st.get(DS, {}).get("wall")
        for n in meta["order"]:
            if n not in st:
                continue
            s = st[n]
            if "wall" not in s:
                w(f"| {n} | – | – | – | – | – | failed: {s['error']} |")
                continue
            g = r["checks"].get(n, {}).get("reported", "")
            rt = f"{s['wall'] / ds:.2f}x" if ds else "–"
            w(f"| {n} | {fmt_s(s['wall'])} | {fmt_s(s['wall_min'])}–{fmt_s(s['wall_max'])} | "
              f"{fmt_s(s['cpu'])} | {s['rss_mb']:.1f} | {g if g != '' else '–'} | {rt} |")
        if "find" in st and "cat (read floor)" in st and "wall" in st["find"] and ds:
            fl = st["find"]["wall"] + st["cat (read floor)"]["wall"]
            w(f"| find + read floor | {fmt_s(fl)} | | | | | {fl / ds:.2f}x |")
        w("")

    w("## Groups against the manifest")
    w("")
    w("make_tree.py writes beside each tree a manifest of the duplicate groups in four views: "
      "`groups` (non-hidden regular files of size > 0, symlinks left out, every hard-link name "
      "counted as a file), `groups_distinct_inodes` (the same with one name per inode and at "
      "least two inodes per group) and `groups_with_hidden` / `groups_with_hidden_distinct_inodes` "
      "(hidden files included). Each tool's groups are compared with the view its documented "
      "defaults call for, plus one group of the empty files where the tool groups those. "
      "Groups are compared as sets of names where the tool lists every hard-link name, else as "
      "sets of inodes (so it does not matter which name of a hard-linked file a tool shows).")
    w("")
    order = meta["order"] + [n for n in DS_LIKE]
    for r in results:
        t = r["tree"]
        w(f"### {t.label}: groups")
        w("")
        w("| tool | groups | expected view | expected | equal | extra | missing | "
          "hidden names listed | one-inode groups | empty-file groups |")
        w("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|")
        for n in order:
            c = r["checks"].get(n)
            if not c:
                continue
            view = c["view"] + (" split by extension" if POLICY[n].get("ext") else "") + \
                (" + empty files" if POLICY[n]["empty"] else "")
            w(f"| {n} | {c['reported']:,} | `{view}` | {c['expected']:,} | {c['exact']:,} | "
              f"{c['extra']:,} | {c['missing']:,} | {c['hidden_members']:,} | "
              f"{c['one_inode_groups']:,} | {c['empty_groups']} |")
        w("")
        for n in order:
            c = r["checks"].get(n)
            if c:
                w(f"- **{n}**: " + explain(c))
        w("")
    w("## What the differences mean")
    w("")
    w("- **Hidden files** (names starting with a dot): dupsweeper, rmlint and duff skip them by "
      "default, fdupes, jdupes and rdfind include them; hence `groups` against "
      "`groups_with_hidden`. dupsweeper skips hidden entries as the window does (the Windows "
      "hidden attribute is a leading dot on POSIX); it has no option to include them.")
    w("- **Links**: no tool follows symlinks to files by default; dupsweeper lists symlinks, "
      "FIFOs and devices as system entries and skips them. **Hard links**: rmlint and duff "
      "report every name of a file, so a file with a second name and no copy is a group of its "
      "own (the one-inode groups, which the `groups` view counts too). fdupes, jdupes, rdfind "
      "and dupsweeper never put two names of one file in a group; dupsweeper's check counts such "
      "a pair as one file, so the only copy of a file can never be marked as its own duplicate.")
    w("- **Empty files**: fdupes and duff report them as one group, the others never group them; "
      "dupsweeper never compares an empty file.")
    w("- **Extensions**: plain dupsweeper-cli compares only files of equal (lower-case, last) "
      "extension, so a manifest group whose copies carry different extensions comes out split "
      "or not at all; `--ignore-ext` drops that condition.")
    w("- **The neighbour pass** (`--neighbours`, the specified check): dupsweeper sorts the list "
      "by extension, size and creation time and compares each file with the one sorted before "
      "it. Two equal files are found only when no file of the same size (and extension) with "
      "other content sorts between them. The script replays that pass on the listed order with "
      "the manifest deciding equality; where the replay gives exactly dupsweeper's groups, every "
      "difference from the ideal groups is this rule's. On the same-size trees, where hundreds "
      "of files share one size, it loses most groups: the specified behaviour (the A, B, C "
      "case), which is why the complete check is the default.")
    w("")
    # The sections other scripts write (bench/memory.py's and those after it) stay.
    kept = ""
    if os.path.exists(md_path):
        old = open(md_path, encoding="utf-8").read()
        m = re.search(r"<!-- memory: written by bench/memory.py -->.*", old, re.S)
        kept = m.group(0) if m else ""
    with open(md_path, "w", encoding="utf-8") as f:
        f.write("\n".join(L).rstrip("\n") + "\n" + ("\n" + kept if kept else ""))


def explain(c):
    parts = [f"{c['why']}."]
    if c["exact"] == c["expected"] == c["reported"]:
        parts.append(f"All {c['reported']:,} groups equal the expected ones.")
    else:
        parts.append(f"{c['exact']:,} of {c['reported']:,} groups equal expected ones; "
                     f"{c['extra']:,} extra, {c['missing']:,} missing.")
    if "sim_equal" in c:
        i = c["ideal"]
        if c["sim_equal"]:
            parts.append(f"Replaying the neighbour-only pass on dupsweeper's sorted list with "
                         f"the manifest deciding equality gives exactly its {c['sim_groups']:,} "
                         f"groups, so every difference is that rule's:")
        else:
            parts.append(f"Replaying the neighbour-only pass gives {c['sim_groups']:,} groups, "
                         f"{c['sim_diff']:,} of them differing from dupsweeper's "
                         f"(UNEXPLAINED, see the lists in the run's folder):")
        parts.append(f"of the {c['expected']:,} ideal groups {i['whole']:,} are found whole, "
                     f"{i['split']:,} split into several groups, {i['partial']:,} found in part "
                     f"and {i['lost']:,} not found.")
        ex = c.get("interposed_example")
        if ex:
            parts.append(f"E.g. `{ex[0]}` and `{ex[1]}` are equal, but {ex[2]} other file(s) of "
                         f"{ex[3]:,} bytes sort between them.")
    else:
        if c["extra"] or c["missing"]:
            parts.append("UNEXPLAINED: see the lists in the run's folder.")
    for k, label in (("unknown_members", "names not in the tree"),
                     ("symlink_members", "symlink names listed")):
        if c[k]:
            parts.append(f"{c[k]:,} {label}.")
    return " ".join(parts)


def usr_check(cli, cwd):
    """dupsweeper-cli --ignore-ext and jdupes -A on /usr: their groups, normalised."""
    t = Tree("usr", "/usr", "usr", 0, [], "reps")
    t.path = "/usr"
    outdir = os.path.join(WORK, "usr")
    os.makedirs(outdir, exist_ok=True)
    log("== /usr: dupsweeper-cli --ignore-ext and jdupes -A")
    entries = list_tree(t)
    warm(t)
    cmds = {DS_FULL: ([cli, "--quiet", "--depth", "6", "--ignore-ext", "/usr"],
                      os.path.join(outdir, "ds.out")),
            LIKE_REF: (["jdupes", "-r", "-q", "-A", "/usr"], os.path.join(outdir, "jdupes.out"))}
    st = measure(t, list(cmds), cmds, 1, cwd)
    if any("wall" not in st[n] for n in cmds):
        return None

    class view:  # what normalised() needs of a checker
        pass
    chk = view()
    chk.entries = entries
    chk.ino = {rel: e[1] for rel, e in entries.items()}
    ds = normalised(chk, parse_blank_separated(t, cmds[DS_FULL][1]))
    ref = normalised(chk, parse_blank_separated(t, cmds[LIKE_REF][1]))
    # Files in hidden folders: dupsweeper never enters them; jdupes -A skips hidden names only.
    in_hidden = {e[1] for rel, e in entries.items() if any(p.startswith(".") for p in
                                                            rel.split("/")[:-1])}
    ref_visible = collections.Counter()
    for g, n in ref.items():
        g2 = frozenset(i for i in g if i not in in_hidden)
        if len(g2) > 1:
            ref_visible[g2] += n
    note = (", less the files in hidden folders, which dupsweeper never enters"
            if ref_visible != ref else "")
    return {"files": sum(1 for e in entries.values() if e[0] == "f"),
            "ds_groups": sum(ds.values()), "ref_groups": sum(ref_visible.values()),
            "equal": sum((ds & ref_visible).values()), "extra": sum((ds - ref_visible).values()),
            "missing": sum((ref_visible - ds).values()), "same": ds == ref_visible, "note": note,
            "ds_wall": st[DS_FULL]["wall"], "ref_wall": st[LIKE_REF]["wall"],
            "ds_mb": st[DS_FULL]["rss_mb"], "ref_mb": st[LIKE_REF]["rss_mb"]}


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build_dir", nargs="?", help="build folder of dupsweeper-cli, brought up "
                    "to date first (default: a Release build in build-peers)")
    ap.add_argument("--reps", type=int, default=3, help="timed rounds per tree (3)")
    ap.add_argument("--reps-1m", type=int, default=2, help="timed rounds on the 1M tree (2)")
    ap.add_argument("--trees", default="10k,100k,trap,same,1m")
    ap.add_argument("--no-usr", action="store_true", help="no comparison on /usr")
    ap.add_argument("--no-write", action="store_true", help="print only, keep RESULTS.md")
    a = ap.parse_args()
    started = time.time()

    ensure_packages()
    build_dir, cli = ensure_cli(a.build_dir)
    os.makedirs(WORK, exist_ok=True)
    cwd = os.path.join(WORK, "cwd")
    os.makedirs(cwd, exist_ok=True)
    vers = versions(cli)
    wanted = a.trees.split(",")
    trees = [t for t in TREES if t.key in wanted]
    order = ["find", "cat (read floor)"] + PEERS + [DS, DS_NB]
    results = []
    peer_walls = collections.defaultdict(float)
    for t in trees:
        ensure_tree(t)
    for t in trees:
        log(f"== {t.label}: {t.path}")
        outdir = os.path.join(WORK, t.key)
        os.makedirs(outdir, exist_ok=True)
        entries = list_tree(t)
        floor_list, floor_files, floor_bytes = read_floor_list(t, entries)
        warm(t)
        load_before = os.getloadavg()[0]
        cmds = tool_commands(t, cli, outdir, floor_list)
        cmds.update(like_commands(t, cli, outdir))
        if t.key == "1m":
            # The slowest peers would take minutes here: the two fastest on the 100,000-file
            # trees, and rmlint for its target.
            ranked = sorted(peer_walls, key=lambda n: peer_walls[n])[:2] or ["jdupes", "rdfind"]
            tools = ["find", "cat (read floor)"] + [n for n in PEERS if n in ranked] + [DS, DS_NB]
            like = [n for n in LIKE if n in (LIKE_REF, RMLINT_LIKE) or LIKE[n]["peer"] in ranked]
            like += DS_LIKE
            reps = a.reps_1m
        else:
            tools = order
            like = list(LIKE) + DS_LIKE
            reps = a.reps + 2 if t.key == "10k" else a.reps
        stats = measure(t, tools + like, cmds, reps, cwd)
        load_after = os.getloadavg()[0]
        if t.key in ("100k", "trap"):
            for n in PEERS:
                peer_walls[n] += stats[n].get("wall", 1e9)
        # The file list in the neighbour pass's order, for replaying it.
        rows = {}
        for name, extra in ((DS_NB, ["--neighbours"]), (DS_NB_ANY, ["--neighbours",
                                                                    "--ignore-ext"])):
            tsv = os.path.join(outdir, "ds-nb-any.tsv" if len(extra) > 1 else "ds-nb.tsv")
            with open(tsv, "wb") as f:
                subprocess.run([cli, "--quiet", "--depth", "6", "--format", "tsv"] + extra +
                               [t.path], stdout=f, cwd=cwd, check=True)
            rows[name] = parse_ds_tsv(t, tsv)
        log(f"  [{t.key}] checking the groups against the manifest...")
        chk = Checker(t, entries)
        checks = {}
        like_groups = {}
        for n in tools + like:
            if n in POLICY and "wall" in stats.get(n, {}):
                groups, c = check_tool(chk, t, n, outdir, rows.get(n))
                checks[n] = c
                if n in like:
                    like_groups[n] = groups
                with open(os.path.join(outdir, f"{n.replace(' ', '_')}.groups.json"), "w") as f:
                    json.dump(groups, f, ensure_ascii=False)
        like_equal = like_check(chk, like_groups)
        ref = normalised(chk, like_groups.get(LIKE_REF, []))
        for n, e in like_equal.items():
            e["copies"] = copies(normalised(chk, like_groups[n]))
            e["ref_groups"], e["ref_copies"] = sum(ref.values()), copies(ref)
        del chk
        log(f"  [{t.key}] bytes read by {DS_FULL}...")
        full_bytes = bytes_read(cmds[DS_FULL][0], cwd)
        r = {"tree": t, "stats": stats, "checks": checks, "files": len(entries),
             "regular": sum(1 for e in entries.values() if e[0] == "f"),
             "bytes": sum(e[2] for e in entries.values() if e[0] == "f"),
             "floor_files": floor_files, "floor_bytes": floor_bytes,
             "like": like, "like_equal": like_equal, "full_bytes": full_bytes,
             "load": (load_before, load_after)}
        r["like_verdict"] = like_verdict(r)
        results.append(r)
        print(f"{t.key} (load {load_before:.1f}-{load_after:.1f}) like for like: "
              + r["like_verdict"]["text"], flush=True)
        for n in like:
            s, e = stats[n], like_equal.get(n)
            if "wall" in s and e:
                print(f"  {n:42s} {s['wall']:8.3f} s  cpu {s['cpu']:7.2f} s  {s['rss_mb']:7.1f} MB"
                      f"  {e['groups']:8,} groups  "
                      f"{'equal to ' + LIKE_REF if e['same'] else 'DIFFERENT from ' + LIKE_REF}",
                      flush=True)
        for n in tools:
            s = stats[n]
            if "wall" in s and DS in stats and "wall" in stats[DS]:
                print(f"  {n:42s} {s['wall']:8.3f} s  cpu {s['cpu']:7.2f} s  "
                      f"{s['rss_mb']:7.1f} MB  {s['wall'] / stats[DS]['wall']:6.2f}x dupsweeper",
                      flush=True)
    usr = None if a.no_usr or not os.path.isdir("/usr") else usr_check(cli, cwd)
    if usr:
        print(f"/usr: {usr['ds_groups']:,} groups, "
              + ("the same as jdupes -A's" if usr["same"] else
                 f"{usr['equal']:,} equal to jdupes -A's, {usr['extra']:,} extra, "
                 f"{usr['missing']:,} missing") + usr["note"], flush=True)

    meta = {"date": datetime.date.today().isoformat(), "machine": machine(),
            "build_type": build_type(build_dir), "reps": a.reps, "reps_1m": a.reps_1m,
            "order": order, "like_order": list(LIKE) + DS_LIKE, "cpus": os.cpu_count()}
    if not a.no_write:
        write_svg(results, os.path.join(ROOT, "bench", "results.svg"))
        report(results, usr, vers, meta, os.path.join(ROOT, "bench", "RESULTS.md"))
        log(f"wrote bench/RESULTS.md and bench/results.svg ({time.time() - started:.0f} s)")
    print(f"targets on {', '.join(TARGET_TREES)}: {DS_FULL} at most {TARGET_JDUPES}x {LIKE_REF} "
          f"and {TARGET_RMLINT}x {RMLINT_LIKE}, {DS_ONE} at most {TARGET_ONE}x {LIKE_REF}; "
          f"on every tree and on /usr the same groups as {LIKE_REF}")


if __name__ == "__main__":
    main()
