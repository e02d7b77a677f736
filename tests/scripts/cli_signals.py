#!/usr/bin/env python3
"""dupsweeper-cli --delete --yes signalled while it compares a large copy: the
moment the copy is moved aside (seen through inotify) SIGINT, SIGTERM or SIGHUP
arrives. The run ends after that file, which is deleted or has its name back,
with "N deleted, M stayed, stopped" and the stopped bit in the exit status; no
content is lost and no temporary name is left. After SIGKILL at that moment the
next run gives the file its name back and says so on stderr.
Usage: cli_signals.py BUILD_DIR"""
import ctypes
import hashlib
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
cli = os.path.join(build, "dupsweeper-cli")
work = tempfile.mkdtemp()
failures = []
env = dict(os.environ, LC_ALL="C.UTF-8", XDG_STATE_HOME=os.path.join(work, "state"))
env.pop("HOME", None)
libc = ctypes.CDLL(None, use_errno=True)
IN_MOVED_TO = 0x80


def fail(what):
    failures.append(what)


def tree_hashes(root):
    out = set()
    for d, _, files in os.walk(root):
        for f in files:
            with open(os.path.join(d, f), "rb") as fh:
                out.add(hashlib.sha256(fh.read()).hexdigest())
    return out


def aside_names(root):
    return [f for _, _, files in os.walk(root) for f in files if f.startswith(".dupsweeper-")]


def make_tree(root):
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "a"))
    os.makedirs(os.path.join(root, "b"))
    big = os.urandom(1 << 20) * 96  # 96 MiB: its comparison takes many blocks
    for d in ("a", "b"):
        with open(os.path.join(root, d, "big.bin"), "wb") as f:
            f.write(big)
    for i in range(3):
        for d in ("a", "b"):
            with open(os.path.join(root, d, "s%d.txt" % i), "w") as f:
                f.write("small %d" % i)
    # The copy in b/ is the one deleted: a/ is older.
    past = time.time() - 3600
    for f in os.listdir(os.path.join(root, "a")):
        os.utime(os.path.join(root, "a", f), (past, past))


def run_and_signal(root, sig):
    """Starts the deletion, sends sig when a name in b/ is moved aside."""
    fd = libc.inotify_init1(os.O_CLOEXEC)
    if fd < 0 or libc.inotify_add_watch(fd, os.path.join(root, "b").encode(), IN_MOVED_TO) < 0:
        return None, "", "inotify is not available"
    p = subprocess.Popen([cli, "--delete", "--yes", root], cwd=work, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    sent = False
    deadline = time.time() + 60
    while time.time() < deadline and p.poll() is None and not sent:
        r, _, _ = select.select([fd], [], [], 0.5)
        if not r:
            continue
        data = os.read(fd, 4096)
        pos = 0
        while pos + 16 <= len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, pos)
            name = data[pos + 16:pos + 16 + length].rstrip(b"\0")
            pos += 16 + length
            if name.startswith(b".dupsweeper-") and not sent:
                os.kill(p.pid, sig)
                sent = True
    os.close(fd)
    try:
        _, err = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        _, err = p.communicate()
        return None, err.decode("utf-8", "replace"), "did not end within 60 s"
    if not sent:
        return p.returncode, err.decode("utf-8", "replace"), "no copy was moved aside"
    return p.returncode, err.decode("utf-8", "replace"), None


root = os.path.join(work, "tree")
for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    name = signal.Signals(sig).name
    make_tree(root)
    before = tree_hashes(root)
    code, err, why = run_and_signal(root, sig)
    if why:
        fail("%s: %s: %s" % (name, why, err))
        continue
    if code is None or code & 8 == 0:
        fail("%s: exit status %s, not stopped: %s" % (name, code, err))
    if ", stopped" not in err or " deleted, " not in err:
        fail("%s: no report of a stopped run: %s" % (name, err))
    if tree_hashes(root) != before:
        fail("%s: a content was lost" % name)
    if aside_names(root):
        fail("%s: left %s" % (name, aside_names(root)))
    # The small pairs come after the big one: the run stopped before them.
    if not all(os.path.exists(os.path.join(root, "b", "s%d.txt" % i)) for i in range(3)):
        fail("%s: the run went on after the signal" % name)

# SIGKILL at the same moment: the next run restores the name and says so.
make_tree(root)
before = tree_hashes(root)
code, err, why = run_and_signal(root, signal.SIGKILL)
if why:
    fail("SIGKILL: %s: %s" % (why, err))
else:
    hidden = aside_names(root)
    p = subprocess.run([cli, "--scan-only", "--quiet", os.path.join(work, "cwd")], cwd=work, env=env,
                       capture_output=True, text=True, timeout=60) if os.makedirs(
                           os.path.join(work, "cwd"), exist_ok=True) is None else None
    if hidden and "restored 1 file hidden by an interrupted deletion" not in p.stderr:
        fail("SIGKILL: the next run did not say it restored the copy: %r" % p.stderr)
    if aside_names(root):
        fail("SIGKILL: the next run left %s" % aside_names(root))
    if tree_hashes(root) != before:
        fail("SIGKILL: a content was lost")
    if not os.path.exists(os.path.join(root, "b", "big.bin")) and hidden:
        fail("SIGKILL: the copy did not get its name back")

shutil.rmtree(work, ignore_errors=True)
for f in failures:
    print("FAIL:", f, file=sys.stderr)
if failures:
    sys.exit(1)
print("cli_signals: ok")
