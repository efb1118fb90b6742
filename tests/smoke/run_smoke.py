#!/usr/bin/env python3
"""Smoke run of the console as the run script starts it.

A private home holds a show file and the stored choices of an earlier run (devices, the show as the
previous one, the automatic launch after 5 s). scripts/run --no-build starts a private dummy JACK
server (the server name is this run's own) and the console offscreen. A station then connects to
the console's own slot and must receive the show's strips; a TERM to the run script must end the
console as Quit does ("Kelmora quit" in its log, its exit status 0) and the script's JACK server.
"""

import argparse
import os
import plistlib
import signal
import subprocess
import sys
import tempfile
import time

STRIPS = ["Smoke Lead", "Smoke Second", "Smoke Third"]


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
            tail = f.read().decode(errors="replace").splitlines()[-60:]
        print("\n".join("  | " + line for line in tail), file=sys.stderr)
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
    left = subprocess.run(["jack_lsp"], env=dict(env, JACK_NO_START_SERVER="1"), capture_output=True, timeout=60)
    if left.returncode == 0:
        return fail("the run script's JACK server still runs")
    print("run-smoke: the console quit cleanly and its JACK server is gone")
    subprocess.run(["rm", "-rf", work])
    return 0


if __name__ == "__main__":
    sys.exit(main())
