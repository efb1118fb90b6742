#!/usr/bin/env python3
"""Quit paths of the real console: whatever is open, Quit and the ending signals end the process.

Each case starts the console binary (the build scripts/run makes) in a network namespace of its own,
with a private home, a private /dev/shm (a mount namespace), a private dummy JACK server and the quit
driver (quit_driver.cpp, loaded with LD_PRELOAD) as the operator's hand. It opens a window or alert, then ends the run one way (Quit
answered "Quit", TERM, INT, HUP, INT twice 50 ms apart, TERM early in start-up, TERM while a large
store is read or written). The case passes when the process ends with status 0, no console is left,
the run marker is gone, "Kelmora quit" is in the log at most once for the run, the next start in
the same home is an ordinary one (no crash question, the automatic launch as stored, the link port
and the JACK client name free), and the JACK server's log, once the server is stopped after both
runs, has no "ClientNotify fails": every ending closed the console's JACK client. The run-script
cases press Ctrl+C on scripts/run: the script ends, its server (in a session of its own) is gone,
and its log or its temporary folder is as it should be. Nothing here decides by the machine's speed: every wait is for a state,
bounded generously; the time to exit is measured and reported, never judged.

  quit_paths.py --binary B --driver L [--quick] [--jobs N] [--only REGEX]
"""

import argparse
import concurrent.futures
import json
import os
import plistlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import private_jack  # noqa: E402

STRIPS = ["Quit Lead", "Quit Second", "Quit Third"]
BOUND = 60.0  # seconds: the longest any awaited state may take on a loaded machine

# What is open when the run is asked to end: how it is opened and how it shows in the driver's
# state ("window <class>").
WINDOWS = {
    "main": {"open": [], "shows": "MainWindow"},
    "strip-list": {"open": ["action Channel Strips"], "shows": "ChannelStripViewController"},
    "one-strip": {"open": ["action Edit Mode", "tile 0"], "shows": "OneStripEditorWindow"},
    "mic-check": {"open": ["action Mic Check List"], "shows": "MicCheckWindow"},
    "preferences": {"open": ["action Preferences"], "shows": "SettingsTabViewController"},
    "snapshot-editor": {"open": ["action Snapshot Editor"], "shows": "SnapshotEditor"},
    "snapshot-selector": {"open": ["action Snapshot Selector"], "shows": "SnapshotSelector"},
    "player-window": {"open": ["action Player Tool", "tile 0"], "shows": "PlayerWindowView"},
    "cast-list": {"open": ["action Players"], "shows": "PlayerListViewController"},
    "chat-window": {"open": ["action Chat Window"], "shows": "chatWindow"},
    "quit-question": {"open": ["action Quit Kelmora"], "shows": "QMessageBox"},
    # Open from the start: the start-up dialog (no automatic launch), its advanced sheet, the alert
    # about a settings file that could not be read, the crash-report question.
    "startup-dialog": {"home": "manual", "open": [], "shows": "DeviceDialog"},
    "advanced-sheet": {"home": "manual", "open": ["click Advanced"], "shows": "AdvancedSettingsSheet"},
    "unreadable-alert": {"home": "unreadable", "open": [], "shows": "QMessageBox"},
    "crash-question": {"home": "crashed", "open": [], "shows": "CrashReportDialog"},
}
ENDINGS = ["quit", "term", "int", "hup", "int-int"]
# Windows whose menu cannot be reached (a modal box at start): Quit is the start-up dialog's own.
NO_MENU = {"unreadable-alert", "crash-question", "quit-question"}
# Cases with no window: TERM at a moment of start-up, and while a large store is read or written.
# "first-handler": as soon as the program's own code runs (its TERM handler shows in /proc), "0.5s"
# after the process was started (the dynamic loader may still run then on a loaded machine),
# "in-construction": while the console is being built (its run marker is there, its window not).
TIMED = ["term-first-handler", "int-int-first-handler", "term-0.5s", "int-int-0.5s", "large-store-term-in-construction",
         "large-store-term-0.8s", "large-store-term-3s", "large-store-quit-then-term"]
