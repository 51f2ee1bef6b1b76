#!/usr/bin/env python3
# Whole processes side by side: CPU time (perf stat's task-clock, ms) of each case, interleaved
# (every round runs each case once, in turn), then each case's median and its ratio to the
# first case's. Usage: bench/interleaved_cpu.py ROUNDS NAME=WORLD.yaml:COMMAND ...
# COMMAND is a program with its arguments, split as the shell would (quote it as one word):
#   bench/interleaved_cpu.py 15 c=worlds/default.yaml:build/line_follower \
#       'py=worlds/default.yaml:/usr/bin/python3 examples/line_follower.py'
import shlex, statistics, subprocess, sys, os
rounds = int(sys.argv[1])
cases = [a.split('=', 1) for a in sys.argv[2:]]
times = {n: [] for n, _ in cases}
for _ in range(rounds):
    for name, spec in cases:
        world, command = spec.split(':', 1)
        r = subprocess.run(['perf', 'stat', '-x,', '-e', 'task-clock'] + shlex.split(command),
                           env=dict(os.environ, ROBOT_WORLD=world),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
        times[name].append(float([l for l in r.stderr.splitlines() if 'task-clock' in l][0].split(',')[0]))
med = {n: statistics.median(v) for n, v in times.items()}
for n, v in times.items():
    q = statistics.quantiles(v, n=4)
    print(f'{n:14s} median {med[n]:6.2f} ms  quartiles {q[0]:6.2f}-{q[2]:6.2f}  ({len(v)} runs)')
base = cases[0][0]
for n in med:
    print(f'{n:14s} / {base}: {med[n] / med[base]:.3f}x')
