#!/usr/bin/env python3
"""dupsweeper-cli invocations against their exact stdout, stderr and exit status:
depth and level notes, extension forms, folder errors, usage errors, --version;
JSON and -0 output for awkward names read back; the exit status bits.
Usage: cli_table.py BUILD_DIR"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_fixture import finish, make  # noqa: E402

build = os.path.abspath(sys.argv[1])
cli = os.path.join(build, "dupsweeper-cli")
with open(os.path.join(build, "generated", "dupsweeper_version.h")) as f:
    version = next(l.split('"')[1] for l in f if l.startswith("#define DS_VERSION"))

work = tempfile.mkdtemp()
cwd = os.path.join(work, "cwd")
os.mkdir(cwd)
failures = []
# The journal and the action logs in the work folder, not in the home folder.
env = dict(os.environ, LC_ALL="C.UTF-8", XDG_STATE_HOME=os.path.join(work, "state"),
           XDG_DATA_HOME=os.path.join(work, "data"))

# As root, file permissions only hold without the capabilities that pass over them.
as_user = []
if os.geteuid() == 0:
    as_user = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search,-fowner", "--"]
    if subprocess.run(as_user + ["true"], capture_output=True).returncode != 0:
        as_user = None
skipped = []

def run(args, user=False, pending_interrupt=False):
    cmd = [cli] + args
    if user:
        cmd = as_user + cmd
    pre = None
    if pending_interrupt:  # Ctrl-C already waiting when the program starts
        def pre():
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
            os.kill(os.getpid(), signal.SIGINT)
    p = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=60, preexec_fn=pre)
    return p.returncode, p.stdout, p.stderr


def fail(what, detail):
    failures.append("%s: %s" % (what, detail))


# ---- the fixture: three groups at three extensions, one file four levels down ----
T = os.path.join(work, "tree")
for rel, data in [("m/n.md", b"md"), ("m/n2.md", b"md"), ("m/song.mp3", b"mp3data"),
                  ("m/SONG2.MP3", b"mp3data"), ("a/x.txt", b"same1"), ("a/y.TXT", b"same1"),
                  ("b/z.txt", b"same1"), ("b/deep/d/w.txt", b"same1"), ("u.txt", b"unique"),
                  (".hidden/h.txt", b"same1")]:
    make(T, rel, data)
os.makedirs(os.path.join(T, "b/deep/empty"))

MD = "@T/m/n.md\n@T/m/n2.md\n\n"
MP3 = "@T/m/song.mp3\n@T/m/SONG2.MP3\n\n"
TXT3 = "@T/a/x.txt\n@T/a/y.TXT\n@T/b/z.txt\n"
ALL = MD + MP3 + TXT3 + "@T/b/deep/d/w.txt\n\n"
HID = "; 1 hidden or system entry skipped"
# The end of the summary: none after the complete check (the default), the
# neighbour pass's note after --neighbours.
NB = ""
NEIGHBOURS = "; neighbours in the sorted list only, --complete compares every file of equal size"


def usage_error(why):
    return (1, "", "dupsweeper-cli: %s\ntry 'dupsweeper-cli --help'\n" % why)


def ext_error(typed, why):
    return usage_error("--ext '%s' is not an extension: %s" % (typed, why))


help_text = run(["--help"])[1].decode()
# (arguments, exit status, stdout, stderr); "@T" stands for the tree.
table = [
    # Every level unless told; the notes say what was passed over.
    (["@T"], 0, ALL, "9 files, 3 duplicate groups, 5 marked copies" + HID + NB + "\n"),
    (["@T/"], 0, ALL, "9 files, 3 duplicate groups, 5 marked copies" + HID + NB + "\n"),
    (["@T//"], 0, ALL, "9 files, 3 duplicate groups, 5 marked copies" + HID + NB + "\n"),
    (["-q", "@T"], 0, ALL, ""),
    (["--levels", "2", "@T"], 0, MD + MP3 + TXT3 + "\n",
     "8 files, 3 duplicate groups, 4 marked copies; 1 folder not entered (depth limit)" + HID + NB + "\n"),
    (["--depth", "1", "@T"], 0, MD + MP3 + TXT3 + "\n",
     "8 files, 3 duplicate groups, 4 marked copies; 1 folder not entered (depth limit)" + HID + NB + "\n"),
    (["--levels=1", "@T"], 0, "",
     "1 file, 0 duplicate groups, 0 marked copies; 3 folders not entered (depth limit)" + HID + NB + "\n"),
    (["--depth", "6", "@T"], 0, ALL, "9 files, 3 duplicate groups, 5 marked copies" + HID + NB + "\n"),
    # Either check, on any number of threads: the same groups here.
    (["--neighbours", "@T"], 0, ALL,
     "9 files, 3 duplicate groups, 5 marked copies" + HID + NEIGHBOURS + "\n"),
    (["--complete", "@T"], 0, ALL, "9 files, 3 duplicate groups, 5 marked copies" + HID + "\n"),
    (["--threads", "1", "@T"], 0, ALL, "9 files, 3 duplicate groups, 5 marked copies" + HID + "\n"),
    (["--threads=3", "--complete", "@T"], 0, ALL,
     "9 files, 3 duplicate groups, 5 marked copies" + HID + "\n"),
    (["--levels", "4", "--scan-only", "@T"], 0, "", "9 files listed" + HID + "\n"),
    (["--levels", "3", "--scan-only", "@T"], 0, "",
     "8 files listed; 2 folders not entered (depth limit)" + HID + "\n"),
    # Extensions as people type them.
    (["--ext", "mp3", "@T"], 0, MP3, "2 files, 1 duplicate group, 1 marked copy" + HID + NB + "\n"),
    (["--ext", ".MP3", "@T"], 0, MP3, "2 files, 1 duplicate group, 1 marked copy" + HID + NB + "\n"),
    (["--ext", "*.mp3", "@T"], 0, MP3, "2 files, 1 duplicate group, 1 marked copy" + HID + NB + "\n"),
    (["--ext= Mp3 ", "@T"], 0, MP3, "2 files, 1 duplicate group, 1 marked copy" + HID + NB + "\n"),
    (["--ext", "md,mp3", "@T"], 0, MD + MP3,
     "4 files, 2 duplicate groups, 2 marked copies" + HID + NB + "\n"),
    (["--ext", "md", "--ext", "*.MP3", "--ext", ".md", "@T"], 0, MD + MP3,
     "4 files, 2 duplicate groups, 2 marked copies" + HID + NB + "\n"),
    (["--ext", "*", "@T"], 0, ALL, "9 files, 3 duplicate groups, 5 marked copies" + HID + NB + "\n"),
    (["--ext", "mp3", "--ext", ".*", "@T"], 0, ALL,
     "9 files, 3 duplicate groups, 5 marked copies" + HID + NB + "\n"),
    (["--ext", "tar.gz", "@T"],) + ext_error(
        "tar.gz", "an extension is what follows the last dot of a name, e.g. .gz"),
    (["--ext", "*.tar.gz", "@T"],) + ext_error(
        "*.tar.gz", "an extension is what follows the last dot of a name, e.g. .gz"),
    (["--ext", "", "@T"],) + ext_error("", "no extension given"),
    (["--ext", "mp3,,md", "@T"],) + ext_error("", "no extension given"),
    (["--ext", ".", "@T"],) + ext_error(".", "no extension given"),
    (["--ext", "a/b", "@T"],) + ext_error("a/b", "an extension holds no folder separator"),
    (["--ext", "m?3", "@T"],) + ext_error("m?3", "the only wildcard is a leading *. as in *.mp3"),
    (["--ext", "m\tp3", "@T"],) + ext_error("m\tp3", "an extension holds no control characters"),
    # Folders that cannot be searched, with the reason; the others are scanned.
    (["@T/missing", "@T/m"], 2, MD + MP3,
     "dupsweeper-cli: cannot search @T/missing: no such folder\n"
     "4 files, 2 duplicate groups, 2 marked copies" + NB + "\n"),
    (["@T/u.txt/x"], 2, "",
     "dupsweeper-cli: cannot search @T/u.txt/x: no such folder\n"
     "0 files, 0 duplicate groups, 0 marked copies" + NB + "\n"),
    # A file given is listed itself and compared with the rest.
    (["-q", "@T/a/x.txt", "@T/b"], 0, "@T/a/x.txt\n@T/b/z.txt\n@T/b/deep/d/w.txt\n\n", ""),
    # Usage errors: the reason and where to look, nothing else.
    (["--bogus", "@T"],) + usage_error("unknown option --bogus"),
    ([],) + usage_error("no folder to scan"),
    ([""],) + usage_error("a FOLDER is an empty text"),
    (["--levels", "0", "@T"],) + usage_error("--levels must be a whole number from 1, not '0'"),
    (["--levels", "-2", "@T"],) + usage_error("--levels must be a whole number from 1, not '-2'"),
    (["--levels", "x", "@T"],) + usage_error("--levels must be a whole number from 1, not 'x'"),
    (["--depth", "7", "@T"],) + usage_error("--depth must be 1 to 6, not '7'"),
    (["--depth", "1", "--levels", "2", "@T"],) + usage_error(
        "--depth and --levels do not go together"),
    (["--format", "csv", "@T"],) + usage_error("--format must be json, tsv or tsv16, not 'csv'"),
    (["--threads", "0", "@T"],) + usage_error(
        "--threads must be a whole number from 1 to 1024, not '0'"),
    (["--threads", "all", "@T"],) + usage_error(
        "--threads must be a whole number from 1 to 1024, not 'all'"),
    (["--threads", "40000", "@T"],) + usage_error(
        "--threads must be a whole number from 1 to 1024, not '40000'"),
    (["--complete", "--neighbours", "@T"],) + usage_error(
        "--complete and --neighbours do not go together"),
    (["--neighbours", "--threads", "2", "@T"],) + usage_error(
        "--threads is for the complete check, not --neighbours"),
    (["--scan-only", "--neighbours", "@T"],) + usage_error(
        "--scan-only does not go with --delete, --dry-run, --ignore-ext, --complete, "
        "--neighbours, --threads or --empty"),
    (["-0", "--format", "json", "@T"],) + usage_error(
        "-0 is for the group listing; it does not go with --format or --scan-only"),
    (["--scan-only", "--format", "json", "@T"],) + usage_error(
        "--format json lists duplicate groups; it does not go with --scan-only"),
    (["--results", "", "@T"],) + usage_error("--results needs a file name"),
    (["@T", "--ext"],) + usage_error("option --ext needs a value"),
    (["--yes", "@T"],) + usage_error("--yes only goes with --delete, --action or --apply"),
    (["--delete", "@T"],) + usage_error(
        "--delete asks on the terminal; without one it needs --yes"),
    # Version and help.
    (["--version"], 0, "dupsweeper-cli %s\n" % version, ""),
    (["-h"], 0, help_text, ""),
]


def check(args, want_code, want_out, want_err, user=False, what=None, **kw):
    args = [a.replace("@T", T) for a in args]
    code, out, err = run(args, user=user, **kw)
    want_out = want_out.replace("@T", T).encode() if isinstance(want_out, str) else want_out
    want_err = want_err.replace("@T", T).encode()
    what = what or "dupsweeper-cli " + " ".join(repr(a) for a in args)
    if code != want_code:
        fail(what, "exit %d, not %d (stderr %r)" % (code, want_code, err))
    if out != want_out:
        fail(what, "stdout %r, not %r" % (out, want_out))
    if err != want_err:
        fail(what, "stderr %r, not %r" % (err, want_err))


for row in table:
    check(*row)
if not help_text.startswith("usage: dupsweeper-cli [options] FOLDER...\n"):
    fail("--help", help_text[:80])

# ---- permission denied: a folder, and a subfolder inside a walk ----
L = os.path.join(work, "locked")
P = os.path.join(work, "partly")
make(P, "ok/a.txt", b"1")
make(P, "shut/b.txt", b"1")
os.makedirs(L)
os.chmod(L, 0)
os.chmod(os.path.join(P, "shut"), 0)
if as_user is None:
    skipped.append("permission cases: cannot drop the capabilities that pass over permissions")
else:
    check([L, "-q"], 2, "", "dupsweeper-cli: cannot search %s: permission denied\n" % L, user=True)
    check([P], 2, "", "dupsweeper-cli: cannot search %s/shut: permission denied\n"
          "1 file, 0 duplicate groups, 0 marked copies; "
          "1 folder could not be searched" % P + NB + "\n", user=True)

# ---- names that break lines and quotes, and bytes that are not UTF-8 ----
N = os.path.join(work, "names")
names = [b"plain.txt", b"new\nline.txt", b"tab\there.txt", b'quo"te.txt', b"back\\slash.txt",
         b"bad\xff\xfe.txt", b"\xc3\xbc-umlaut.txt", "\U0001F600.txt".encode(), b"cr\r.txt"]
made = [make(N, n, b"dup!") for n in names]
code, out, err = run(["-q", "--format", "json", N])
if code != 0 or err:
    fail("json", "exit %d, stderr %r" % (code, err))
else:
    doc = json.loads(out.decode("utf-8"))  # strict: the document is valid UTF-8
    groups = doc["groups"]
    if len(groups) != 1 or groups[0]["group"] != 1 or groups[0]["size"] != 4:
        fail("json", "groups %r" % groups)
    files = groups[0]["files"]
    got = [os.fsencode(f["path"]) for f in files]  # lone surrogates give back their bytes
    if got != made:
        fail("json", "paths %r, not %r" % (got, made))
    if [f["reference"] for f in files] != [True] + [False] * (len(made) - 1):
        fail("json", "reference flags %r" % [f["reference"] for f in files])
    if any(f["note"] != "" for f in files):
        fail("json", "notes %r" % [f["note"] for f in files])
    for escape in [b"\\udcff\\udcfe", b"new\\nline", b"tab\\there", b'quo\\"te', b"back\\\\slash",
                   b"cr\\r.txt", "\U0001F600".encode(), b"\xc3\xbc"]:
        if escape not in out:
            fail("json", "%r not in the document" % escape)
code, out, err = run(["-q", "-0", N])
parts = out.split(b"\0\0")
if code != 0 or err or parts[-1] != b"" or len(parts) != 2:
    fail("-0", "exit %d, stderr %r, output %r" % (code, err, out))
elif parts[0].split(b"\0") != made:
    fail("-0", "paths %r, not %r" % (parts[0].split(b"\0"), made))
check(["-q", "--null", "@T/m"], 0, b"".join(
    os.fsencode(T) + p + b"\0" for p in [b"/m/n.md", b"/m/n2.md"]) + b"\0" + b"".join(
    os.fsencode(T) + p + b"\0" for p in [b"/m/song.mp3", b"/m/SONG2.MP3"]) + b"\0", "")
check(["-q", "--format", "json", "@T/a"], 0,
      '{"groups": [\n {"group": 1, "size": 5, "files": [\n'
      '  {"path": "@T/a/x.txt", "reference": true, "note": ""},\n'
      '  {"path": "@T/a/y.TXT", "reference": false, "note": ""}]}\n]}\n', "")
check(["-q", "--format", "json", "@T/m/u"], 2, '{"groups": []}\n',
      "dupsweeper-cli: cannot search @T/m/u: no such folder\n")

# ---- exit status: each cause its own bit, so none hides another ----
def status_tree(name, read_only_copy=False, unreadable=False):
    root = os.path.join(work, name)
    make(root, "a.txt", b"12345")
    make(root, "b.txt", b"12345")
    if read_only_copy:
        os.chmod(os.path.join(root, "b.txt"), 0o444)  # its deletion is refused, even as root
    if unreadable:
        make(root, "c.dat", b"xy")
        make(root, "d.dat", b"zw")
        os.chmod(os.path.join(root, "d.dat"), 0)
    return root


missing = os.path.join(work, "no-such-folder")


def full_link():
    """An export name that can be judged before the scan and fails when written."""
    link = os.path.join(work, "full.txt")
    if not os.path.lexists(link):
        os.symlink("/dev/full", link)
    return link


status_cases = [
    ("a copy stayed", 4, lambda: ["--delete", "--yes", status_tree("s1", read_only_copy=True)], False),
    ("a copy stayed and a folder could not be searched", 6,
     lambda: ["--delete", "--yes", missing, status_tree("s2", read_only_copy=True)], False),
    ("the export failed and a folder could not be searched", 6,
     lambda: ["--export", full_link(), missing, status_tree("s3")], False),
    ("an export into no folder, refused before the scan", 1,
     lambda: ["--export", os.path.join(missing, "x.txt"), status_tree("s3b")], False),
    ("a file could not be read", 2, lambda: [status_tree("s4", unreadable=True)], True),
    ("a file could not be read and a copy stayed", 6,
     lambda: ["--delete", "--yes", status_tree("s5", read_only_copy=True, unreadable=True)], True),
    ("a results file into no folder, refused before the scan", 1,
     lambda: ["--results", os.path.join(missing, "r.dat"), status_tree("s6")], False),
    ("everything done", 0, lambda: ["--delete", "--yes", status_tree("s7")], False),
]
for what, want, args, user in status_cases:
    if user and as_user is None:
        skipped.append(what + ": cannot drop the capabilities that pass over permissions")
        continue
    code, out, err = run(["-q"] + args(), user=user)
    if code != want:
        fail("exit status, " + what, "%d, not %d (stderr %r)" % (code, want, err))
    # The line names the system's cause after the path.
    if want & 2 and user and not re.search("^读取错误!\t[^\t\n]+\tpermission denied$".encode(),
                                           err, re.M):
        fail("exit status, " + what, "no 读取错误! line with its cause in %r" % err)
if os.path.exists("/dev/full"):  # the output cannot be written
    with open("/dev/full", "wb") as full:
        p = subprocess.run([cli, "-q", "--format", "json", status_tree("s9")], cwd=cwd, env=env,
                           stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                           timeout=60)
    if p.returncode != 4 or p.stderr != b"dupsweeper-cli: cannot write the output: no space left on device\n":
        fail("exit status, the output could not be written", "%d, %r" % (p.returncode, p.stderr))
code, out, err = run(["-q", missing, status_tree("s8")], pending_interrupt=True)
if code != 10:
    fail("exit status, stopped and a folder could not be searched", "%d, not 10" % code)

for dirpath, dirnames, _ in os.walk(work):
    for d in dirnames:
        os.chmod(os.path.join(dirpath, d), 0o755)
finish("cli_table", work, failures, skipped)
