#!/usr/bin/env python3
"""Review, then apply: --plan writes the decision (the action, each group's kept
file and copies with size, device, inode, time and hash) and does nothing;
--apply does exactly that through the proof. Edited plans (a group or a copy
dropped, another kept file) are followed; a file changed since the plan stays;
a plan naming a file outside its group, or of another user, or writable by
others, is refused whole. Usage: cli_plan.py BUILD_DIR"""
import json
import os
import shutil
import stat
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
T = os.path.join(work, "tree")
PLAN = os.path.join(work, "plan.json")


def fail(what, detail):
    failures.append("%s: %s" % (what, detail))


def run(args, umask=None):
    pre = (lambda: os.umask(umask)) if umask is not None else None
    p = subprocess.run([cli] + args, cwd=work, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60, preexec_fn=pre)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def tree():
    """Two groups: x.txt in a, b, c (a's kept, the oldest), y.bin in a, b."""
    shutil.rmtree(T, ignore_errors=True)
    for d in ("a", "b", "c"):
        make(T, d + "/x.txt", b"the same text")
    for d in ("a", "b"):
        make(T, d + "/y.bin", b"Y" * 5000)


def files():
    return sorted(os.path.relpath(os.path.join(d, f), T) for d, _, fs in os.walk(T) for f in fs)


def make_plan(*extra):
    if os.path.exists(PLAN):
        os.unlink(PLAN)
    code, out, err = run(["-q", "--plan", PLAN] + list(extra) + [T], umask=0)
    if code != 0 or not os.path.exists(PLAN):
        fail("--plan", "exit %d, %s" % (code, err))
        return None
    with open(PLAN) as f:
        return json.load(f)


def save(plan):
    with open(PLAN, "w") as f:
        json.dump(plan, f)
    os.chmod(PLAN, 0o600)


def apply(*extra):
    return run(["--apply", PLAN, "--yes"] + list(extra))


# ---- the plan: nothing done, every file described, for its owner alone ----
tree()
before = files()
plan = make_plan("--action", "hardlink")
if plan:
    if files() != before:
        fail("--plan", "files changed: %r" % files())
    mode = stat.S_IMODE(os.stat(PLAN).st_mode)
    if mode & 0o077:
        fail("--plan", "the plan is mode %o under umask 0" % mode)
    if plan["action"] != "hardlink" or len(plan["groups"]) != 2:
        fail("--plan", "plan %r" % plan)
    for g in plan["groups"]:
        for f in g["files"]:
            st = os.stat(f["path"])
            if (f["size"], f["device"], f["inode"]) != (st.st_size, st.st_dev, st.st_ino) or \
                    not f["hash"].startswith("xxh128:") or not f["mtime"].endswith("Z"):
                fail("--plan", "file %r, stat %r" % (f, st))
        if sum(f["keep"] for f in g["files"]) != 1:
            fail("--plan", "kept files in %r" % g)

# ---- applied as it is: its dry run, then the action; the log undoes it ----
    code, out, err = apply("--dry-run")
    if code != 0 or out.count("hardlink\t") != 3 or "3 copies to hardlink" not in err:
        fail("--apply --dry-run", "exit %d, %r, %r" % (code, out, err))
    code, out, err = apply()
    links = os.stat(os.path.join(T, "a/x.txt")).st_nlink
    if code != 0 or "3 replaced with hard links, 0 stayed" not in err or links != 3:
        fail("--apply", "exit %d, links %d, %r" % (code, links, err))
    log = [l.split(" ", 2)[2].split(" (")[0] for l in err.splitlines() if l.startswith("action log: ")]
    code, out, err = run(["--undo", log[0], "--yes"] if log else ["--undo", "none"])
    if code != 0 or os.stat(os.path.join(T, "a/x.txt")).st_nlink != 1:
        fail("--undo of an --apply", "exit %d, %r" % (code, err))

# ---- an edited plan: a group dropped, a copy dropped, another kept file ----
tree()
plan = make_plan()
if plan:
    x = next(g for g in plan["groups"] if g["files"][0]["path"].endswith("x.txt"))
    plan["groups"] = [x]
    x["files"] = [f for f in x["files"] if not f["path"].endswith("c/x.txt")]
    for f in x["files"]:
        f["keep"] = f["path"].endswith("b/x.txt")  # b's kept, a's the copy
    save(plan)
    code, out, err = apply()
    if code != 0 or files() != ["a/y.bin", "b/x.txt", "b/y.bin", "c/x.txt"]:
        fail("an edited plan", "exit %d, files %r, %r" % (code, files(), err))

