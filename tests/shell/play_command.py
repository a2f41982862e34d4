#!/usr/bin/env python3
"""The play command as a user meets it: tools/play.sh, its driver and the tools
it uses, run as commands on fixtures, their output and what they leave
checked. Every case runs and reports; the test fails when any did.

    play_command.py ROOT BUILD

ROOT is the repository, BUILD its x86_64 build (built with its tests), whose
Wine environment runs (the test command's). The applications come from
velm_play_fixtures (tests/shell/play_fixtures.cpp) and the demo the command
writes itself.
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import time

ROOT, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
BIN = os.path.join(BUILD, "bin")
PLAY = os.path.join(BUILD, "play")
STATE = os.path.join(BUILD, "wine")
WORK = os.path.join(BUILD, "play-command")
TOOLS = os.path.join(ROOT, "tools")
failures = []


def check(case, condition, what, output=""):
    if not condition:
        failures.append(f"{case}: {what}" + (f"\n---- output:\n{output}\n----" if output else ""))


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["VELM_PLAY_BUILD"] = BUILD
    env.update(extra)
    return env


def play(*args, env=None, cwd=WORK):
    """tools/play.sh with `args`: (exit code, stdout, stderr, seconds)."""
    start = time.monotonic()
    run = subprocess.run(["bash", os.path.join(TOOLS, "play.sh"), *args], cwd=cwd, env=env or environment(),
                         capture_output=True, timeout=600)
    return (run.returncode, run.stdout.decode("utf-8", "replace"), run.stderr.decode("utf-8", "replace"),
            time.monotonic() - start)


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_temp():
    """What lies in the temporary folders of the Wine environment."""
    names = set()
    for folder in glob.glob(os.path.join(STATE, "prefix", "drive_c", "users", "*", "Temp")):
        names |= {os.path.join(folder, n) for n in os.listdir(folder)}
    return names


def played(case, args, expected_code, says=(), never=(), env=None, cwd=WORK):
    """Plays and checks what every run must hold besides `says` (texts the
    output holds) and `never` (texts it must not): the exit code, UTF-8 with
    plain line ends, no traceback, nothing left in the temporary folders or
    among the programs packed for the run. Returns the output."""
    before_temp = wine_temp()
    before_play = set(os.listdir(PLAY)) if os.path.isdir(PLAY) else set()
    code, out, err, seconds = play(*args, env=env, cwd=cwd)
    both = out + err
    check(case, code == expected_code, f"exit code {code}, expected {expected_code}", both)
    check(case, "\r" not in both, "a line ends in CR LF", repr(both[:2000]))
    check(case, "Traceback" not in both, "a traceback", both)
    for text in says:
        check(case, text in both, f"the output lacks {text!r}", both)
    for text in never:
        check(case, text not in both, f"the output holds {text!r}", both)
    left = wine_temp() - before_temp
    check(case, not left, f"left in the temporary folder: {sorted(left)}", both)
    made = {n for n in set(os.listdir(PLAY)) - before_play if n.endswith(".exe")}
    check(case, not made, f"packed programs left: {sorted(made)}", both)
    print(f"play_command: {case}: exit code {code} in {seconds:.1f} s")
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


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(WORK, "a b"))
    os.makedirs(PLAY, exist_ok=True)
    subprocess.run([os.path.join(TOOLS, "wine-run.sh"), "--state", STATE, os.path.join(BIN, "velm_play_fixtures.exe"),
                    wine_path(WORK)], check=True, timeout=120)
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
    with open(os.path.join(PLAY, "demo.png"), "rb") as f:
        check("the demo", f.read(8) == b"\x89PNG\r\n\x1a\n", "the screenshot is not a PNG file")

    # Application data in a folder with a blank, whose own name has one.
    shutil.copy(os.path.join(PLAY, "demo.dat"), os.path.join(WORK, "a b", "my demo.dat"))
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
           never=["screenshot"])
    check("a missing file", not os.path.exists(stale), "the old screenshot is still there")

    # A name in another script keeps its reason, in UTF-8.
    played("a missing file with a Chinese name", ["缺失 文件.dat"], 1,
           says=[f'the player says: "{wine_path(os.path.join(WORK, "缺失 文件.dat"))} : Error while opening file."'])

    # A box after the main window opened: reported when it shows, answered,
    # and the player ends by itself, long before a hang's limit.
    out = played("a box after the main window", ["--seconds", "20", "late.dat"], 1,
                 says=["is open (class VrxMainClassTh)", 'the player says: "File error!"',
                       "the player ended with code 0; its temporary folder is removed"],
                 never=["sending the Quit command", "did not end", "was ended"])
    check("a box after the main window", out.find("is open") < out.find("File error!"),
          "the box is not reported after the window", out)

    # Plug-in lists: an enciphered one is said to be unreadable, nothing is
    # packed for it (nor is anything in the current folder taken for a
    # plug-in), and the player, which cannot read it either, ends at it; a
    # plain list names what is missing whole.
    shutil.copy(os.path.join(BIN, "testplugins", "tobj.vlx"), os.path.join(WORK, "tobj.vlx"))
    played("an enciphered plug-in list", ["sealed.dat"], 1,
           says=["keeps its object plug-in list enciphered: it cannot be read without the application's key",
                 "play.sh: no plug-in is packed for a list that cannot be read",
                 "velmpack: " + os.path.join(PLAY, "sealed.exe") + ": 2 files",
                 "the player ended without opening its main window",
                 "the player ended with code 0; its temporary folder is removed"],
           never=["CMakeLists.txt", "notes.txt"])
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
    with open(calls) as f:
        builds = [line for line in f if line.startswith("--build")]
    check("VELM_JOBS", builds and all(" -j 3 " in line for line in builds), f"the builds ran with {builds}")

    # Ctrl-C while the player runs: the player ends, nothing stays, and the
    # command ends with a code that says so.
    before = wine_temp()
    command = subprocess.Popen(["bash", os.path.join(TOOLS, "play.sh"), "--seconds", "100"], cwd=WORK,
                               env=environment(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    seen = ""
    deadline = time.monotonic() + 300
    while time.monotonic() < deadline:
        line = command.stdout.readline().decode("utf-8", "replace")
        if not line:
            break
        seen += line
        if "pixels changed" in line:
            os.killpg(command.pid, signal.SIGINT)
            break
    try:
        rest, _ = command.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(command.pid, signal.SIGKILL)
        rest, _ = command.communicate()
    seen += rest.decode("utf-8", "replace")
    check("Ctrl-C", command.returncode == 130, f"exit code {command.returncode}, expected 130", seen)
    check("Ctrl-C", "interrupted" in seen, "the driver did not say it was interrupted", seen)
    left = wine_temp() - before
    check("Ctrl-C", not left, f"left in the temporary folder: {sorted(left)}", seen)
    print(f"play_command: Ctrl-C: exit code {command.returncode}")

    # With a display the command waits for the player's end; a file the
    # player refuses (here silently, /R0) still ends it with a non-zero code.
    with open(os.path.join(STATE, "display")) as f:
        display = ":" + f.read().strip()
    played("a refused file on a display", ["a b/none.dat", "/R0"], 1, env=environment(DISPLAY=display),
           says=["the player ended without opening its main window"])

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
    deadline = time.monotonic() + 30
    while pid and running(pid) and time.monotonic() < deadline:
        time.sleep(0.1)
    check("Xvfb that forks", not pid or not running(pid), "Xvfb still runs after stop")

    for failure in failures:
        print(f"play_command: FAILED {failure}")
    print(f"play_command: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
