# Runs a program on a terminal of its own (a pty) and answers its [y/N]
# question: `on_terminal.py ANSWER BEFORE PROGRAM ARGS...`. BEFORE, when not
# empty, is a shell command run while the question waits (the other user's
# step at that moment). Prints what the program wrote, then
# "status N asked 0|1". Every wait has a deadline. The Python tests import
# on_terminal() itself.
import os
import pty
import select
import signal
import subprocess
import sys
import time


def on_terminal(argv, answer="y", meanwhile=None, cwd=None, env=None):
    """Runs argv on a pty; at its [y/N] question calls meanwhile(), when given,
    then answers. Returns (exit status, the bytes it wrote, whether it asked)."""
    pid, fd = pty.fork()
    if pid == 0:
        if cwd:
            os.chdir(cwd)
        os.execve(argv[0], argv, env if env is not None else os.environ)
    out, asked = b"", False
    deadline = time.monotonic() + 30
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            os.kill(pid, signal.SIGKILL)
            out += b"\nthe program did not end on the terminal within 30 s\n"
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
        if not asked and b"[y/N]" in out:
            if meanwhile:
                meanwhile()
            os.write(fd, answer.encode() + b"\n")
            asked = True
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), out, asked


if __name__ == "__main__":
    answer, before, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
    step = (lambda: subprocess.run(["bash", "-c", before], check=True, timeout=20)) if before \
        else None
    status, out, asked = on_terminal(argv, answer, step)
    sys.stdout.write(out.decode("utf-8", "replace"))
    sys.stdout.write("\nstatus %d asked %d\n" % (status, asked))
