#!/usr/bin/env python3
"""drivers.py BUILD [COUNTS...]: many register drivers at once on two CPUs.

Each driver (morvidt-plu) dumps the 300 articles of a simulated register of its own,
paced at 9600 bit/s, in a folder of its own (its own ECRTBUF.TXT), all pinned to CPUs
0 and 1 (taskset -c 0,1). For each count (default 1, 64 and 128) the drivers start at
once; the figure is the last one's end against one driver alone (the wire time of a
dump and its start-up), and the CPU time the drivers took, per driver.

    python3 bench/drivers.py build 64 128
    python3 bench/drivers.py --plu OTHER/morvidt-plu build 64    # another build's driver

The machine may be busy with other work: run the builds to compare one after the
other, several times, and compare the medians.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REGISTER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kasa300.txt")


def prepare(root, examples, count):
    dirs = []
    for i in range(count):
        d = os.path.join(root, f"d{i:03}")
        os.makedirs(d)
        with open(os.path.join(d, "KONFIG.TXT"), "wb") as f:
            f.write(b"$7\tCOM1:9600:MUX0:1\t0\r\n")
        with open(os.path.join(d, "WE.TXT"), "wb") as f:
            f.write(b"#7\r\n#\r\n#\r\n")
        shutil.copy(REGISTER, os.path.join(d, "kasa.txt"))
        shutil.copy(os.path.join(examples, "KOMENT.TXT"), d)
        dirs.append(d)
    return dirs


def run(plu, dirs):
    """Starts a driver in every folder at once; returns (wall seconds, CPU seconds, failures)."""
    start = time.monotonic()
    procs = []
    for d in dirs:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": d,
               "MORVIDT_COM1": "sim:register:" + os.path.join(d, "kasa.txt")}
        procs.append(subprocess.Popen(["taskset", "-c", "0,1", plu, "WE.TXT", "WY.TXT"], cwd=d, env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    failures = sum(1 for p in procs if p.wait() != 0)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("counts", nargs="*", type=int, default=[64, 128])
    parser.add_argument("--plu", help="the driver to run (default BUILD/tools/drivers/plu/morvidt-plu)")
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    plu = os.path.abspath(args.plu or os.path.join(args.build, "tools/drivers/plu/morvidt-plu"))
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    examples = os.path.join(source, "examples/drivers")
    if not os.access(plu, os.X_OK):
        sys.exit(f"drivers.py: no driver {plu}")
    with tempfile.TemporaryDirectory(prefix="morvidt-drivers-") as root:
        alone = []
        for r in range(args.rounds):
            wall, cpu, failed = run(plu, prepare(os.path.join(root, f"one{r}"), examples, 1))
            if failed:
                sys.exit("drivers.py: the driver alone failed")
            alone.append(wall)
        one = statistics.median(alone)
        print(f"1 driver: {one:.2f} s")
        for count in args.counts:
            walls, cpus = [], []
            for r in range(args.rounds):
                wall, cpu, failed = run(plu, prepare(os.path.join(root, f"n{count}.{r}"), examples, count))
                if failed:
                    print(f"{count} drivers: {failed} failed")
                walls.append(wall)
                cpus.append(cpu / count)
            wall = statistics.median(walls)
            print(f"{count} drivers: {wall:.2f} s, {wall / one:.3f} x one alone, "
                  f"CPU {statistics.median(cpus):.3f} s a driver")


if __name__ == "__main__":
    main()
