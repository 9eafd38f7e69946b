#!/usr/bin/env python3
"""supervisor.py BUILD [COUNT]: the supervisor's jobs in folders of their own, all at once.

morvidt-nadzor --headless runs COUNT jobs (default 64), each a morvidt-plu dumping the
300 articles of its own simulated register (as drivers.py sets them up), with
"rownoczesnie" equal to COUNT, pinned to CPUs 0 and 1, on a session bus of its own
(dbus-run-session). The figure is the whole run against a run of one job.

    python3 bench/supervisor.py build 64
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drivers  # noqa: E402


def run(nadzor, plu, root, dirs):
    jobs = {"rownoczesnie": max(1, len(dirs)), "zadania": [
        {"nazwa": f"kasa {i}", "program": plu, "wejscie": "WE.TXT", "wyjscie": "WY.TXT", "katalog": d,
         "srodowisko": {"MORVIDT_COM1": "sim:register:" + os.path.join(d, "kasa.txt")}}
        for i, d in enumerate(dirs)]}
    path = os.path.join(root, "nadzor.json")
    with open(path, "w") as f:
        json.dump(jobs, f)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": root,
           "XDG_STATE_HOME": os.path.join(root, "state"), "XDG_CONFIG_HOME": os.path.join(root, "config")}
    start = time.monotonic()
    status = subprocess.call(["dbus-run-session", "--", "taskset", "-c", "0,1", nadzor, "--headless", "--jobs", path,
                              "--history", os.path.join(root, "historia.txt")], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start, status


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    nadzor = os.path.join(build, "tools/supervisor/morvidt-nadzor")
    plu = os.path.join(build, "tools/drivers/plu/morvidt-plu")
    examples = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples/drivers")
    with tempfile.TemporaryDirectory(prefix="morvidt-nadzor-") as root:
        one, s1 = run(nadzor, plu, os.path.join(root, "one"),
                      drivers.prepare(os.path.join(root, "one"), examples, 1))
        many, sn = run(nadzor, plu, os.path.join(root, "many"),
                       drivers.prepare(os.path.join(root, "many"), examples, count))
    print(f"1 job: {one:.2f} s (status {s1}); {count} jobs: {many:.2f} s (status {sn}), {many / one:.3f} x one")


if __name__ == "__main__":
    main()
