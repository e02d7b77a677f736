"""Pieces the command-line tests in Python share: files made in creation order."""
import os
import shutil
import sys
import time

_stamp = [1577836800]  # 2020-01-01: creation order = the order files are made
_last_made = [0]


def make(root, rel, data):
    """A file below root; made after the previous one, older stamps first."""
    path = os.path.join(os.fsencode(root), os.fsencode(rel) if isinstance(rel, str) else rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # The list orders files by their creation stamp to the millisecond, and the
    # clock of file stamps may move in ticks: made again until its creation stamp
    # (its change time while still empty) lies in a later millisecond than the
    # previous file's. A file made again keeps its stamp.
    if os.path.lexists(path):
        fd = os.open(path, os.O_WRONLY | os.O_TRUNC)
    else:
        for _ in range(1000):
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            made = os.fstat(fd).st_ctime_ns // 1000000
            if made > _last_made[0]:
                _last_made[0] = made
                break
            os.close(fd)
            os.unlink(path)
            time.sleep(0.002)
        else:
            sys.exit("the file clock did not move in 2 s")
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    _stamp[0] += 60
    os.utime(path, (_stamp[0], _stamp[0]))
    return path


def isolated_env(work):
    """The environment of a run that touches nothing of the machine's own: the
    journal, the action logs, the trash and the home folder in work."""
    env = dict(os.environ, LC_ALL="C.UTF-8", XDG_STATE_HOME=os.path.join(work, "state"),
               XDG_DATA_HOME=os.path.join(work, "data"), HOME=os.path.join(work, "home"))
    os.makedirs(env["HOME"], exist_ok=True)
    return env


def other_uid_cannot_run(uid=65534):
    """Why a program run as another numeric uid cannot start here, or None: in
    a root whose "/" only its owner may search (a debootstrap root unpacked
    from a private temporary folder is 0700), no other uid can even load libc,
    so cases that act as one are skipped, saying so."""
    import subprocess
    p = subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups",
                        "--", "/bin/true"], capture_output=True, timeout=30)
    if p.returncode == 0:
        return None
    return "uid %d cannot run programs here (/ is mode %o)" % (uid, os.stat("/").st_mode & 0o7777)


def finish(name, work, failures, skipped=()):
    """Removes work, says what was skipped and failed; exits 1 on a failure."""
    shutil.rmtree(work, ignore_errors=True)
    for s in skipped:
        print("skipped: " + s)
    if failures:
        print("\n".join("FAIL: " + f for f in failures), file=sys.stderr)
        sys.exit(1)
    print(name + ": ok")
