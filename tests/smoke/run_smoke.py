#!/usr/bin/env python3
"""Smoke run of the console as the run script starts it.

A private home holds a show file and the stored choices of an earlier run (devices, the show as the
previous one, the automatic launch after 5 s). First JACK's table of servers is filled (eight dummy
servers of their own names, in this run's own /dev/shm, see run-smoke): scripts/run --no-build must
stop, before any console starts, with the message that its JACK server did not start, the server's
"Too many servers already active" and the usual causes, a non-zero status, no server left and no
temporary folder left. Then, with room for one server, scripts/run starts a private dummy JACK
server (the server name is this run's own) and the console offscreen. A station then connects to
the console's own slot and must receive the show's strips; a TERM to the run script must end the
console as Quit does ("Kelmora quit" in its log, its exit status 0) and the script's JACK server,
whose log shows no client that went away without closing.
"""

import argparse
import os
import plistlib
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import private_jack  # noqa: E402

STRIPS = ["Smoke Lead", "Smoke Second", "Smoke Third"]
TABLE = 8  # JACK's table of servers
BOUND = 120.0  # seconds: the longest an awaited state may take on a loaded machine (a hang guard)


def write_home(home):
    shows = os.path.join(home, "Shows")
    os.makedirs(shows)
    show = os.path.join(shows, "smoke.klf2")
    chan_list = [{"name": name, "audioInput": i, "csID": 1000 + i, "panel": "A"} for i, name in enumerate(STRIPS)]
    with open(show, "wb") as f:
        plistlib.dump({"chanList": chan_list, "outputChannel": 0}, f, fmt=plistlib.FMT_XML)
    config = os.path.join(home, ".config", "kelmora")
    os.makedirs(config)
    defaults = {
        "autoLaunch": 1,
        "autoLaunchTime": 5,
        "InputDeviceUID": "system",
        "OutputDeviceUID": "system",
        "PreviousShowFile": show,
    }
    with open(os.path.join(config, "defaults.plist"), "wb") as f:
        plistlib.dump(defaults, f, fmt=plistlib.FMT_XML)


def station(root, timeout):
    """The strip names the console's own slot sends, or None while the console is not serving."""
    result = subprocess.run(
        [sys.executable, os.path.join(root, "tools", "plist_station", "plist_station.py"), "--slot", "4",
         "--timeout", str(timeout)], capture_output=True, text=True, timeout=timeout + 5)
    if result.returncode != 0:
        return None
    return result.stdout


def fill_table(work, env):
    """Starts TABLE dummy servers of their own names; each runs (a client reaches it) on return."""
    fillers = []
    try:
        for i in range(TABLE):
            name = "kelmora-smoke-fill-%d-%d" % (os.getpid(), i)
            fillers.append(private_jack.start(["--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "128",
                                               "-C", "2", "-P", "2"], dict(env, JACK_DEFAULT_SERVER=name),
                                              os.path.join(work, name + ".log"), BOUND))
    except RuntimeError:
        for f in fillers:
            private_jack.stop(f)
        raise
    return fillers


def script_server(text):
    """The process id of the JACK server scripts/run says it started."""
    for line in text.splitlines():
        if "started a dummy server" in line and " as process " in line:
            return int(line.split(" as process ")[1].split()[0].rstrip(","))
    return None


