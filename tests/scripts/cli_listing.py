#!/usr/bin/env python3
"""The listing habits of fdupes, jdupes and rmlint users: -f, -S, -1, -H, -I,
-o FORMAT[:FILE] (fdupes, json, csv, summary), --empty-folders and
--broken-links listed apart and removed only with --delete, and --folders
(by names, by content) with the action on the copies' trees.
Usage: cli_listing.py BUILD_DIR"""
import csv
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_fixture import finish, isolated_env, make  # noqa: E402

build = os.path.abspath(sys.argv[1])
cli = os.path.join(build, "dupsweeper-cli")
work = tempfile.mkdtemp()
failures = []
env = isolated_env(work)


def run(args):
    p = subprocess.run([cli] + args, cwd=work, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode(errors="surrogateescape"), p.stderr.decode()


def fail(what, detail):
    failures.append("%s: %s" % (what, detail))


def check(args, want_out, want_code=0, want_err=None):
    code, out, err = run(args)
    if code != want_code or out != want_out or (want_err is not None and err != want_err):
        fail("dupsweeper-cli " + " ".join(args),
             "exit %d, stdout %r (not %r), stderr %r" % (code, out, want_out, err))
    return out


def usage(args, why):
    check(args, "", 1, "dupsweeper-cli: %s\ntry 'dupsweeper-cli --help'\n" % why)


# ---- the groups: x in a, b, c (a kept); "y z" in a and b; a hard link of a/x ----
T = os.path.join(work, "t")
for d in ("a", "b", "c"):
    make(T, d + "/x.txt", b"same text")
make(T, "a/y z.txt", b"other text!")
make(T, "b/y z.txt", b"other text!")
X = "t/a/x.txt\nt/b/x.txt\nt/c/x.txt\n\n"
Y = "t/a/y z.txt\nt/b/y z.txt\n\n"

check(["-q", "t"], X + Y)
check(["-q", "-f", "t"], "t/b/x.txt\nt/c/x.txt\n\nt/b/y z.txt\n\n")
check(["-q", "-S", "t"], "9 bytes each:\n" + X + "11 bytes each:\n" + Y)
check(["-q", "-1", "t"], "t/a/x.txt t/b/x.txt t/c/x.txt\nt/a/y\\ z.txt t/b/y\\ z.txt\n")
check(["-q", "-1f", "t"], "t/b/x.txt t/c/x.txt\nt/b/y\\ z.txt\n")
# -H: the names of one file are listed together, with its group or alone, and
# nothing acts on them.
H = os.path.join(work, "h")
make(H, "a/x.txt", b"same text")
make(H, "b/x.txt", b"same text")
make(H, "c/solo.bin", b"only one file")
os.link(os.path.join(H, "a/x.txt"), os.path.join(H, "a/link.txt"))
os.link(os.path.join(H, "c/solo.bin"), os.path.join(H, "c/solo2.bin"))
code, out, err = run(["-q", "-H", "-o", "json", "h"])
groups = [[(f["path"], f["reference"], f.get("hard_link", False)) for f in g["files"]]
          for g in json.loads(out)["groups"]]
names = sorted(sorted(p for p, _, _ in g) for g in groups)
if names != [["h/a/link.txt", "h/a/x.txt", "h/b/x.txt"], ["h/c/solo.bin", "h/c/solo2.bin"]] or \
        any(sum(ref for _, ref, _ in g) != 1 or sum(link for _, _, link in g) != 1 for g in groups):
    fail("-H -o json", out)
check(["-q", "-H", "--dry-run", "h"], "delete\th/b/x.txt\n")
check(["-q", "h"], "".join(p + "\n" for p, ref, link in groups[0] if not link) + "\n")
# -I: only groups across two FOLDERs; a FOLDER alone has none.
check(["-q", "-I", "t/a", "t/b"], "t/a/x.txt\nt/b/x.txt\n\n" + Y)
check(["-q", "-I", "t/a", "t/c"], "t/a/x.txt\nt/c/x.txt\n\n")
check(["-q", "-I", "t"], "")

# -o: several outputs at once, to stdout and to files.
out = check(["-q", "-o", "summary", "-o", "csv:list.csv", "-o", "json:g.json", "-o", "fdupes", "t"],
            "2 duplicate groups, 3 marked copies, 29 bytes in the copies\n" + X + Y)
with open(os.path.join(work, "list.csv"), newline="") as f:
    rows = list(csv.reader(f))
if rows[0] != ["group", "size", "path", "kept"] or len(rows) != 6 or \
        ["2", "11", "t/b/y z.txt", "false"] not in rows or ["1", "9", "t/a/x.txt", "true"] not in rows:
    fail("-o csv:FILE", rows)
with open(os.path.join(work, "g.json")) as f:
    if [len(g["files"]) for g in json.load(f)["groups"]] != [3, 2]:
        fail("-o json:FILE", "groups")
code, out, err = run(["-q", "-o", "json:/nonexistent/g.json", "t"])
if code != 4 or "cannot write /nonexistent/g.json: " not in err:
    fail("-o to a folder that is not there", "exit %d, %r" % (code, err))
usage(["-o", "xml", "t"], "-o takes FORMAT or FORMAT:FILE, FORMAT one of fdupes, json, csv, "
      "summary, not 'xml'")
usage(["-o", "csv:a", "-o", "json:a", "t"], "-o names a twice")
usage(["-o", "csv", "-m", "t"], "-o writes the groups; it does not go with --format, -m, "
      "--dry-run or --scan-only")
usage(["-1", "-0", "t"], "-1 and -S shape the listing for reading; they do not go with -0")

# ---- lint: empty folders and broken links, listed apart ----
L = os.path.join(work, "l")
for rel in ("e1/e2/e3", "e4", "full/sub", ".hidden_empty", "has_hidden"):
    os.makedirs(os.path.join(L, rel))
make(L, "full/f.txt", b"f")
make(L, "has_hidden/.dot", b"d")
os.symlink("nowhere", os.path.join(L, "broken"))
os.symlink("full", os.path.join(L, "good"))
LINT = "empty folder\tl/e1\nempty folder\tl/e4\nempty folder\tl/full/sub\nbroken link\tl/broken\n"
check(["-q", "--empty-folders", "--broken-links", "l"], LINT)
check(["-q", "--broken-links", "l"], "broken link\tl/broken\n")
code, out, err = run(["-q", "--empty-folders", "--broken-links", "-o", "json", "l"])
doc = json.loads(out)
if doc["empty_folders"] != ["l/e1", "l/e4", "l/full/sub"] or doc["broken_links"] != ["l/broken"]:
    fail("lint in JSON", out)
check(["-q", "--empty-folders", "--broken-links", "--dry-run", "l"], LINT)
if not os.path.isdir(os.path.join(L, "e1/e2/e3")):
    fail("lint", "the dry run removed a folder")
# --delete alone never touches lint; asked for, it goes.
check(["-q", "--delete", "--yes", "l"], "")
if not os.path.lexists(os.path.join(L, "broken")):
    fail("--delete without --broken-links", "removed the link")
code, out, err = run(["--empty-folders", "--broken-links", "--delete", "--yes", "l"])
left = sorted(os.path.relpath(os.path.join(d, n), L) for d, ds, fs in os.walk(L) for n in ds + fs)
if code != 0 or "3 empty folders removed, 1 broken link removed, 0 stayed" not in err or left != [
        ".hidden_empty", "full", "full/f.txt", "good", "has_hidden", "has_hidden/.dot"]:
    fail("lint removed", "exit %d, left %r, %r" % (code, left, err))

# ---- duplicate folders ----
F = os.path.join(work, "f")
for d in ("photos", "backup/photos"):
    make(F, d + "/2019/a.jpg", b"A" * 1000)
    make(F, d + "/2019/b.jpg", b"B" * 2000)
    make(F, d + "/2020/c.jpg", b"C" * 3000)
make(F, "renamed/x.jpg", b"A" * 1000)
make(F, "renamed/y.jpg", b"B" * 2000)
make(F, "elsewhere/a.jpg", b"A" * 1000)
make(F, "elsewhere/b.jpg", b"B" * 2000)
NAMES = "3\t6000\tf/photos\n3\t6000\tf/backup/photos\n\n2\t3000\tf/photos/2019\n2\t3000\tf/elsewhere\n\n"
check(["-q", "--folders", "f"], NAMES)
code, out, err = run(["-q", "--folders=content", "f"])
found = [g.split("\n") for g in out.strip("\n").split("\n\n")]
if [[g[0]] + sorted(g[1:]) for g in found] != [
        ["3\t6000\tf/photos", "3\t6000\tf/backup"],
        ["2\t3000\tf/photos/2019", "2\t3000\tf/elsewhere", "2\t3000\tf/renamed"]]:
    fail("--folders=content", out)
check(["-q", "--folders", "-0", "f"], NAMES.replace("\n", "\0"))
code, out, err = run(["--folders", "--dry-run", "f"])
if code != 0 or sorted(out.splitlines()) != sorted(
        "delete\tf/" + p for p in ("backup/photos/2019/a.jpg", "backup/photos/2019/b.jpg",
                                   "backup/photos/2020/c.jpg", "elsewhere/a.jpg", "elsewhere/b.jpg")):
    fail("--folders --dry-run", "exit %d, %r %r" % (code, out, err))
make(F, "elsewhere/.hidden", b"h")  # keeps its folder
code, out, err = run(["--folders", "--delete", "--yes", "f"])
left = sorted(os.path.relpath(os.path.join(d, n), F) for d, ds, fs in os.walk(F) for n in fs)
if code != 0 or "5 deleted, 0 stayed" not in err or "3 folders left empty removed" not in err or \
        left != ["elsewhere/.hidden", "photos/2019/a.jpg", "photos/2019/b.jpg", "photos/2020/c.jpg",
                 "renamed/x.jpg", "renamed/y.jpg"] or os.path.exists(os.path.join(F, "backup/photos")):
    fail("--folders --delete", "exit %d, left %r, %r" % (code, left, err))
usage(["--folders", "-o", "json", "f"], "--folders lists folders; it does not go with --format, "
      "-o, -m, -f, -S, -1, -H, --plan or --scan-only")
usage(["--folders=names", "f"], "--folders takes no value or =content, not 'names'")

finish("cli_listing", work, failures)
