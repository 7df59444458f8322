#!/usr/bin/env python3
"""Start-up of tapdesk against a minimal Qt 6 widgets program showing a window
of the same size: both started the same way (offscreen, tapdesk with the
simulated VRX-PD unit), each stopped at its first frame by the first-frame
plugin. Runs them alternately and prints the median time from process start
to first frame and the peak memory (resident set) of each.

    bench/startup/startup.py [build dir] [runs] [editor program ...]
                                    default: build/default 10 <build dir>/bin/tapdesk

With several editor programs (say, builds before and after a change), all of
them and the minimal program take turns, so a change in the machine's load
falls on each alike; each gets its own lines and ratio.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv, env):
    """Starts the program, waits for it to end; returns (wall ms from start
    to exit, ms from starting it to its first frame, peak resident MiB, window
    size, processor ms used). The first frame is timed on the monotonic clock
    from just before the program is started (the process start time the
    program can read counts in 10 ms ticks, too coarse for a median of a
    few runs)."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = (time.monotonic() - start) * 1000.0
    proc.returncode = os.waitstatus_to_exitcode(status)
    line = next((l for l in out.splitlines() if l.startswith("first-frame ")), None)
    if line is None:
        raise SystemExit(f"{argv[0]} ended (status {proc.returncode}) without a first frame")
    width, height, _, shown = line.split()[1:5]
    age = float(shown) - start * 1000.0
    cpu = (usage.ru_utime + usage.ru_stime) * 1000.0
    return wall, age, usage.ru_maxrss / 1024.0, (int(width), int(height)), cpu


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/default")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    here = os.path.join(build, "bench", "startup")
    editors = sys.argv[3:] or [os.path.join(build, "bin", "tapdesk")]
    minimal = os.path.join(here, "minimal_window")
    provider = os.path.join(build, "sim", "pdunit", "module", "sim_pdunit_provider.so")
    for f in (*editors, minimal, provider, os.path.join(here, "plugins", "generic", "libfirstframe.so")):
        if not os.path.exists(f):
            raise SystemExit(f"missing {f}: build the targets tapdesk sim_pdunit_provider startup_bench")

    session = tempfile.mkdtemp(prefix="vrx-startup-")
    os.chmod(session, 0o700)
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "QT_PLUGIN_PATH": os.path.join(here, "plugins"),
        "QT_QPA_GENERIC_PLUGINS": "firstframe",
        "VRX_MIDI_PROVIDERS": provider,
        "VRX_SESSION_DIR": session,
    })

    # The window size to match comes from the editor's own first frame.
    size = run([editors[0]], env)[3]
    names = [f"tapdesk {i + 1}" if len(editors) > 1 else "tapdesk" for i in range(len(editors))]
    results = {name: [] for name in names + ["minimal"]}
    for _ in range(runs):
        for name, editor in zip(names, editors):
            results[name].append(run([editor], env))
        results["minimal"].append(run([minimal, str(size[0]), str(size[1])], env))

    print(f"first frame, offscreen, window {size[0]}x{size[1]}; median of {runs} runs each, "
          f"alternating (load average {os.getloadavg()[0]:.1f})")
    if len(editors) > 1:
        for name, editor in zip(names, editors):
            print(f"  {name}: {editor}")
    medians = {}
    for name, rs in results.items():
        wall = statistics.median(r[0] for r in rs)
        age = statistics.median(r[1] for r in rs)
        rss = statistics.median(r[2] for r in rs)
        cpu = statistics.median(r[4] for r in rs)
        medians[name] = (wall, age, rss, cpu)
        print(f"  {name:9} {age:7.1f} ms to first frame ({wall:7.1f} ms start to exit, {cpu:6.1f} ms of "
              f"processor time), peak memory {rss:6.1f} MiB (max {max(r[2] for r in rs):.1f})")
    m = medians["minimal"]
    for name in names:
        t = medians[name]
        label = "ratio" if len(names) == 1 else f"ratio {name[8:]}"
        print(f"  {label:9} {t[1] / m[1]:7.2f}x time to first frame, {t[3] / m[3]:.2f}x processor time, "
              f"{t[2] / m[2]:.2f}x peak memory")


if __name__ == "__main__":
    main()
