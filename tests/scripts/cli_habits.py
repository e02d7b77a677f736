#!/usr/bin/env python3
"""dupsweeper-cli with the habits of fdupes, jdupes, rdfind and rmlint users, and
the reports that must not mislead: -r, --hidden, sizes, --empty, --exclude, file
arguments, --stdin0, --dry-run, -m, short options together, --one-file-system;
folders that cannot be searched named (a folder readable but not searchable
among them), copies another deletion removed first counted as already gone.
Usage: cli_habits.py BUILD_DIR (as root it runs in a mount namespace of its own)"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_fixture import finish, make  # noqa: E402
import on_terminal as terminal  # noqa: E402

build = os.path.abspath(sys.argv[1])
cli = os.path.join(build, "dupsweeper-cli")
work = tempfile.mkdtemp()
cwd = os.path.join(work, "cwd")
os.mkdir(cwd)
failures, skipped = [], []
env = dict(os.environ, LC_ALL="C.UTF-8", XDG_STATE_HOME=os.path.join(work, "state"))

# As root, file permissions only hold without the capabilities that pass over them.
as_user = []
if os.geteuid() == 0:
    as_user = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search,-fowner", "--"]
    if subprocess.run(as_user + ["true"], capture_output=True).returncode != 0:
        as_user = None

def run(args, user=False, stdin=b""):
    cmd = (as_user if user else []) + [cli] + args
    p = subprocess.run(cmd, cwd=cwd, env=env, input=stdin, capture_output=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def fail(what, detail):
    failures.append("%s: %s" % (what, detail))


def check(args, want_code, want_out, want_err, user=False, stdin=b"", what=None):
    sub = lambda t: t.replace("@T", T).replace("@W", work)
    args = [sub(a) for a in args]
    code, out, err = run(args, user=user, stdin=stdin.replace(b"@T", T.encode()))
    want_out = sub(want_out).encode() if isinstance(want_out, str) else want_out
    want_err = sub(want_err).encode()
    what = what or "dupsweeper-cli " + " ".join(repr(a) for a in args)
    if code != want_code:
        fail(what, "exit %d, not %d (stderr %r)" % (code, want_code, err))
    if out != want_out:
        fail(what, "stdout %r, not %r" % (out, want_out))
    if err != want_err:
        fail(what, "stderr %r, not %r" % (err, want_err))


def usage_error(why):
    return (1, "", "dupsweeper-cli: %s\ntry 'dupsweeper-cli --help'\n" % why)


# ---- the fixture: one content in plain, hidden and excluded places, a pair of
# larger files, empty files ----
T = os.path.join(work, "tree")
for rel, data in [("a/x.txt", b"same1"), ("b/z.txt", b"same1"), ("a/.h/h.txt", b"same1"),
                  ("b/.g.txt", b"same1"), ("c/k.tmp", b"same1"), ("c/tmp/t.txt", b"same1"),
                  ("big/p.bin", b"P" * 3000), ("big/q.bin", b"P" * 3000), ("e/e1.txt", b""),
                  ("e/e2.txt", b""), ("e/e3.dat", b"")]:
    make(T, rel, data)

BIN = "@T/big/p.bin\n@T/big/q.bin\n\n"
TXT = "@T/a/x.txt\n@T/b/z.txt\n@T/c/tmp/t.txt\n\n"
EMPTY_TXT = "@T/e/e1.txt\n@T/e/e2.txt\n\n"

table = [
    # -r is accepted: the walk recurses anyway.
    (["-q", "@T"], 0, BIN + TXT, ""),
    (["-r", "-q", "@T"], 0, BIN + TXT, ""),
    (["--recurse", "@T"], 0, BIN + TXT,
     "9 files, 2 duplicate groups, 3 marked copies; 2 hidden or system entries skipped" + "\n"),
    # Hidden files and folders when asked.
    (["-q", "--hidden", "@T"], 0,
     BIN + "@T/a/x.txt\n@T/b/z.txt\n@T/a/.h/h.txt\n@T/b/.g.txt\n@T/c/tmp/t.txt\n\n", ""),
    # Sizes, with their units; what they left out is counted.
    (["-q", "--min-size", "1K", "@T"], 0, BIN, ""),
    (["--min-size=2999", "--max-size", "3000", "@T"], 0, BIN,
     "2 files, 1 duplicate group, 1 marked copy; 2 hidden or system entries skipped; "
     "7 files outside the size limits" + "\n"),
    (["-q", "--max-size", "5", "@T"], 0, TXT, ""),
    (["-q", "--min-size", "6", "--max-size", "2k", "@T"], 0, "", ""),
    # Empty files are grouped only when asked: per extension, or all together.
    (["-q", "--empty", "@T"], 0, BIN + EMPTY_TXT + TXT, ""),
    (["-q", "--empty", "--ignore-ext", "@T"], 0,
     "@T/e/e1.txt\n@T/e/e2.txt\n@T/e/e3.dat\n\n"
     "@T/a/x.txt\n@T/b/z.txt\n@T/c/k.tmp\n@T/c/tmp/t.txt\n\n" + BIN, ""),
    # Exclusions: names at any level, paths below the FOLDER, folders only.
    (["--exclude", "*.tmp", "--exclude", "tmp/", "@T"], 0, BIN + "@T/a/x.txt\n@T/b/z.txt\n\n",
     "7 files, 2 duplicate groups, 2 marked copies; 2 hidden or system entries skipped; "
     "2 entries excluded" + "\n"),
    (["-q", "--exclude", "c/*", "@T"], 0, BIN + "@T/a/x.txt\n@T/b/z.txt\n\n", ""),
    (["-q", "--exclude", "/c", "@T"], 0, BIN + "@T/a/x.txt\n@T/b/z.txt\n\n", ""),
    (["-q", "--exclude", "**/t.txt", "@T"], 0, BIN + "@T/a/x.txt\n@T/b/z.txt\n\n", ""),
    (["-q", "--exclude", "[ab]", "--exclude", "?.bin", "@T"], 0, "", ""),
    (["-q", "--exclude", "x.txt/", "@T"], 0, BIN + TXT,  # x.txt is no folder
     "dupsweeper-cli: --exclude 'x.txt/' matched nothing\n"),
    # Files given are listed whatever the filters, and compared with the rest.
    (["-q", "@T/a/x.txt", "@T/b"], 0, "@T/a/x.txt\n@T/b/z.txt\n\n", ""),
    (["-q", "--exclude", "*.txt", "--min-size", "1M", "@T/b/z.txt", "@T/a/x.txt"], 0,
     "@T/a/x.txt\n@T/b/z.txt\n\n", "dupsweeper-cli: --exclude '*.txt' matched nothing\n"),
    (["-q", "--hidden", "@T/b/.g.txt", "@T/a/x.txt", "@T/a/x.txt"], 0,
     "@T/a/x.txt\n@T/b/.g.txt\n\n", ""),  # one file given twice is one file
    # Short options together.
    (["-q0", "@T/a", "@T/b"], 0, T.encode() + b"/a/x.txt\0" + T.encode() + b"/b/z.txt\0\0", ""),
    (["-rqm", "@T"], 0, "2 duplicate groups, 3 marked copies, 2.9 KiB (3010 bytes) in the copies\n",
     ""),
    # -m: one line instead of the listing.
    (["-m", "@T/a", "@T/b"], 0, "1 duplicate group, 1 marked copy, 5 bytes in the copies\n",
     "2 files, 1 duplicate group, 1 marked copy; 2 hidden or system entries skipped" + "\n"),
    (["--summarize", "-q", "@T/e"], 0, "0 duplicate groups, 0 marked copies, 0 bytes in the copies\n",
     ""),
    # --dry-run: what --delete would do, nothing done.
    (["-q", "--dry-run", "@T"], 0,
     "delete\t@T/big/q.bin\ndelete\t@T/b/z.txt\ndelete\t@T/c/tmp/t.txt\n", ""),
    (["--dry-run", "--delete", "-0", "@T/a", "@T/b"], 0, "delete\t" + T + "/b/z.txt\0",
     "2 files, 1 duplicate group, 1 marked copy; 2 hidden or system entries skipped" + "\n"
     "dry run, nothing changed: 1 copy to delete, 5 bytes; 0 would stay\n"),
    (["-q", "-m", "--dry-run", "@T"], 0,
     "2 duplicate groups, 3 copies to delete, 2.9 KiB (3010 bytes) in the copies, 0 would stay\n", ""),
    # Usage errors.
    (["--min-size", "x", "@T"],) + usage_error(
        "--min-size must be a number of bytes, with K, M, G or T for 1024, 1024^2 ... (10M), not 'x'"),
    (["--max-size", "10Q", "@T"],) + usage_error(
        "--max-size must be a number of bytes, with K, M, G or T for 1024, 1024^2 ... (10M), not '10Q'"),
    (["--min-size", "-1", "@T"],) + usage_error(
        "--min-size must be a number of bytes, with K, M, G or T for 1024, 1024^2 ... (10M), not '-1'"),
    (["--max-size", "99999999999T", "@T"],) + usage_error(
        "--max-size must be a number of bytes, with K, M, G or T for 1024, 1024^2 ... (10M), "
        "not '99999999999T'"),
    (["--min-size", "2", "--max-size", "1", "@T"],) + usage_error("--min-size is above --max-size"),
    (["--exclude", "", "@T"],) + usage_error("--exclude needs a pattern"),
    (["-qz", "@T"],) + usage_error("unknown option -z in -qz"),
    (["-m", "--format", "json", "@T"],) + usage_error(
        "-m prints a line instead of the group listing; it does not go with --format, -0 or --scan-only"),
    (["-m0", "@T"],) + usage_error(
        "-m prints a line instead of the group listing; it does not go with --format, -0 or --scan-only"),
    (["--dry-run", "--format", "tsv", "@T"],) + usage_error(
        "--dry-run prints what --delete would do instead of the groups; it does not go with --format"),
    (["--scan-only", "--dry-run", "@T"],) + usage_error(
        "--scan-only does not go with --delete, --dry-run, --ignore-ext, --complete, "
        "--neighbours, --threads or --empty"),
    (["--scan-only", "--empty", "@T"],) + usage_error(
        "--scan-only does not go with --delete, --dry-run, --ignore-ext, --complete, "
        "--neighbours, --threads or --empty"),
    (["--stdin0", "--delete", "@T"],) + usage_error(
        "--stdin0 reads the FOLDERs from stdin, so --delete cannot ask there: add --yes"),
]
for row in table:
    check(*row)

# ---- excludes with a path, as find -path, fclones and czkawka users write them:
# below the FOLDER, as printed (the FOLDER as given first) and absolute ----
X = os.path.join(cwd, "d")
for rel in ("skip/x1.txt", "sub/skip/y1.txt", "keep/z1.txt", "keep/z2.txt"):
    make(X, rel, b"excluded or not")
for pattern, want in [
        ("*/skip/*", "K"),  # d/skip/x1.txt as printed, d/sub/skip/y1.txt below
        (os.path.join(X, "skip") + "/*", "Kd/sub/skip/y1.txt\n"),  # absolute
        ("d/sub/*", "Kd/skip/x1.txt\n"),  # as printed, relative
        ("sub/skip", "Kd/skip/x1.txt\n")]:  # below the FOLDER
    want = want.replace("K", "d/keep/z1.txt\nd/keep/z2.txt\n")
    code, out, err = run(["-q", "--exclude", pattern, "d"])
    got = b"".join(sorted(out.splitlines(keepends=True)[:-1]))
    if code != 0 or got != "".join(sorted(want.splitlines(keepends=True))).encode() or err:
        fail("--exclude %r d" % pattern, "exit %d, stdout %r, stderr %r" % (code, out, err))
# A pattern that excluded nothing in the whole run is named once, whatever -q says.
check(["-q", "--exclude", "nothing*", "--exclude", "*/skip/*", "--exclude", "nothing*",
       "--exclude", "*1.txt", "d", "@T/e"], 0, "",
      "dupsweeper-cli: --exclude 'nothing*' matched nothing\n"
      "dupsweeper-cli: --exclude 'nothing*' matched nothing\n")

# ---- names on stdin, each ended by a NUL ----
check(["-q", "--stdin0"], 0, "@T/a/x.txt\n@T/b/z.txt\n\n", "", stdin=b"@T/a/x.txt\0@T/b\0\0")
check(["-q", "--stdin0", "@T/a"], 0, "@T/a/x.txt\n@T/b/z.txt\n\n", "", stdin=b"@T/b/z.txt")
# --keep args: the FOLDERs of stdin come after those of the command line.
check(["-q", "--keep", "args", "--stdin0", "@T/b"], 0, "@T/b/z.txt\n@T/a/x.txt\n\n", "",
      stdin=b"@T/a\0")
check(["-q", "--keep", "args", "--stdin0"], 0, "@T/b/z.txt\n@T/a/x.txt\n\n", "",
      stdin=b"@T/b\0@T/a\0")
check(["-q", "--stdin0"], 1, "",
      "dupsweeper-cli: no folder to scan (none on stdin either)\ntry 'dupsweeper-cli --help'\n",
      stdin=b"\0\0")

# A link given on the command line is followed, as find -H does, for a FILE as
# for a FOLDER: the file it leads to is listed under the link's name (and never
# acted on through it). Neither a folder nor a regular file: a FIFO, a link
# that leads nowhere.
os.symlink(os.path.join(T, "a/x.txt"), os.path.join(work, "link.txt"))
os.symlink(os.path.join(T, "b"), os.path.join(work, "link_b"))
os.symlink(os.path.join(work, "nowhere"), os.path.join(work, "dangling.txt"))
os.mkfifo(os.path.join(work, "fifo"))
check(["-q", "@W/link.txt", "@W/fifo", "@W/dangling.txt", "@W/link_b"], 2,
      "@W/link.txt\n@W/link_b/z.txt\n\n",
      "dupsweeper-cli: cannot search @W/fifo: neither a folder nor a regular file\n"
      "dupsweeper-cli: cannot search @W/dangling.txt: no such folder\n")
check(["-q", "--dry-run", "--keep", "args", "@W/link_b", "@W/link.txt"], 0, "",
      "删除失败\t@W/link.txt\tnot a regular, writable file\n")

# The dry run changed nothing; a copy that would stay is reported as a deletion
# reports it, and does not set the exit bit 4.
left = sorted(os.path.relpath(os.path.join(d, f), T) for d, _, fs in os.walk(T) for f in fs)
if len(left) != 11:
    fail("--dry-run", "files after the dry runs: %r" % left)
R = os.path.join(work, "readonly")
make(R, "a.txt", b"12345")
make(R, "b.txt", b"12345")
os.chmod(os.path.join(R, "b.txt"), 0o444)
check(["--dry-run", R], 0, "",
      "2 files, 1 duplicate group, 1 marked copy" + "\n"
      "删除失败\t%s/b.txt\tnot a regular, writable file\n"
      "dry run, nothing changed: 0 copies to delete, 0 bytes; 1 would stay\n" % R)

# The dry run of another action: its word, and what it refuses before the proof.
check(["-q", "--dry-run", "--action", "trash", "@T/a", "@T/b"], 0, "trash\t@T/b/z.txt\n", "")
os.chmod(os.path.join(R, "b.txt"), 0o600)  # a hard link would change its permissions
check(["-q", "--dry-run", "--action", "hardlink", R], 0, "",
      "硬链接失败: 权限不同\t%s/b.txt\tits permissions differ from the kept file's\n" % R)

# ---- folders that cannot be searched are named, never hidden entries ----
if as_user is None:
    skipped.append("unsearchable folders: cannot drop the capabilities that pass over permissions")
else:
    U = os.path.join(work, "shut")
    make(U, "ok/a.txt", b"1")
    make(U, "listed/b.txt", b"1")  # readable, not searchable
    shut = ["s%d" % i for i in range(5)]
    for s in shut:
        make(U, s + "/c.txt", b"1")
        os.chmod(os.path.join(U, s), 0)
    os.chmod(os.path.join(U, "listed"), 0o444)
    everyone = sorted([os.path.join(U, s) for s in shut] + [os.path.join(U, "listed")])

    def named(err):
        pre, post = b"dupsweeper-cli: cannot search ", b": permission denied"
        return sorted(l[len(pre):-len(post)].decode() for l in err.splitlines()
                      if l.startswith(pre) and l.endswith(post))

    code, out, err = run([U], user=True)
    lines = err.decode().splitlines()
    if code != 2 or len(named(err)) != 3 or not set(named(err)) <= set(everyone):
        fail("unsearchable folders", "exit %d, stderr %r" % (code, err))
    if lines[-2:] != ["dupsweeper-cli: and 3 more folders that could not be searched "
                      "(--verbose names them all)",
                      "1 file, 0 duplicate groups, 0 marked copies; "
                      "6 folders could not be searched"]:
        fail("unsearchable folders", "stderr %r" % err)
    code, out, err = run(["-q", "-v", U], user=True)
    if code != 2 or named(err) != everyone or len(err.splitlines()) != 6:
        fail("unsearchable folders with -v", "exit %d, stderr %r" % (code, err))
    listed = os.path.join(U, "listed")
    check([listed], 2, "", "dupsweeper-cli: cannot search %s: permission denied\n"
          "0 files, 0 duplicate groups, 0 marked copies" % listed + "\n", user=True)
    for d in shut + ["listed"]:
        os.chmod(os.path.join(U, d), 0o755)


# ---- two deletions at once: each counts what the other deleted as already gone ----
def on_terminal(args, meanwhile):
    """Runs the program on a terminal; at its question runs `meanwhile`, then answers y."""
    code, out, _ = terminal.on_terminal([cli] + args, "y", meanwhile, cwd, env)
    return code, out.replace(b"\r\n", b"\n")


G = os.path.join(work, "gone")
for d in ("a", "b", "c"):
    make(G, d + "/x.txt", b"same1")
make(G, "b/y.bin", b"other")
make(G, "c/y.bin", b"other")
other = []
code, out = on_terminal(["--delete", "-v", G],
                        lambda: other.append(run(["-q", "--delete", "--yes", G])))
if not other or other[0][0] != 0 or code != 0:
    fail("two deletions at once", "exit %d, the other run %r: %r" % (code, other, out))
if b"0 deleted, 0 stayed, 3 already gone\n" not in out or out.count(b"already gone\t") != 3:
    fail("two deletions at once", "terminal %r" % out)
for rel in ("a/x.txt", "b/y.bin"):
    if not os.path.exists(os.path.join(G, rel)):
        fail("two deletions at once", "the reference %s is gone" % rel)

# ---- one file system: a folder that is another mount is not entered ----
if os.geteuid() != 0 or not os.environ.get("DS_MOUNTS"):
    skipped.append("--one-file-system: needs root in a mount namespace of its own")
else:
    M = os.path.join(work, "mounted")
    make(M, "x.txt", b"same1")
    os.makedirs(os.path.join(M, "m"))
    subprocess.run(["mount", "-t", "tmpfs", "none", os.path.join(M, "m")], check=True, timeout=20)
    try:
        make(M, "m/y.txt", b"same1")
        check(["-q", M], 0, "%s/x.txt\n%s/m/y.txt\n\n" % (M, M), "")
        check(["--one-file-system", M], 0, "",
              "1 file, 0 duplicate groups, 0 marked copies; "
              "1 folder on another file system not entered" + "\n")
        # The scan folder itself may be another mount: its own device counts.
        check(["-q", "--one-file-system", os.path.join(M, "m"), M + "/x.txt"], 0,
              "%s/x.txt\n%s/m/y.txt\n\n" % (M, M), "")
    finally:
        subprocess.run(["umount", "-l", os.path.join(M, "m")], timeout=20)

for dirpath, dirnames, _ in os.walk(work):
    for d in dirnames:
        p = os.path.join(dirpath, d)
        if not os.path.islink(p):
            os.chmod(p, 0o755)
finish("cli_habits", work, failures, skipped)