# ---- a file changed after the plan stays; so do the copies of a changed kept file ----
tree()
plan = make_plan()
if plan:
    with open(os.path.join(T, "b/x.txt"), "r+b") as f:
        f.write(b"THE")  # same size, other bytes and time
    with open(os.path.join(T, "a/y.bin"), "ab") as f:
        f.write(b"!")  # the kept file of y.bin
    why = "\tit or its kept file changed since the plan (another file, size, time or bytes)"
    code, out, err = apply("--dry-run")
    if code != 0 or "1 copy to delete" not in err or err.count(why) != 2:
        fail("the dry run of a plan whose files changed", "exit %d, %r" % (code, err))
    code, out, err = apply()
    stayed = sorted(l.split("\t")[1] for l in err.splitlines() if l.endswith(why))
    want = sorted(os.path.join(T, r) for r in ("b/x.txt", "b/y.bin"))
    if code != 4 or stayed != want or files() != ["a/x.txt", "a/y.bin", "b/x.txt", "b/y.bin"]:
        fail("files changed after the plan", "exit %d, stayed %r, files %r, %r"
             % (code, stayed, files(), err))
    # A file put in place of a copy under its name (another inode) stays too.
    tree()
    plan = make_plan()
    os.unlink(os.path.join(T, "c/x.txt"))
    make(T, "c/x.txt", b"the same text")
    code, out, err = apply()
    if code != 4 or not os.path.exists(os.path.join(T, "c/x.txt")) or err.count(why) != 1:
        fail("a file swapped after the plan", "exit %d, %r" % (code, err))

# ---- plans refused whole ----
tree()
plan = make_plan()


def refused(what, edit=None, mode=0o600, owner=None, want=None):
    if not plan:
        return
    p = json.loads(json.dumps(plan))
    if edit:
        edit(p)
    save(p)
    os.chmod(PLAN, mode)
    if owner is not None:
        os.chown(PLAN, owner, owner)
    code, out, err = apply()
    expect = "dupsweeper-cli: cannot apply %s: %s\n" % (PLAN, want)
    if code != 4 or err != expect or files() != before_refusal:
        fail("a plan " + what, "exit %d, %r, not %r" % (code, err, expect))


before_refusal = files()
xs = lambda p: next(g for g in p["groups"] if g["files"][0]["path"].endswith("x.txt"))
ys = lambda p: next(g for g in p["groups"] if g["files"][0]["path"].endswith("y.bin"))
refused("naming a file outside its group",
        lambda p: xs(p)["files"].append(dict(ys(p)["files"][1], keep=False)),
        want="group %d names %s, which is not of its group (another size or hash)" % (
            plan["groups"].index(xs(plan)) + 1 if plan else 0, ys(plan)["files"][1]["path"]
            if plan else ""))
refused("naming a file twice",
        lambda p: xs(p)["files"].append(dict(xs(p)["files"][1])),
        want="it names %s twice" % (xs(plan)["files"][1]["path"] if plan else ""))
refused("with two kept files", lambda p: [f.update(keep=True) for f in xs(p)["files"]],
        want="group %d has 3 kept files, not one" % (plan["groups"].index(xs(plan)) + 1
                                                     if plan else 0))
refused("that is no plan", lambda p: p.update(plan="other"),
        want="it is not a plan of dupsweeper-cli --plan (version 1)")
refused("writable by its group", mode=0o620, want="its group or others may write it")
if os.geteuid() == 0:
    refused("of another user", owner=65534, want="it belongs to another user")
    # And as that user, root's plan is not taken either.
    cannot = other_uid_cannot_run()
    if cannot:
        skipped.append("root's plan applied by another user: " + cannot)
    os.chmod(work, 0o755)
    os.chown(PLAN, 0, 0)
    os.chmod(PLAN, 0o644)
    p = None if cannot else subprocess.run(
        ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", cli, "--apply", PLAN,
         "--yes"], cwd="/", env=env, capture_output=True, timeout=60)
    if p and (p.returncode != 4 or b"it belongs to another user" not in p.stderr):
        fail("root's plan applied by another user", "exit %d, %r" % (p.returncode, p.stderr))
else:
    skipped.append("a plan of another user: needs root to give it to another uid")

# ---- usage ----
for args, why in [
        (["--apply", PLAN, T], "--apply FILE goes alone (with --yes, --dry-run, -q or -v at most)"),
        (["--apply", PLAN, "--action", "trash"],
         "--apply FILE goes alone (with --yes, --dry-run, -q or -v at most)"),
        (["--plan", PLAN, "--dry-run", T],
         "--plan writes what an action would do; it does not go with --dry-run, --yes, -H or "
         "--scan-only"),
        (["--apply", PLAN], "--apply asks on the terminal; without one it needs --yes")]:
    code, out, err = run(args)
    if code != 1 or err != "dupsweeper-cli: %s\ntry 'dupsweeper-cli --help'\n" % why:
        fail("dupsweeper-cli " + " ".join(args), "exit %d, %r" % (code, err))

finish("cli_plan", work, failures, skipped)