def table_full(root, work, env):
    """scripts/run with JACK's table full: its problems (empty when it behaved)."""
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    # Without a runtime folder the script keeps the server's log in a temporary folder of its own.
    full_env = {k: v for k, v in env.items() if k != "XDG_RUNTIME_DIR"}
    full_env["TMPDIR"] = tmp
    run = subprocess.run([os.path.join(root, "scripts", "run"), "--no-build"], cwd=root, env=full_env,
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=BOUND,
                         start_new_session=True)
    said = run.stdout + run.stderr
    print("run-smoke: with JACK's table full, scripts/run ended with status %d and said:" % run.returncode)
    print("\n".join("  | " + line for line in said.splitlines()))
    problems = []
    if run.returncode == 0:
        problems.append("it ended with status 0")
    for text in (private_jack.NOT_STARTED, "Too many servers already active", "the usual causes",
                 "JACK's table of servers is full", "the console was not started"):
        if text not in said:
            problems.append('it did not say "%s"' % text)
    if "run: starting the console" in said:
        problems.append("it started the console")
    if os.path.exists(os.path.join(env["HOME"], "KLLogFile.txt")):
        problems.append("a console ran (its log exists)")
    server = script_server(said)
    if server is None:
        problems.append("it did not say which server it started")
    elif private_jack.pid_running(server):
        problems.append("its JACK server (process %d) still runs" % server)
        private_jack.stop_pid(server)
    if os.listdir(tmp):
        problems.append("it left %s in the temporary folder" % os.listdir(tmp))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--wait", type=float, default=180.0, help="seconds to wait for the start of operation")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kelmora-smoke-")
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    write_home(home)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "JACK_DEFAULT_SERVER": "kelmora-smoke-%d" % os.getpid(),
        "QT_QPA_PLATFORM": "offscreen",
    })
    try:
        fillers = fill_table(work, env)
    except RuntimeError as e:
        print("run-smoke: a server to fill JACK's table: %s" % e, file=sys.stderr)
        return 1
    try:
        problems = table_full(args.root, work, env)
        if problems:
            print("run-smoke: scripts/run with JACK's table full: " + "; ".join(problems), file=sys.stderr)
            return 1
        print("run-smoke: with JACK's table full, scripts/run stopped before the console and left nothing running")
        # Room for one server: the run script's own.
        private_jack.stop(fillers.pop())
        return with_room(args, work, env, home)
    finally:
        for f in fillers:
            private_jack.stop(f)


def with_room(args, work, env, home):
    runtime = env["XDG_RUNTIME_DIR"]
    log_path = os.path.join(work, "run.log")
    log = open(log_path, "wb")
    run = subprocess.Popen([os.path.join(args.root, "scripts", "run"), "--no-build"], cwd=args.root, env=env,
                           stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)

    def fail(text):
        print("run-smoke: " + text, file=sys.stderr)
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
        log.flush()
        with open(log_path, "rb") as f:
            said = f.read().decode(errors="replace")
        # The script's server runs in a session of its own: stopped here when the script could not.
        server = script_server(said)
        if server is not None:
            private_jack.stop_pid(server)
        if private_jack.NOT_STARTED in said:
            print("run-smoke: " + said[said.index(private_jack.NOT_STARTED):].strip(), file=sys.stderr)
        print("\n".join("  | " + line for line in said.splitlines()[-60:]), file=sys.stderr)
        return 1

    served = None
    deadline = time.monotonic() + args.wait
    while time.monotonic() < deadline and run.poll() is None:
        served = station(args.root, 10.0)
        if served is not None and all(name in served for name in STRIPS):
            break
        time.sleep(0.5)
    if run.poll() is not None:
        return fail("the run script ended on its own (status %d)" % run.returncode)
    if served is None:
        return fail("no station was served within %.0f s" % args.wait)
    missing = [name for name in STRIPS if name not in served]
    if missing:
        return fail("the station did not receive the show's strips %s" % missing)
    print("run-smoke: the automatically launched show is served to a station")

    run.send_signal(signal.SIGTERM)
    try:
        status = run.wait(timeout=60)
    except subprocess.TimeoutExpired:
        return fail("the console did not end within 60 s of a TERM")
    if status != 0:
        return fail("the run script ended with status %d after a TERM" % status)
    with open(os.path.join(home, "KLLogFile.txt"), encoding="utf-8", errors="replace") as f:
        text = f.read()
    for line in ("Kelmora launched", "Kelmora quit"):
        if line not in text:
            return fail('the log has no "%s"' % line)
    if private_jack.answers(env):
        return fail("the run script's JACK server still runs")
    with open(log_path, encoding="utf-8", errors="replace") as f:
        server = script_server(f.read())
    if server is None or private_jack.pid_running(server):
        return fail("the run script's JACK server process is not known to be gone (process %s)" % server)
    with open(os.path.join(runtime, "kelmora-jackd.log"), encoding="utf-8", errors="replace") as f:
        fails = f.read().count(private_jack.CLIENT_NOTIFY_FAILS)
    if fails:
        return fail('the server\'s log has %d "%s" lines: the console ended without closing its JACK client'
                    % (fails, private_jack.CLIENT_NOTIFY_FAILS))
    print("run-smoke: the console quit cleanly, leaving its JACK server cleanly, and the server is gone")
    subprocess.run(["rm", "-rf", work])
    return 0


if __name__ == "__main__":
    sys.exit(main())
