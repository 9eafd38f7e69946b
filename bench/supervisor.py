#!/usr/bin/env python3
"""supervisor.py BUILD [COUNT]: the supervisor's jobs in folders of their own, all at once.

morvidt-nadzor --headless runs COUNT jobs (default 64), each a morvidt-plu dumping the
300 articles of its own simulated register (as drivers.py sets them up), with
"rownoczesnie" equal to COUNT, pinned to CPUs 0 and 1, on a session bus of its own
(dbus-run-session). The figure is the whole run against a run of one job, and the CPU
time the supervisor, its drivers and the bus took.

    python3 bench/supervisor.py build 64
    python3 bench/supervisor.py --cpus 12,13 build 64   # when 0 and 1 are another's

Another benchmark may hold CPUs 0 and 1 (bench/busy-user.sh keeps both busy on
purpose): look at their load first, and pin to two quiet ones of the same kind then.
To compare two builds, run them one after the other, several rounds.
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drivers  # noqa: E402


def run(nadzor, plu, root, dirs, cpus):
    jobs = {"rownoczesnie": max(1, len(dirs)), "zadania": [
        {"nazwa": f"kasa {i}", "program": plu, "wejscie": "WE.TXT", "wyjscie": "WY.TXT", "katalog": d,
         "srodowisko": {"MORVIDT_COM1": "sim:register:" + os.path.join(d, "kasa.txt")}}
        for i, d in enumerate(dirs)]}
    path = os.path.join(root, "nadzor.json")
    with open(path, "w") as f:
        json.dump(jobs, f)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": root,
           "XDG_STATE_HOME": os.path.join(root, "state"), "XDG_CONFIG_HOME": os.path.join(root, "config")}
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    status = subprocess.call(["dbus-run-session", "--", "taskset", "-c", cpus, nadzor, "--headless", "--jobs", path,
                              "--history", os.path.join(root, "historia.txt")], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, status


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("count", nargs="?", type=int, default=64)
    parser.add_argument("--cpus", default="0,1", help="the CPUs for taskset (default 0,1)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    count = args.count
    nadzor = os.path.join(build, "tools/supervisor/morvidt-nadzor")
    plu = os.path.join(build, "tools/drivers/plu/morvidt-plu")
    examples = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples/drivers")
    with tempfile.TemporaryDirectory(prefix="morvidt-nadzor-") as root:
        one, c1, s1 = run(nadzor, plu, os.path.join(root, "one"),
                          drivers.prepare(os.path.join(root, "one"), examples, 1), args.cpus)
        many, cn, sn = run(nadzor, plu, os.path.join(root, "many"),
                           drivers.prepare(os.path.join(root, "many"), examples, count), args.cpus)
    print(f"1 job: {one:.2f} s (status {s1}, CPU {c1:.2f} s); {count} jobs: {many:.2f} s (status {sn}, "
          f"CPU {cn:.2f} s), {many / one:.3f} x one")


if __name__ == "__main__":
    main()
