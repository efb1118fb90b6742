"""The smoke scripts' private dummy JACK servers: started, known to run, and stopped.

A server that cannot start fails the run with what it said and the usual causes, the same words as
scripts/run uses, instead of a case failing later for a reason that has nothing to do with it.
"""

import os
import subprocess
import time

NOT_STARTED = "the private JACK server did not start"
CAUSES = ("the usual causes: JACK's table of servers is full (\"Too many servers already active\"; it holds 8: "
          "servers left running by other programs or tests, see pgrep -a jackd); another JACK server of the same "
          "name; no permission to create files in /dev/shm")
# The server's line for each port of a client that went away without closing.
CLIENT_NOTIFY_FAILS = "ClientNotify fails"


def log_tail(path, lines=15):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()[-lines:]
    except FileNotFoundError:
        return []


def not_started(why, log_path):
    """The message for a server that did not start: why, its log's last lines, the usual causes."""
    tail = "\n".join("    " + line for line in log_tail(log_path)) or "    (empty)"
    return "%s (%s); the last lines of its log:\n%s\n%s" % (NOT_STARTED, why, tail, CAUSES)


def answers(env, timeout=10):
    """Whether a client reaches the server that `env` names (never starting one)."""
    try:
        return subprocess.run(["jack_lsp"], env=dict(env, JACK_NO_START_SERVER="1"), capture_output=True,
                              timeout=timeout).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def ports(env):
    """The full names of the ports of the server that `env` names (empty when none answers)."""
    try:
        result = subprocess.run(["jack_lsp"], env=dict(env, JACK_NO_START_SERVER="1"), capture_output=True,
                                text=True, timeout=30)
    except subprocess.TimeoutExpired:
        return []
    return result.stdout.splitlines() if result.returncode == 0 else []


def start(args, env, log_path, bound):
    """Starts `jackd args` and waits until it runs: the process alive and a client reaching it. Returns
    the process; raises RuntimeError with not_started()'s message (the server stopped) otherwise."""
    log = open(log_path, "wb")
    proc = subprocess.Popen(["jackd"] + args, env=env, stdout=log, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)
    log.close()
    deadline = time.monotonic() + bound
    while True:
        if proc.poll() is not None:
            raise RuntimeError(not_started("it exited with status %d" % proc.returncode, log_path))
        if answers(env) and proc.poll() is None:
            return proc
        if time.monotonic() > deadline:
            stop(proc)
            raise RuntimeError(not_started("no client reached it within %.0f s" % bound, log_path))
        time.sleep(0.1)


def stop(proc, bound=30):
    """Ends a server (TERM; KILL only when it does not end within `bound` seconds) and waits."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=bound)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def pid_running(pid):
    """Whether a process of this id runs (a zombie does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def stop_pid(pid, bound=30):
    """Ends a server that is not this process's child (TERM, then KILL) and waits until it is gone."""
    if not pid_running(pid):
        return
    try:
        os.kill(pid, 15)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + bound
    while pid_running(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    if pid_running(pid):
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass
