#!/usr/bin/env python3
"""The play command as a user meets it: tools/play.sh, its driver and the tools
it uses, run as commands on fixtures, their output and what they leave
checked. Every case runs and reports, each within a bound of its own: a case
that runs out of time is named with what it was waiting for, its processes
are ended, and the cases after it still run. The test fails when any did.

    play_command.py ROOT BUILD

With PLAY_COMMAND_ONLY=TEXT only the plays whose case names hold TEXT run
(to look into one case by hand).
ROOT is the repository, BUILD its x86_64 build (built with its tests), whose
Wine environment runs (the test command's). The applications come from
velm_play_fixtures (tests/shell/play_fixtures.cpp) and the demo the command
writes itself; velm_play_stand_in stands in for a packed player where the
test looks at what the driver hands any player.
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

ROOT, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
BIN = os.path.join(BUILD, "bin")
PLAY = os.path.join(BUILD, "play")
STATE = os.path.join(BUILD, "wine")
WORK = os.path.join(BUILD, "play-command")
TOOLS = os.path.join(ROOT, "tools")
STAND_IN = os.path.join(BIN, "velm_play_stand_in.exe")
# A case's bound: it only bounds a hang (a play takes seconds; one that boots
# a Wine environment of its own, under a loaded machine, a minute or two).
CASE_SECONDS = 240
ONLY = os.environ.get("PLAY_COMMAND_ONLY", "")
# What ends on its own time (Xvfb, Wine's processes after a signal) is waited
# for; this only bounds a hang.
HANG_SECONDS = 60


def wait_for(done):
    """Waits until done() holds, a minute at most; its last answer."""
    deadline = time.monotonic() + HANG_SECONDS
    while not done() and time.monotonic() < deadline:
        time.sleep(0.1)
    return done()


failures = []


def check(case, condition, what, output=""):
    if not condition:
        failures.append(f"{case}: {what}" + (f"\n---- output:\n{output}\n----" if output else ""))


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["VELM_PLAY_BUILD"] = BUILD
    env.update(extra)
    return env


def processes_with(*marks):
    """The processes whose command line, environment or open files name
    every one of `marks`: what a play or a Wine environment of the test left
    running."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                seen = f.read()
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                seen += b"\0" + f.read()
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    seen += b"\0" + os.readlink(f"/proc/{pid}/fd/{fd}").encode()
                except OSError:
                    pass
        except OSError:
            continue
        if all(mark.encode() in seen for mark in marks):
            found.append(int(pid))
    return found


def end_processes(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def remove_environment(folder):
    """Stops the Wine environment (or a desktop's prefix) in `folder`, one of
    the test's own, and removes it: a prefix takes hundreds of megabytes."""
    if os.path.exists(os.path.join(folder, "prefix")):
        subprocess.run([os.path.join(TOOLS, "wine-run.sh"), "--state", folder, "stop"], capture_output=True,
                       timeout=120)
        wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
        subprocess.run([wineserver, "-k"], env=dict(os.environ, WINEPREFIX=os.path.join(folder, "prefix")),
                       capture_output=True, timeout=120)
    shutil.rmtree(folder, ignore_errors=True)


class Command:
    """A command started as a user would, in a session of its own, its output
    (both streams, in order) read as it comes."""

    def __init__(self, case, command, env=None, cwd=WORK):
        self.case = case
        self.started = time.monotonic()
        self.output = ""
        self.lock = threading.Lock()
        self.process = subprocess.Popen(command, cwd=cwd, env=env or environment(), stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in iter(self.process.stdout.readline, b""):
            with self.lock:
                self.output += line.decode("utf-8", "replace")

    def text(self):
        with self.lock:
            return self.output

    def left(self):
        return CASE_SECONDS - (time.monotonic() - self.started)

    def wait_for(self, condition, what):
        """Waits until `condition()` holds; False (the case failed, its
        processes ended) when the command ended first or the case's time ran
        out."""
        while not condition():
            if self.process.poll() is not None:
                self.reader.join(5)
                if condition():
                    return True
                check(self.case, False, f"the command ended (code {self.process.returncode}) before {what}",
                      self.text())
                return False
            if self.left() <= 0:
                self.give_up(what)
                return False
            time.sleep(0.05)
        return True

    def finish(self):
        """The exit code once the command and its output have ended; None
        when the case's time ran out (the case failed)."""
        try:
            self.process.wait(timeout=max(self.left(), 1))
        except subprocess.TimeoutExpired:
            self.give_up("the command's end")
            return None
        # Its output ends with its last holder: a player left running keeps it.
        self.reader.join(max(min(self.left(), 30), 1))
        if self.reader.is_alive():
            self.give_up("the end of its output (a process it started holds it)")
            return None
        return self.process.returncode

    def give_up(self, what):
        elapsed = time.monotonic() - self.started
        check(self.case, False, f"ran out of time after {elapsed:.0f} s waiting for {what}", self.text())
        print(f"play_command: {self.case}: ran out of time waiting for {what}", flush=True)
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except OSError:
            pass
        # The players the driver started (in sessions of their own: a packed
        # one in a play's folder, the stand-in, or one of the test's folder),
        # and the Wine environments of the test's own.
        for program in (wine_path(PLAY) + "\\", wine_path(STAND_IN), wine_path(WORK) + "\\"):
            end_processes(processes_with("WINEPREFIX=" + BUILD, program))
        end_processes(processes_with("WINEPREFIX=" + WORK))
        self.process.wait()


def play(*args, env=None, cwd=WORK, case=None):
    """tools/play.sh with `args`: (exit code, output, seconds); the code is
    None when the case ran out of time."""
    print(f"play_command: {case or ' '.join(args)}: started", flush=True)
    command = Command(case or " ".join(args), ["bash", os.path.join(TOOLS, "play.sh"), *args], env=env, cwd=cwd)
    code = command.finish()
    return code, command.text(), time.monotonic() - command.started


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_temp():
    """What lies in the temporary folders of the Wine environment."""
    names = set()
    for folder in glob.glob(os.path.join(STATE, "prefix", "drive_c", "users", "*", "Temp")):
        names |= {os.path.join(folder, n) for n in os.listdir(folder)}
    return names


# What no run may print: Wine's and ALSA's own lines go to the Wine
# environment's log.
FOREIGN = ("ALSA lib", "wine: ", "err:", "fixme:")


def last_line(output):
    lines = [line for line in output.splitlines() if line.strip()]
    return lines[-1] if lines else ""


def played(case, args, expected_code, says=(), never=(), last=None, env=None, cwd=WORK):
    """Plays and checks what every run must hold besides `says` (texts the
    output holds), `never` (texts it must not) and `last` (the text its last
    line holds): the exit code, UTF-8 with plain line ends, no traceback, none
    of Wine's or ALSA's lines, nothing left in the temporary folders, among the
    programs packed for the run or the plays' folders. A run that fails ends
    with a line of the command's own that says why. Returns the output."""
    if ONLY not in case:
        return ""
    before_temp = wine_temp()
    before_play = set(os.listdir(PLAY)) if os.path.isdir(PLAY) else set()
    code, both, seconds = play(*args, env=env, cwd=cwd, case=case)
    if code is None:
        return both
    check(case, code == expected_code, f"exit code {code}, expected {expected_code}", both)
    check(case, "\r" not in both, "a line ends in CR LF", repr(both[:2000]))
    check(case, "Traceback" not in both, "a traceback", both)
    for text in says:
        check(case, text in both, f"the output lacks {text!r}", both)
    for text in tuple(never) + FOREIGN:
        check(case, text not in both, f"the output holds {text!r}", both)
    if last is None and code == 1:
        last = "play.sh: the play fails: "
    if last is not None:
        check(case, last in last_line(both), f"the last line is not {last!r}", both)
    left = wine_temp() - before_temp
    check(case, not left, f"left in the temporary folder: {sorted(left)}", both)
    made = {n for n in set(os.listdir(PLAY)) - before_play if n.endswith(".exe") or n.startswith(".play")}
    check(case, not made, f"packed programs or play folders left: {sorted(made)}", both)
    print(f"play_command: {case}: exit code {code} in {seconds:.1f} s", flush=True)
    return both


def tool(case, command, expected_code, says=(), stdout_says=None):
    run = subprocess.run(command, capture_output=True, timeout=120)
    out = run.stdout.decode("utf-8", "replace") + run.stderr.decode("utf-8", "replace")
    check(case, run.returncode == expected_code, f"exit code {run.returncode}, expected {expected_code}", out)
    check(case, "Traceback" not in out, "a traceback", out)
    for text in says:
        check(case, text in out, f"the output lacks {text!r}", out)
    if stdout_says:
        check(case, stdout_says in run.stdout.decode("utf-8", "replace"), f"its standard output lacks {stdout_says!r}",
              out)
    return out


def two_plays_at_once():
    """Two plays at once, in a Wine environment the first one starts."""
    wine = os.path.join(WORK, "wine-shared")
    env = environment(VELM_PLAY_WINE=wine)
    before_temp = wine_temp()
    case = "two plays at once"
    print(f"play_command: {case}: started", flush=True)
    first = Command(case, ["bash", os.path.join(TOOLS, "play.sh"), "--seconds", "100"], env=env)
    if first.wait_for(lambda: "pixels changed" in first.text(), "the first play's window"):
        played("two plays at once: the second", ["--seconds", "1"], 0, env=env,
               says=['main window "Demo" is open', "the player ended with code 0; its temporary folder is removed",
                     "play.sh: the frame's screenshot is " + os.path.join(PLAY, "demo.png")])
        check(case, first.process.poll() is None, "the first play ended with the second", first.text())
        os.killpg(first.process.pid, signal.SIGINT)
        code = first.finish()
        if code is not None:
            seen = first.text()
            check(case, code == 130, f"the first play's exit code {code}, expected 130", seen)
            for text in ("velm_player_driver: interrupted",
                         "the player ended with code 0; its temporary folder is removed"):
                check(case, text in seen, f"the first play's output lacks {text!r}", seen)
            check(case, wait_for(lambda: not processes_with(wine)), "the environment still runs after the last play",
                  seen)
            left = wine_temp() - before_temp
            check(case, not left, f"left in the temporary folder: {sorted(left)}", seen)
    remove_environment(wine)
    print(f"play_command: {case}: done", flush=True)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(WORK, "a b"))
    os.makedirs(PLAY, exist_ok=True)
    subprocess.run([os.path.join(TOOLS, "wine-run.sh"), "--state", STATE, os.path.join(BIN, "velm_play_fixtures.exe"),
                    wine_path(WORK)], check=True, timeout=120)
    subprocess.run([os.path.join(TOOLS, "wine-run.sh"), "--state", STATE, os.path.join(BIN, "velm_make_demo.exe"),
                    wine_path(os.path.join(WORK, "demo.dat")), wine_path(os.path.join(WORK, "expected.bmp"))],
                   check=True, timeout=120, capture_output=True)
    # Files a loop over the plug-in list must never take for plug-ins.
    for name in ("CMakeLists.txt", "notes.txt"):
        open(os.path.join(WORK, name), "w").close()

    # Usage texts, before anything is installed or built.
    for flag in ("--help", "-h"):
        out = played(f"play.sh {flag}", [flag], 0, says=["tools/play.sh [--seconds N] [FILE]"],
                     never=["setup:", "velm_player_driver"])
    for command, text in (([sys.executable, os.path.join(TOOLS, "velmpack.py"), "--help"], "--player"),
                          ([sys.executable, os.path.join(TOOLS, "velmplugins.py"), "--help"], "velmplugins.py APP.dat"),
                          ([sys.executable, os.path.join(TOOLS, "velmplugins.py"), "-h"], "velmplugins.py APP.dat"),
                          ([sys.executable, os.path.join(TOOLS, "check_layout.py"), "-h"], "check_layout.py [ROOT]"),
                          ([os.path.join(TOOLS, "wine-run.sh"), "--help"], "usage: wine-run.sh"),
                          (["bash", os.path.join(TOOLS, "test.sh"), "--help"], "tools/test.sh"),
                          (["bash", os.path.join(TOOLS, "fuzz.sh"), "-h"], "VELM_FUZZ_SECONDS"),
                          (["bash", os.path.join(TOOLS, "damaged_runs.sh"), "--help"], "tools/damaged_runs.sh [--build DIR]")):
        tool(f"{os.path.basename(command[1] if command[0] in (sys.executable, 'bash') else command[0])} {command[-1]}",
             command, 0, stdout_says=text)

    # The demo, quit after a second; its screenshot.
    out = played("the demo", ["--seconds", "1"], 0,
                 says=['main window "Demo" is open', "sending the Quit command (1008)",
                       "the player ended with code 0; its temporary folder is removed",
                       "play.sh: the frame's screenshot is " + os.path.join(PLAY, "demo.png")])
    if ONLY in "the demo":
        with open(os.path.join(PLAY, "demo.png"), "rb") as f:
            check("the demo", f.read(8) == b"\x89PNG\r\n\x1a\n", "the screenshot is not a PNG file")

    # Application data in a folder with a blank, whose own name has one.
    shutil.copy(os.path.join(WORK, "demo.dat"), os.path.join(WORK, "a b", "my demo.dat"))
    played("a path with blanks", ["--seconds", "1", "a b/my demo.dat"], 0,
           says=['main window "Demo" is open', "the player ended with code 0; its temporary folder is removed",
                 "play.sh: the frame's screenshot is " + os.path.join(PLAY, "my demo.png")])

    # A missing file in a folder with a blank: the player is given the whole
    # path and names it; a screenshot of an earlier run of that name is not
    # reported as this run's.
    stale = os.path.join(PLAY, "none.png")
    open(stale, "wb").close()
    missing = os.path.join(WORK, "a b", "none.dat")
    played("a missing file", ["a b/none.dat"], 1,
           says=[f'the player says: "{wine_path(missing)} : Error while opening file."',
                 "the player ended with code 0; its temporary folder is removed"],
           never=["screenshot"], last="play.sh: the play fails: the player opened no main window; the player showed 1 box")
    check("a missing file", ONLY not in "a missing file" or not os.path.exists(stale), "the old screenshot is still there")

    # A name in another script keeps its reason, in UTF-8.
    played("a missing file with a Chinese name", ["缺失 文件.dat"], 1,
           says=[f'the player says: "{wine_path(os.path.join(WORK, "缺失 文件.dat"))} : Error while opening file."'])

    # A box after the main window opened: reported when it shows, answered,
    # and the player ends by itself, long before a hang's limit.
    out = played("a box after the main window", ["--seconds", "20", "late.dat"], 1,
                 says=["is open (class VrxMainClassTh)", 'the player says: "File error!"',
                       "the player ended with code 0; its temporary folder is removed"],
                 never=["sending the Quit command", "did not end", "was ended"],
                 last="play.sh: the play fails: the player showed 1 box")
    check("a box after the main window", ONLY not in "a box after the main window" or
          out.find("is open") < out.find("File error!"),
          "the box is not reported after the window", out)

    # Plug-in lists: an enciphered one is said to be unreadable, nothing is
    # packed for it (nor is anything in the current folder taken for a
    # plug-in), and the player, which cannot read it either, ends at it; a
    # plain list names what is missing whole.
    shutil.copy(os.path.join(BIN, "testplugins", "tobj.vlx"), os.path.join(WORK, "tobj.vlx"))
    played("an enciphered plug-in list", ["sealed.dat"], 1,
           says=["keeps its object plug-in list enciphered: it cannot be read without the application's key",
                 "play.sh: no plug-in is packed for a list that cannot be read",
                 "/sealed.exe: 2 files",
                 "the player ended without opening its main window",
                 "the player ended with code 0; its temporary folder is removed"],
           never=["CMakeLists.txt", "notes.txt"], last="play.sh: the play fails: the player opened no main window")
    played("a listed plug-in that is missing", ["listed.dat"], 1,
           says=["play.sh: the application lists My Ext.vlx, which is not beside it",
                 'the player says: "Cannot find My Ext.vlx!"'],
           never=["lists My,", "lists Ext.vlx"])

    # The build honours VELM_JOBS: a cmake in front of the real one notes
    # how it was called.
    fake = os.path.join(WORK, "fakebin")
    os.makedirs(fake)
    calls = os.path.join(WORK, "cmake-calls")
    with open(os.path.join(fake, "cmake"), "w") as f:
        f.write(f'#!/bin/sh\necho "$*" >> "{calls}"\nexec {shutil.which("cmake")} "$@"\n')
    os.chmod(os.path.join(fake, "cmake"), 0o755)
    played("VELM_JOBS", ["a b/none.dat"], 1,
           env=environment(VELM_JOBS="3", PATH=fake + os.pathsep + os.environ["PATH"]))
    if ONLY in "VELM_JOBS":
        with open(calls) as f:
            builds = [line for line in f if line.startswith("--build")]
        check("VELM_JOBS", builds and all(" -j 3 " in line for line in builds), f"the builds ran with {builds}")

    # Words the command refuses at once, before anything is installed or
    # built: options it does not know, single-dash ones too (the player's
    # switches follow the file), and --seconds without a number.
    for args, says in ((["-v"], "play.sh: unknown option -v"),
                       (["--bogus"], "play.sh: unknown option --bogus"),
                       (["-R0"], "play.sh: unknown option -R0"),
                       (["-missing.dat"], "-- -missing.dat"),
                       (["--seconds", "x"], "play.sh: --seconds takes a number of seconds"),
                       (["demo.dat", "--seconds"], "play.sh: --seconds takes a number of seconds")):
        played(f"refused: {' '.join(args)}", args, 2, says=[says, "(see --help)"], last="(see --help)",
               never=["setup:", "velmpack", "velm_player_driver"])

    # Names the tools must not take for options: a file whose name begins
    # with a dash, named first or after --; --seconds after the file is the
    # command's (the demo quits after a second).
    shutil.copy(os.path.join(WORK, "demo.dat"), os.path.join(WORK, "-demo.dat"))
    for case, args in (("a file named with a dash", ["--seconds", "1", "-demo.dat"]),
                       ("a file named with a dash after --", ["--seconds", "1", "--", "-demo.dat"]),
                       ("--seconds after the file", ["a b/my demo.dat", "--seconds", "1"])):
        played(case, args, 0, says=['main window "Demo" is open', "sending the Quit command (1008)",
                                    "the player ended with code 0; its temporary folder is removed"],
               never=["expected one argument", "unknown option"])
    played("a missing file named with a dash", ["--", "-gone.dat"], 1,
           says=[f'the player says: "{wine_path(os.path.join(WORK, "-gone.dat"))} : Error while opening file."'],
           last="play.sh: the play fails: the player opened no main window; the player showed 1 box")

    # What the driver hands any player, and how it judges the end, on the
    # stand-in (its title lists the arguments it received): arguments with
    # blanks, quotes and trailing backslashes stay whole; --seconds after the
    # program is the command's; a player that leaves a file in its temporary
    # folder fails the run.
    stand_in = ["--seconds", "0", STAND_IN]
    for case, args, title in (
            ("arguments ending in a backslash", ['a b\\', "next"], "[a b\\][next]"),
            ("arguments ending in backslashes", ['c:\\x y\\\\', "z\\"], "[c:\\x y\\\\][z\\]"),
            ("an argument with a quote and a backslash", ['say "hi"\\', ""], '[say "hi"\\][]'),
            ("--seconds after a packed program", ["--seconds", "0", "after"], "[after]")):
        played(f"stand-in: {case}", [STAND_IN, *args] if case.startswith("--") else stand_in + args, 0,
               says=[f'main window "{title}" is open', "its temporary folder is removed"])
    played("stand-in: a player that leaves a file", stand_in + ["leave"], 1,
           says=["its temporary folder is still there, with left behind.txt (now removed)"],
           last="play.sh: the play fails: the player left files in its temporary folder")

    # A packed program at a path longer than the system's 260 characters runs
    # by its short form; one whose short form is no shorter is refused with
    # the reason.
    long_folder = os.path.join(WORK, *[f"long folder name {n:02d}" for n in range(12)])
    short_folder = os.path.join(WORK, *["abcdefgh"] * 32)
    for folder in (long_folder, short_folder):
        os.makedirs(folder)
        subprocess.run([sys.executable, os.path.join(TOOLS, "velmpack.py"), "--player",
                        os.path.join(BIN, "velmplay.exe"), "--out", os.path.join(folder, "packed game.exe"), "--app",
                        os.path.join(WORK, "demo.dat"), os.path.join(BIN, "velmkit.dll"),
                        os.path.join(BIN, "velmwipe.dll")], check=True, capture_output=True, timeout=120)
    played("a packed program at a long path", ["--seconds", "1", os.path.join(long_folder, "packed game.exe")], 0,
           says=['main window "Demo" is open', "the player ended with code 0; its temporary folder is removed"])
    played("a packed program at a long path without a shorter form",
           ["--seconds", "1", os.path.join(short_folder, "packed game.exe")], 1,
           last="characters long, and the system starts no program by a path of 260 or more, nor has this path "
                "a short form that fits; move it to a shorter path")

    # Headless, an application with music: the sequencer's ALSA line goes to
    # the Wine environment's log.
    played("music headless", ["--seconds", "1", "music.dat"], 0,
           says=["the player ended with code 0; its temporary folder is removed"])

    # Ctrl-C (SIGINT to the command's process group, as a terminal sends it),
    # SIGINT or SIGTERM to the command alone, and SIGINT to a command a script
    # started in the background (which the shell starts with SIGINT ignored),
    # at the moments a user may press it: as the command starts a Wine
    # environment of its own (its Xvfb, its boot) and while the player runs.
    # The command ends with 130 and its last line says so; nothing it
    # started runs on, nothing it wrote stays.
    def interrupt(case, moment, how, fresh):
        if ONLY not in case:
            return
        wine = os.path.join(WORK, "wine-interrupted") if fresh else STATE
        shutil.rmtree(wine, ignore_errors=True) if fresh else None
        env = environment(VELM_PLAY_WINE=wine)
        script = os.path.join(TOOLS, "play.sh")
        if how == "background":
            command = ["bash", "-c", f'bash "{script}" --seconds 100 & echo "started $!"; wait $!']
        else:
            command = ["bash", script, "--seconds", "100"]
        before_temp = wine_temp()
        print(f"play_command: {case}: started", flush=True)
        run = Command(case, command, env=env)
        moments = {"Xvfb": (lambda: os.path.exists(os.path.join(wine, "display.new")) or
                            os.path.exists(os.path.join(wine, "xvfb.pid")), "the environment's Xvfb to start"),
                   "boot": (lambda: os.path.isdir(os.path.join(wine, "prefix")), "Wine to boot its prefix"),
                   "player": (lambda: "pixels changed" in run.text(), "the player's window")}
        condition, what = moments[moment]
        if not run.wait_for(condition, what):
            return
        if how == "background":
            target = int(run.text().split("started ", 1)[1].split()[0])
            os.kill(target, signal.SIGINT)
        elif how == "Ctrl-C":
            os.killpg(run.process.pid, signal.SIGINT)
        else:
            os.kill(run.process.pid, signal.SIGTERM if how == "SIGTERM" else signal.SIGINT)
        code = run.finish()
        if code is None:
            return
        seen = run.text()
        check(case, code == 130, f"exit code {code}, expected 130", seen)
        check(case, last_line(seen) == "play.sh: interrupted", "the last line is not play.sh: interrupted", seen)
        if moment == "player":
            check(case, "velm_player_driver: interrupted" in seen, "the driver did not say it was interrupted", seen)
        left = wine_temp() - before_temp
        check(case, not left, f"left in the temporary folder: {sorted(left)}", seen)
        folders = [n for n in os.listdir(PLAY) if n.startswith(".play")]
        check(case, not folders, f"play folders left: {folders}", seen)
        if fresh:
            # Xvfb and Wine end on their own time after the signal.
            wait_for(lambda: not processes_with(wine))
            running = processes_with(wine)
            check(case, not running, f"still running: {running}", seen)
            end_processes(running)
            kept = sorted(set(os.listdir(wine)) & {"prefix", "xvfb.pid", "display", "booted", "users"})
            check(case, not kept, f"the environment's folder keeps {kept}", seen)
            remove_environment(wine)
        print(f"play_command: {case}: exit code {code}", flush=True)

    for case, moment, how, fresh in (
            ("Ctrl-C as the environment's Xvfb starts", "Xvfb", "Ctrl-C", True),
            ("SIGTERM as Wine boots", "boot", "SIGTERM", True),
            ("Ctrl-C while the player runs", "player", "Ctrl-C", False),
            ("SIGINT to the command alone while the player runs", "player", "SIGINT", False),
            ("SIGTERM while the player runs", "player", "SIGTERM", False),
            ("SIGINT to a command started in the background by a script", "player", "background", False)):
        interrupt(case, moment, how, fresh)

    # Two plays at once, in a Wine environment the first one starts: the
    # second, of the same demo, starts while the first runs and ends first;
    # the first still runs and ends as Ctrl-C ends it (its driver reporting
    # it), and the environment stops with the last of them.
    if ONLY in "two plays at once":
        two_plays_at_once()

    # With a display the command waits for the player's end; a file the
    # player refuses (here silently, /R0) still ends it with a non-zero code.
    with open(os.path.join(STATE, "display")) as f:
        display = ":" + f.read().strip()
    # Its Wine environment is made at the first run, whose set-up lines, like
    # ALSA's, go to the environment's log.
    for case, wine in (("a refused file on a display, the first run", os.path.join(WORK, "wine-display")),
                       ("a refused file on a display", STATE)):
        played(case, ["a b/none.dat", "/R0"], 1, env=environment(DISPLAY=display, VELM_PLAY_WINE=wine),
               says=["the player ended without opening its main window"],
               last="play.sh: the play fails: the player opened no main window")
        if wine != STATE:
            remove_environment(wine + "-desktop")

    # The tools the command uses, on wrong input.
    out_exe = os.path.join(WORK, "out.exe")
    tool("velmpack.py, a missing file", [sys.executable, os.path.join(TOOLS, "velmpack.py"), "--player",
                                         os.path.join(BIN, "velmplay.exe"), "--out", out_exe,
                                         os.path.join(WORK, "gone", "velmkit.dll")], 1,
         says=["velmpack: cannot read the file", "gone"])
    check("velmpack.py, a missing file", not os.path.exists(out_exe), "a program was written")
    tool("velmpack.py, no velmkit.dll", [sys.executable, os.path.join(TOOLS, "velmpack.py"), "--player",
                                         os.path.join(BIN, "velmplay.exe"), "--out", out_exe,
                                         os.path.join(BIN, "velmwipe.dll")], 1, says=["no velmkit.dll"])
    check("velmpack.py, no velmkit.dll", not os.path.exists(out_exe), "a program was written")
    tool("velmpack.py, a name the system would change", [sys.executable, os.path.join(TOOLS, "velmpack.py"),
         "--player", os.path.join(BIN, "velmplay.exe"), "--out", out_exe, os.path.join(BIN, "velmkit.dll"),
         "Dat \\Sub\\level.dat=" + os.path.join(WORK, "late.dat")], 1, says=["is not a name the player accepts"])
    check("velmpack.py, a name the system would change", not os.path.exists(out_exe), "a program was written")
    tool("velmpack.py, without velmkit.dll on purpose", [sys.executable, os.path.join(TOOLS, "velmpack.py"),
         "--player", os.path.join(BIN, "velmplay.exe"), "--out", out_exe, "--without-kit"], 0)
    check("velmpack.py, without velmkit.dll on purpose", os.path.exists(out_exe), "no program was written")

    damaged = os.path.join(WORK, "new folder", "inner")
    wine_run = [os.path.join(TOOLS, "wine-run.sh"), "--state", STATE, os.path.join(BIN, "velm_make_damaged.exe")]
    tool("velm_make_damaged, a new folder", wine_run + [wine_path(damaged), "2", "5"], 0, says=["0000 demo", "0001 "])
    written = sorted(os.listdir(damaged)) if os.path.isdir(damaged) else []
    check("velm_make_damaged, a new folder", written == ["0000.dat", "0001.dat"], f"written: {written}")
    for count in ("abc", "2x", ""):
        tool(f"velm_make_damaged, count {count!r}", wine_run + [wine_path(damaged + "2"), count], 2,
             says=["usage: velm_make_damaged"])
    check("velm_make_damaged, a wrong count", not os.path.exists(damaged + "2"), "a folder was made")

    # Xvfb's start: the process started may end before the server writes its
    # display number (setsid forks when it leads its process group), as this
    # Xvfb does: the environment still starts, on the server's own process.
    # Wine's programs are stand-ins here: only the display is looked at.
    state = os.path.join(WORK, "xstate")
    fakes = os.path.join(WORK, "xbin")
    os.makedirs(fakes)
    with open(os.path.join(fakes, "Xvfb"), "w") as f:
        f.write(f'#!/bin/sh\n( sleep 1; exec {shutil.which("Xvfb")} "$@" ) &\nexit 0\n')
    for name in ("wine64", "wineserver"):
        with open(os.path.join(fakes, name), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
    for name in os.listdir(fakes):
        os.chmod(os.path.join(fakes, name), 0o755)
    env = dict(os.environ, PATH=fakes + os.pathsep + os.environ["PATH"])
    start = subprocess.run([os.path.join(TOOLS, "wine-run.sh"), "--state", state, "start"], env=env,
                           capture_output=True, timeout=120)
    said = (start.stdout + start.stderr).decode("utf-8", "replace")
    check("Xvfb that forks", start.returncode == 0, f"start ended with {start.returncode}", said)
    pid = open(os.path.join(state, "xvfb.pid")).read().strip() if os.path.exists(os.path.join(state, "xvfb.pid")) else ""
    server = open(f"/proc/{pid}/comm").read().strip() if pid and os.path.exists(f"/proc/{pid}/comm") else ""
    check("Xvfb that forks", server == "Xvfb", f"the recorded process {pid!r} is {server!r}", said)
    subprocess.run([os.path.join(TOOLS, "wine-run.sh"), "--state", state, "stop"], env=env, capture_output=True,
                   timeout=120)
    # The server ends on its own time after the signal (a process nobody
    # reaps stays a zombie).
    def running(pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False
    check("Xvfb that forks", wait_for(lambda: not pid or not running(pid)), "Xvfb still runs after stop")

    for failure in failures:
        print(f"play_command: FAILED {failure}")
    print(f"play_command: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
