#!/usr/bin/env python3
"""Whole-program load: the program started with a generated GEDCOM tree until it shows the tree.

For each size, the synthetic tree (seed 1) is written as GEDCOM once (kept in --trees between
runs), then the scripted build of the program (quillomet_scripted) is started with it, under a
private display server unless DISPLAY is set, with private settings. Its script waits for the
window, waits until the tree is loaded and shown, reports it and quits. Each run's wall time
(process start to exit, the quitting included) and peak resident memory are printed, then the
medians. The script is polled every 50 ms, so the wall time is up to that much later than the
moment the tree shows.

Goals (an 8-core machine): 100k people in under 0.3 s; 1M people in under 3 s with a peak below
1 GB.

  bench/whole_program_load.py                                  100k and 1M, 5 runs each
  bench/whole_program_load.py --people 100000 --runs 9
  bench/whole_program_load.py --build build-release --trees /tmp/quillomet-trees
Use a Release build (scripts/bootstrap.sh --preset release) and a quiet machine.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

SCRIPT = "wait-windows 1\nwait-loaded 1\nreport 1\nquit\n"


def parse_arguments():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(root, "build-release"), help="the build folder")
    parser.add_argument("--people", default="100000,1000000", help="tree sizes, separated by commas")
    parser.add_argument("--runs", type=int, default=5, help="runs per size")
    parser.add_argument("--trees", default=os.path.join(tempfile.gettempdir(), "quillomet-bench-trees"),
                        help="where the generated trees are kept")
    return parser.parse_args()


def tree_file(arguments, people):
    os.makedirs(arguments.trees, exist_ok=True)
    path = os.path.join(arguments.trees, f"tree-{people}.ged")
    if not os.path.exists(path):
        generator = os.path.join(arguments.build, "bench", "generate_tree")
        partial = path + ".part"
        subprocess.run([generator, "--people", str(people), "--seed", "1", "--format", "gedcom", "--out", partial],
                       check=True, stdout=subprocess.DEVNULL)
        os.replace(partial, path)
    return path


def run_once(program, tree, people):
    with tempfile.TemporaryDirectory(prefix="quillomet-load-") as home:
        script = os.path.join(home, "script")
        with open(script, "w") as f:
            f.write(SCRIPT)
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                           XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                           XDG_RUNTIME_DIR=runtime, QUILLOMET_TEST_SCRIPT=script)
        started = time.monotonic()
        child = subprocess.Popen([program, tree], env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = child.stdout.read().decode("utf-8", "replace")
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - started
        child.returncode = os.waitstatus_to_exitcode(status)
    expected = f"people={people} "
    if child.returncode != 0 or expected not in output:
        sys.exit(f"the program did not show the tree of {people} people (status {child.returncode}):\n{output}")
    return wall, usage.ru_maxrss / 1024.0  # kilobytes to MiB


def main():
    arguments = parse_arguments()
    if not os.environ.get("DISPLAY") and not os.environ.get("QUILLOMET_BENCH_DISPLAY"):
        os.environ["QUILLOMET_BENCH_DISPLAY"] = "xvfb"
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", sys.executable] + sys.argv)
    os.environ.setdefault("QT_QPA_PLATFORM", "xcb")
    program = os.path.join(arguments.build, "Sources", "app", "quillomet_scripted")
    if not os.access(program, os.X_OK):
        sys.exit(f"no {program}: build it first (scripts/bootstrap.sh --preset release)")
    for people in (int(n) for n in arguments.people.split(",")):
        tree = tree_file(arguments, people)
        megabytes = os.path.getsize(tree) / 1e6
        walls, peaks = [], []
        for run in range(arguments.runs):
            wall, peak = run_once(program, tree, people)
            walls.append(wall)
            peaks.append(peak)
            print(f"{people} people ({megabytes:.0f} MB): run {run + 1}: {wall:.2f} s, peak {peak:.0f} MiB", flush=True)
        print(f"{people} people: median {statistics.median(walls):.2f} s (from {min(walls):.2f} to {max(walls):.2f}), "
              f"peak {statistics.median(peaks):.0f} MiB", flush=True)


if __name__ == "__main__":
    main()
