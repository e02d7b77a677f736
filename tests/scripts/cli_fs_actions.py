#!/usr/bin/env python3
"""What each action's dry run says against what its real run does, on ext4,
tmpfs and btrfs (images in temporary files, loop-mounted in this process's own
mount namespace): on an unchanged tree the real run acts on exactly the copies
the dry run listed, and the copies it lists as staying stay, for the reason it
gives (shared extents where the file system cannot share them, a trash that
cannot be made). Usage: cli_fs_actions.py BUILD_DIR (root, in a mount namespace
of its own)"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_fixture import finish, isolated_env, make, other_uid_cannot_run  # noqa: E402

build = os.path.abspath(sys.argv[1])
cli = os.path.join(build, "dupsweeper-cli")
work = tempfile.mkdtemp()
failures, skipped = [], []
env = isolated_env(work)
nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
# That user's state folder (its journal and action logs) is its own: a deletion
# starts only when both can be written.
nobody_env = dict(env, XDG_STATE_HOME=os.path.join(work, "state-65534"))


def fail(what, detail):
    failures.append("%s: %s" % (what, detail))


def run(args, user=None):
    p = subprocess.run((user or []) + [cli] + args, cwd=work, env=nobody_env if user else env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def sh(cmd):
    return subprocess.run(cmd, shell=True, capture_output=True, timeout=120).returncode == 0


def mount_image(kind, size_mb, mkfs):
    image = os.path.join(work, kind + ".img")
    with open(image, "wb") as f:
        f.truncate(size_mb << 20)
    at = os.path.join(work, kind)
    os.makedirs(at)
    if not sh("%s '%s'" % (mkfs, image)) or not sh("mount -o loop '%s' '%s'" % (image, at)):
        skipped.append("%s: %s or its loop mount failed" % (kind, mkfs.split()[0]))
        return None
    return at


mounts = {}
at = os.path.join(work, "tmpfs")
os.makedirs(at)
if sh("mount -t tmpfs -o size=64m none '%s'" % at):
    mounts["tmpfs"] = at
for kind, size, mkfs in [("ext4", 64, "mkfs.ext4 -q -F"), ("btrfs", 160, "mkfs.btrfs -q -f")]:
    if shutil.which(mkfs.split()[0]) is None:
        skipped.append("%s: %s is not installed (tools/deps.sh)" % (kind, mkfs.split()[0]))
        continue
    m = mount_image(kind, size, mkfs)
    if m:
        mounts[kind] = m

DRY = re.compile(r"^dry run, nothing changed: (\d+) cop(?:y|ies) to (\w+), .*; (\d+) would stay",
                 re.M)
DONE = re.compile(r"^(\d+) [a-z ]+?, (\d+) stayed", re.M)
REFUSED = {"reflink": "its file system cannot share extents with the kept file's",
           "trash": "no trash on its file system can be used or made"}


def tree(root):
    """Two groups of three: 4 copies, in folders owned by the one acting."""
    shutil.rmtree(root, ignore_errors=True)
    for d in ("a", "b", "c"):
        make(root, d + "/x.bin", b"X" * 70000)
        make(root, d + "/y.txt", b"same text")
    return root


def stays(err):
    """The copies listed as staying: (path, reason) from the note lines."""
    return sorted(tuple(l.split("\t")[1:3]) for l in err.splitlines() if l.count("\t") == 2)


def compare(what, args, user=None, want_acted=None, want_reason=None):
    code, out, dry = run(["--dry-run"] + args, user)
    m = DRY.search(dry)
    if code != 0 or not m:
        return fail(what, "dry run exit %d: %s" % (code, dry))
    acted, stay = int(m.group(1)), int(m.group(3))
    listed = sorted(l.split("\t", 1)[1] for l in out.splitlines())
    code, _, real = run(["--yes"] + args, user)
    m2 = DONE.search(real)
    if not m2:
        return fail(what, "real run exit %d: %s" % (code, real))
    if (int(m2.group(1)), int(m2.group(2))) != (acted, stay):
        fail(what, "the dry run said %d acted on, %d staying; the run did %s, %s stayed:\n%s\n%s"
             % (acted, stay, m2.group(1), m2.group(2), dry, real))
    if stays(dry) != stays(real):
        fail(what, "staying copies differ:\n%r\n%r" % (stays(dry), stays(real)))
    if len(listed) != acted:
        fail(what, "%d lines on stdout for %d copies" % (len(listed), acted))
    if want_acted is not None and acted != want_acted:
        fail(what, "%d copies acted on, not %d: %s" % (acted, want_acted, dry))
    if want_reason and any(r != want_reason for _, r in stays(dry)):
        fail(what, "the reason is not %r: %s" % (want_reason, dry))
    if (code != 0) != (stay > 0):
        fail(what, "exit %d with %d staying" % (code, stay))


for kind, root in sorted(mounts.items()):
    for action in ("delete", "trash", "hardlink", "reflink"):
        cannot = action == "reflink" and kind != "btrfs"
        compare("%s on %s" % (action, kind), ["--action", action, tree(os.path.join(root, "t"))],
                want_acted=0 if cannot else 4, want_reason=REFUSED["reflink"] if cannot else None)

# A trash that cannot be made: the top of the mount is root's, the tree another
# user's, and that user's home trash on another file system.
cannot = other_uid_cannot_run()
if cannot:
    skipped.append("trash of another user on tmpfs: " + cannot)
if "tmpfs" in mounts and not cannot:
    top = mounts["tmpfs"]
    os.chmod(top, 0o755)
    shutil.rmtree(os.path.join(top, ".Trash-65534"), ignore_errors=True)
    t = tree(os.path.join(top, "u"))
    for dirpath, dirs, files in os.walk(t):
        for n in dirs + files:
            os.chown(os.path.join(dirpath, n), 65534, 65534)
    os.chown(t, 65534, 65534)
    os.chmod(work, 0o755)
    os.makedirs(nobody_env["XDG_STATE_HOME"], mode=0o700, exist_ok=True)
    os.chown(nobody_env["XDG_STATE_HOME"], 65534, 65534)
    compare("trash of another user on tmpfs", ["--action", "trash", t], user=nobody, want_acted=0,
            want_reason=REFUSED["trash"])

for m in mounts.values():
    sh("umount -l '%s'" % m)
finish("cli_fs_actions", work, failures, skipped)