QUICK = [("run-script+strip-list", "ctrl-c"), ("run-script+strip-list", "ctrl-c-no-runtime-dir"), ("strip-list", "quit"), ("strip-list", "int-int"),
         ("unreadable-alert", "term"), ("startup-dialog", "int"), ("one-strip", "term"), ("-", "int-int-first-handler"),
         ("-", "large-store-term-in-construction")]


class Failed(Exception):
    pass


def private_env(home, runtime):
    """This process's environment without a display, with its own home and runtime folder."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
    })
    return env


def default_signals():
    """The ending signals as a terminal leaves them: not ignored (a shell's background job would
    start with SIGINT ignored)."""
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


class Console:
    """One console process in this namespace, with its home and the driver's folder."""

    def __init__(self, args, home, env, drive, name):
        self.drive = drive
        self.home = home
        os.makedirs(drive, exist_ok=True)
        for f in ("state", "cmd"):
            if os.path.exists(os.path.join(drive, f)):
                os.remove(os.path.join(drive, f))
        self.out = open(os.path.join(os.path.dirname(drive), name + ".out"), "wb")
        self.proc = subprocess.Popen([args.binary], env=env, stdout=self.out, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=default_signals)
        self.started = time.monotonic()

    def windows(self):
        try:
            with open(os.path.join(self.drive, "state"), encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return [], []
        # A window is known by its class and by its object name.
        shown = [w for line in lines if line.startswith("window ") for w in line.split("\t")[0].split()[1:3]]
        buttons = [line.split("\t", 1)[1].split("|") for line in lines if line.startswith("buttons\t")]
        return shown, (buttons[0] if buttons else [])

    def wait_for(self, what, test):
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise Failed("the console ended (status %s) while waiting for %s" % (self.proc.returncode, what))
            shown, buttons = self.windows()
            if test(shown, buttons):
                return
            time.sleep(0.05)
        raise Failed("never saw %s (windows %s)" % (what, self.windows()[0]))

    def wait_until(self, what, test):
        deadline = time.monotonic() + BOUND
        while not test():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise Failed("never saw %s" % what)
            time.sleep(0.002)

    def catches(self, sig):
        """Whether the process has a handler for `sig` (SigCgt in /proc)."""
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    if line.startswith("SigCgt:"):
                        return bool(int(line.split()[1], 16) & (1 << (sig - 1)))
        except FileNotFoundError:
            pass
        return False

    def command(self, line):
        path = os.path.join(self.drive, "cmd")
        deadline = time.monotonic() + BOUND
        while os.path.exists(path) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(path + ".tmp", "w") as f:
            f.write(line + "\n")
        os.rename(path + ".tmp", path)

    def launched(self):
        """Waits for the start of operation: the start-up dialog came and went by itself."""
        self.wait_for("the start-up dialog", lambda shown, _: "DeviceDialog" in shown)
        self.wait_for("the automatic launch", lambda shown, _: "DeviceDialog" not in shown and "MainWindow" in shown)

    def signal(self, sig):
        os.kill(self.proc.pid, sig)

    def ended(self):
        """Waits (bounded) for the process to end: its status and the seconds it took."""
        t0 = time.monotonic()
        try:
            status = self.proc.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            raise Failed("still running %.0f s after the request (killed)" % BOUND)
        finally:
            self.out.close()
        return status, time.monotonic() - t0


def write_home(home, kind, large=False):
    shows = os.path.join(home, "Shows")
    os.makedirs(shows, exist_ok=True)
    show = os.path.join(shows, "quit.klf2")
    chan_list = [{"name": name, "audioInput": i, "csID": 2000 + i, "panel": "A"} for i, name in enumerate(STRIPS)]
    with open(show, "wb") as f:
        plistlib.dump({"chanList": chan_list, "outputChannel": 0}, f, fmt=plistlib.FMT_XML)
    config = os.path.join(home, ".config", "kelmora")
    os.makedirs(config, exist_ok=True)
    defaults = {
        "autoLaunch": 0 if kind == "manual" else 1,
        "autoLaunchTime": 5,
        "InputDeviceUID": "system",
        "OutputDeviceUID": "system",
        "PreviousShowFile": show,
    }
    if large:
        # A store of about 30 MB (a cast with its pictures is that large): read and written off the
        # main loop, for seconds on a loaded machine.
        defaults["quitPathsBallast"] = [os.urandom(1 << 20) for _ in range(22)]
    path = os.path.join(config, "defaults.plist")
    if kind == "unreadable":
        with open(path, "wb") as f:
            f.write(b"<?xml version='1.0'?><plist><dict><key>broken")
        return
    with open(path, "wb") as f:
        plistlib.dump(defaults, f, fmt=plistlib.FMT_XML)
    if kind == "crashed":
        state = os.path.join(home, ".local", "state", "kelmora")
        os.makedirs(state, exist_ok=True)
        with open(os.path.join(state, "running"), "w") as f:
            f.write("1")
        with open(os.path.join(state, "crash-report.txt"), "w") as f:
            f.write("Kelmora ended on signal 11\n")


def log_text(home):
    try:
        with open(os.path.join(home, "KLLogFile.txt"), encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def run_case(args, window, ending, work):
    """One case in this process's own network namespace. Returns a result row."""
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    spec = WINDOWS.get(window, {})
    large = ending.startswith("large-store")
    write_home(home, spec.get("home", "auto"), large=large)
    server = "kq-%d-%d" % (os.getpid(), int(time.monotonic() * 1000) % 100000)
    env = private_env(home, runtime)
    env.update({
        "JACK_DEFAULT_SERVER": server,
        "JACK_NO_START_SERVER": "1",
        "LD_PRELOAD": args.driver,
        "KELMORA_DRIVE_DIR": os.path.join(work, "drive"),
    })
    if args.display:
        env["DISPLAY"] = args.display
        env["QT_QPA_PLATFORM"] = "xcb"
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    jack_env = {k: v for k, v in env.items() if k not in ("LD_PRELOAD",)}
    jack_log = os.path.join(work, "jackd.log")
    jack = None
    marker = os.path.join(home, ".local", "state", "kelmora", "running")
    row = {"window": window, "ending": ending}
    started = []
    try:
        try:
            jack = private_jack.start(["--no-realtime", "-d", "dummy", "-r", "48000", "-p", "128", "-C", "8", "-P", "2"],
                                      jack_env, jack_log, BOUND)
        except RuntimeError as e:
            raise Failed(str(e))
        console = Console(args, home, env, os.path.join(work, "drive"), "first")
        started.append(console)
        if ending in TIMED and ending != "large-store-quit-then-term":
            if ending.endswith("first-handler"):
                console.wait_until("its TERM handler", lambda: console.catches(signal.SIGTERM))
            elif ending.endswith("in-construction"):
                console.wait_until("the run marker", lambda: os.path.exists(marker))
            else:
                delay = {"term-0.5s": 0.5, "int-int-0.5s": 0.5, "large-store-term-0.8s": 0.8, "large-store-term-3s": 3.0}
                time.sleep(max(0.0, console.started + delay[ending] - time.monotonic()))
            asked = time.monotonic()
            if ending.startswith("int-int"):
                console.signal(signal.SIGINT)
                time.sleep(0.05)
                console.signal(signal.SIGINT)
            else:
                console.signal(signal.SIGTERM)
        else:
            if ending == "large-store-quit-then-term" or spec.get("home", "auto") == "auto":
                console.launched()
            shows = spec.get("shows", "MainWindow")
            if spec.get("home") in ("manual", "unreadable", "crashed"):
                console.wait_for(spec.get("home") + " window", lambda shown, _: bool(shown))
            for line in spec.get("open", []):
                console.command(line)
                time.sleep(0.05)
            console.wait_for(shows, lambda shown, _: shows in shown)
            if ending in ("quit", "large-store-quit-then-term"):
                if window == "startup-dialog" or window == "advanced-sheet":
                    if window == "advanced-sheet":
                        console.command("click Close")
                        console.wait_for("the sheet closed", lambda shown, _: "AdvancedSettingsSheet" not in shown)
                    asked = time.monotonic()
                    console.command("click Quit")
                else:
                    console.command("action Quit Kelmora")
                    console.wait_for("the quit question", lambda _, buttons: "Quit" in buttons and "Cancel" in buttons)
                    asked = time.monotonic()
                    console.command("click Quit")
                if ending == "large-store-quit-then-term":
                    # The store of the ending is being written: a TERM then is ignored.
                    time.sleep(0.3)
                    console.signal(signal.SIGTERM)
            else:
                sig = {"term": signal.SIGTERM, "int": signal.SIGINT, "hup": signal.SIGHUP, "int-int": signal.SIGINT}[ending]
                asked = time.monotonic()
                console.signal(sig)
                if ending == "int-int":
                    time.sleep(0.05)
                    console.signal(signal.SIGINT)
        status, _ = console.ended()
        row["status"] = status
        row["seconds"] = time.monotonic() - asked
        row["marker"] = os.path.exists(marker)
        text = log_text(home)
        row["quit_lines"] = text.count("Kelmora quit")
        left = subprocess.run(["pgrep", "-s", str(console.proc.pid)], capture_output=True, text=True).stdout.split()
        row["left"] = len(left)
        problems = []
        if status != 0:
            problems.append("status %d" % status)
        if row["marker"]:
            problems.append("run marker left")
        if row["quit_lines"] > 1:
            problems.append('"Kelmora quit" %d times' % row["quit_lines"])
        if row["left"]:
            problems.append("processes left")
        # The next start in the same home and namespace: an ordinary one.
        log_before = len(text)
        # The unreadable store was moved aside and the ending stored what the run had, with no
        # automatic launch; after a manual start none was stored either. Those show the start-up
        # dialog; every other home launches by itself as stored.
        expect_auto = spec.get("home", "auto") in ("auto", "crashed")
        if not problems:
            nxt = Console(args, home, env, os.path.join(work, "drive"), "next")
            started.append(nxt)
            try:
                if expect_auto:
                    nxt.launched()
                else:
                    nxt.wait_for("the start-up dialog", lambda shown, _: "DeviceDialog" in shown)
                shown, _ = nxt.windows()
                if "CrashReportDialog" in shown:
                    problems.append("next start asks about a crash")
                nxt.signal(signal.SIGTERM)
                s2, _ = nxt.ended()
                if s2 != 0:
                    problems.append("next start ended with %d" % s2)
            except Failed as e:
                problems.append("next start: %s" % e)
                if nxt.proc.poll() is None:
                    os.killpg(nxt.proc.pid, signal.SIGKILL)
            later = log_text(home)[log_before:]
            if "did not end cleanly" in later:
                problems.append("next start treated as after a crash")
            if "Address already in use" in later or "could not" in later.lower() and "link" in later.lower():
                problems.append("next start could not take the link port")
        # Every console left the server before it ended: the server, stopped now that they are gone
        # (its log complete), never found a client behind a dead process.
        private_jack.stop(jack)
        row["notify_fails"] = notify_fails(jack_log)
        if row["notify_fails"]:
            problems.append('the server\'s log has %d "%s" lines: a console ended without closing its JACK client'
                            % (row["notify_fails"], private_jack.CLIENT_NOTIFY_FAILS))
        row["next"] = "ordinary" if not problems else "-"
        row["problems"] = problems
    except Failed as e:
        row.update({"status": None, "seconds": None, "problems": [str(e)], "next": "-"})
    finally:
        for c in started:
            if c.proc.poll() is None:
                os.killpg(c.proc.pid, signal.SIGKILL)
                c.proc.wait()
        if jack:
            private_jack.stop(jack)
    return row


def notify_fails(log_path):
    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            return f.read().count(private_jack.CLIENT_NOTIFY_FAILS)
    except FileNotFoundError:
        return 0


def script_server(out_path):
    """The process id of the JACK server scripts/run started, as its output names it (None before)."""
    try:
        with open(out_path, encoding="utf-8", errors="replace") as f:
            found = re.search(r"started a dummy server .* as process (\d+)", f.read())
    except FileNotFoundError:
        return None
    return int(found.group(1)) if found else None


def run_script_case(args, ending, work):
    """scripts/run on a fresh state, the strip list editor open, Ctrl+C: INT to the script's process
    group (the script and the console get it; the script's JACK server runs in a session of its own
    and is stopped by the script). "ctrl-c": the server's log (in the runtime folder) has no client
    that went away unclosed; "ctrl-c-no-runtime-dir": without XDG_RUNTIME_DIR the script keeps the
    log in a temporary folder of its own and removes it."""
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "run")
    tmp = os.path.join(work, "tmp")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    os.makedirs(tmp)
    env = private_env(home, runtime)
    env.update({
        "JACK_DEFAULT_SERVER": "kq-run-%d" % os.getpid(),
        "LD_PRELOAD": args.driver,
        "KELMORA_DRIVE_DIR": os.path.join(work, "drive"),
        "TMPDIR": tmp,
    })
    if ending == "ctrl-c-no-runtime-dir":
        del env["XDG_RUNTIME_DIR"]
    if args.display:
        env["DISPLAY"] = args.display
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    row = {"window": "run-script+strip-list", "ending": ending}
    drive = os.path.join(work, "drive")
    out_path = os.path.join(work, "run.out")
    out = open(out_path, "wb")
    run = subprocess.Popen([os.path.join(args.root, "scripts", "run"), "--no-build"], cwd=args.root, env=env,
                           stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)

    class Script(Console):
        def __init__(self):
            self.drive, self.home, self.proc, self.out = drive, home, run, out

    console = Script()
    problems = []
    try:
        try:
            console.wait_for("the start-up dialog", lambda shown, _: "DeviceDialog" in shown)
        except Failed as e:
            with open(out_path, encoding="utf-8", errors="replace") as f:
                said = f.read()
            if private_jack.NOT_STARTED in said:
                raise Failed("scripts/run: " + said[said.index(private_jack.NOT_STARTED):].strip())
            raise e
        server = script_server(out_path)
        if server is None:
            raise Failed("scripts/run did not say which JACK server it started")
        console.command("click Confirm")
        console.wait_for("the start of operation", lambda shown, _: "DeviceDialog" not in shown and "MainWindow" in shown)
        console.command("action Channel Strips")
        console.wait_for("the strip list editor", lambda shown, _: "ChannelStripViewController" in shown)
        asked = time.monotonic()
        os.killpg(run.pid, signal.SIGINT)
        status, _ = console.ended()
        # The prompt is back: the script has ended. Measured, never judged.
        row["status"] = status
        row["seconds"] = time.monotonic() - asked
        if status != 0:
            problems.append("the run script ended with %d" % status)
        # Once the script has ended its server is gone, and its log (when kept) is complete.
        if private_jack.pid_running(server):
            problems.append("the script's JACK server (process %d) still runs after the script ended" % server)
        left = subprocess.run(["pgrep", "-s", str(run.pid)], capture_output=True, text=True).stdout.split()
        row["left"] = len(left)
        if left:
            problems.append("processes left: %s" % left)
        if ending == "ctrl-c":
            row["notify_fails"] = notify_fails(os.path.join(runtime, "kelmora-jackd.log"))
            if not os.path.exists(os.path.join(runtime, "kelmora-jackd.log")):
                problems.append("no server log in the runtime folder")
            if row["notify_fails"]:
                problems.append('the server\'s log has %d "%s" lines: the console ended without closing its JACK '
                                'client' % (row["notify_fails"], private_jack.CLIENT_NOTIFY_FAILS))
        else:
            # The folder the script made for the log (Qt makes a runtime folder of its own there too).
            with open(out_path, encoding="utf-8", errors="replace") as f:
                found = re.search(r"log in (\S+)/kelmora-jackd.log", f.read())
            if not found or os.path.dirname(found.group(1)) != tmp:
                problems.append("the script did not keep its log in a temporary folder")
            elif os.path.exists(found.group(1)):
                problems.append("the script left its temporary folder %s" % found.group(1))
        marker = os.path.join(home, ".local", "state", "kelmora", "running")
        row["marker"] = os.path.exists(marker)
        if row["marker"]:
            problems.append("run marker left")
        row["quit_lines"] = log_text(home).count("Kelmora quit")
        if row["quit_lines"] != 1:
            problems.append('"Kelmora quit" %d times' % row["quit_lines"])
    except Failed as e:
        problems.append(str(e))
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
        row.setdefault("status", None)
        row.setdefault("seconds", None)
    finally:
        # A server the script could not stop (it was killed above) is stopped here: JACK's table of
        # servers is small.
        server = script_server(out_path)
        if server is not None:
            private_jack.stop_pid(server)
    row["next"] = "-"
    row["problems"] = problems
    return row


def cases(args):
    chosen = []
    if args.quick:
        chosen = list(QUICK)
    else:
        for window in WINDOWS:
            for ending in ENDINGS:
                if ending == "quit" and window in NO_MENU:
                    continue
                chosen.append((window, ending))
        chosen += [("-", t) for t in TIMED]
        chosen += [("run-script+strip-list", "ctrl-c"), ("run-script+strip-list", "ctrl-c-no-runtime-dir")]
    if args.only:
        chosen = [c for c in chosen if re.search(args.only, "%s %s" % c)]
    return chosen


def one(args, window, ending):
    """Runs one case in fresh network and mount namespaces (a child of this script) and returns its row."""
    work = tempfile.mkdtemp(prefix="kelmora-quit-")
    cmd = ["unshare", "--net", "--mount", sys.executable, os.path.abspath(__file__), "--case", window, ending, "--work", work,
           "--binary", args.binary, "--driver", args.driver, "--root", args.root]
    if args.display:
        cmd += ["--display", args.display]
    result = subprocess.run(cmd, capture_output=True, text=True)
    rows = [line for line in result.stdout.splitlines() if line.startswith("ROW ")]
    if not rows:
        return {"window": window, "ending": ending, "status": None, "seconds": None, "next": "-",
                "problems": ["the case did not report: " + result.stderr.strip()[-300:]]}
    row = json.loads(rows[-1][4:])
    if not row["problems"] and not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    else:
        row["work"] = work
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--root", default=os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")),
                        help="the checkout whose scripts/run the run-script case starts")
    parser.add_argument("--display", default="", help="an X display (with a window manager); offscreen when empty")
    parser.add_argument("--quick", action="store_true", help="the representative subset")
    parser.add_argument("--only", default="")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--case", nargs=2)
    parser.add_argument("--work")
    args = parser.parse_args()
    if args.case:
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        # JACK keeps its registry of servers and its sockets in /dev/shm, and a client's socket there
        # is named by the client alone ("jack_Kelmora_<uid>_0"), whatever its server: two consoles
        # opening their clients at once under two servers take each other's socket, and one of them
        # is refused. Each case has a /dev/shm of its own (unshare's mount namespace is private).
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "kelmora-quit-shm", "/dev/shm"], check=True)
        if args.case[0].startswith("run-script"):
            row = run_script_case(args, args.case[1], args.work)
        else:
            row = run_case(args, args.case[0], args.case[1], args.work)
        print("ROW " + json.dumps(row), flush=True)
        return 0
    chosen = cases(args)
    failed = 0
    print("%-22s %-34s %-7s %-8s %-7s %-6s %-9s %s" % ("open", "ending", "status", "seconds", "marker", "quits",
                                                       "next", "problems"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(one, args, w, e) for w, e in chosen]
        for future in futures:
            r = future.result()
            secs = "%.2f" % r["seconds"] if r.get("seconds") is not None else "-"
            print("%-22s %-34s %-7s %-8s %-7s %-6s %-9s %s" % (
                r["window"], r["ending"], r.get("status"), secs, "left" if r.get("marker") else "gone",
                r.get("quit_lines", "-"), r.get("next", "-"),
                "; ".join(r["problems"]) + ((" [" + r["work"] + "]") if r.get("work") else "")), flush=True)
            if r["problems"]:
                failed += 1
    print("%d of %d cases failed" % (failed, len(chosen)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
