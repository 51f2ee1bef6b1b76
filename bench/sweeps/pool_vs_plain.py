#!/usr/bin/env python3
# The local pool against a plain `xargs -P` loop of line_follower, interleaved (pool, plain,
# pool, plain, ...): each round runs a sweep of RUNS default-world runs (replay off, every
# folder kept) and the same RUNS line_follower processes, each in a folder of its own, with
# nothing around them. Prints per round the wall time and the CPU time (user + system of the
# whole process tree, from the children's rusage), then the medians, runs per second and the
# ratios pool / plain. Folders are removed between rounds, outside the timings.
#   bench/sweeps/pool_vs_plain.py [ROUNDS [RUNS [JOBS]]]      defaults: 5 rounds, 1000 runs, 2 jobs
#   LINESIM=/path/to/linesim bench/sweeps/pool_vs_plain.py    another build (line_follower beside it)
import os, resource, shutil, statistics, subprocess, sys, tempfile, time

rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
linesim = os.path.abspath(os.environ.get('LINESIM', os.path.join(top, 'build', 'linesim')))
line_follower = os.path.join(os.path.dirname(linesim), 'line_follower')


def load():
    with open('/proc/loadavg') as f:
        return ' '.join(f.read().split()[:3])


def timed(argv, **kw):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kw)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


with tempfile.TemporaryDirectory(prefix='pool_vs_plain.') as scratch:
    sweep = os.path.join(scratch, 'sweep.yaml')
    with open(sweep, 'w') as f:
        f.write(f'name: bench\nseeds: {{from: 1, count: {runs}}}\nreplay: false\n')
    world = os.path.join(scratch, 'world.yaml')
    with open(os.path.join(top, 'worlds', 'default.yaml')) as src, open(world, 'w') as f:
        f.write(src.read() + 'output:\n  summary: summary.json\n')
    plain_dir = os.path.join(scratch, 'plain')
    pool_dir = os.path.join(scratch, 'pool')
    plain_cmd = ['sh', '-c',
                 f"seq {runs} | xargs -P {jobs} -I{{}} sh -c \"mkdir -p '{plain_dir}/{{}}' && "
                 f"cd '{plain_dir}/{{}}' && ROBOT_WORLD='{world}' '{line_follower}' "
                 f"> console.txt 2> summary.txt\""]
    pool_cmd = [linesim, 'sweep', sweep, '--out', pool_dir, '-q', '-j', str(jobs)]
    print(f'{runs} runs a round, {jobs} jobs, {rounds} rounds; {linesim}')
    print(f'load average before: {load()}')
    res = {'pool': [], 'plain': []}
    for r in range(rounds):
        for name, cmd, folder in (('pool', pool_cmd, pool_dir), ('plain', plain_cmd, plain_dir)):
            shutil.rmtree(folder, ignore_errors=True)
            os.sync()
            wall, cpu = timed(cmd)
            res[name].append((wall, cpu))
            print(f'round {r + 1} {name:5s}: wall {wall:6.2f} s ({runs / wall:5.1f} runs/s), '
                  f'cpu {cpu:6.2f} s ({cpu / runs * 1000:5.2f} ms a run); load {load()}',
                  flush=True)
        shutil.rmtree(pool_dir, ignore_errors=True)
        shutil.rmtree(plain_dir, ignore_errors=True)
    med = {n: (statistics.median(w for w, _ in v), statistics.median(c for _, c in v))
           for n, v in res.items()}
    for n, (w, c) in med.items():
        print(f'median {n:5s}: wall {w:6.2f} s ({runs / w:5.1f} runs/s), '
              f'cpu {c:6.2f} s ({c / runs * 1000:5.2f} ms a run)')
    print(f'pool / plain: wall {med["pool"][0] / med["plain"][0]:.3f}, '
          f'cpu {med["pool"][1] / med["plain"][1]:.3f}')
    ratios = [p[1] / q[1] for p, q in zip(res['pool'], res['plain'])]
    print('per-round cpu ratios: ' + ' '.join(f'{x:.3f}' for x in ratios))
    print(f'load average after: {load()}')
