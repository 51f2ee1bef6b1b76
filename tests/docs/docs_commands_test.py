#!/usr/bin/env python3
"""Every shell command README.md and docs/*.md show, run as written.

Each fenced block of those pages names its language. `sh` blocks hold commands a user types:
this test runs every one of them, block by block in the page's order, from a scratch copy of
the repository (symbolic links to the source tree, `build` pointing at the build, its own
`run/` and HOME), with the build's `linesim` on PATH and `python3` the interpreter the module
is built for. A command passes when it exits with status 0, or with the status its comment
states ("# ... exit status 3"). A command that cannot run here (the whole suite, a cluster, a
server that runs until Ctrl-C, minutes of benchmark) is listed in COVERED below with what runs
it instead; the test checks that each test named there exists, and that no row is left over. Any other
block (`text` for output and synopses, `yaml`, `python`, `cmake`) is not run, and a line in a
`text` block that reads as a command with no placeholder in it fails the test: a new command in
the docs either runs here or is listed here.

    docs_commands_test.py <build dir> <source dir> <python the module is built for> <ctest>
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# Commands the pages show that this test does not run, as the page shows them (the comment
# left out), with what runs them instead: a ctest test of this build (it must exist), a line of
# .ci/run (it must be there), or "benchmark": minutes of work (a loop device, 10^4 runs on a
# cluster), run by hand for the figures in BENCHMARKS.md; nothing checks those.
COVERED = {
    # The whole suite and CI's other steps: CI runs them (.ci/run).
    "make test": ".ci/run: make test",
    "make asan": ".ci/run: make asan",
    "make fuzz": ".ci/run: make fuzz",
    "bash .ci/run": ".ci/run: make test",  # CI itself
    # Rewrites the sources; CI runs its check over the same files, changing nothing.
    "make format": ".ci/run: make format-check",
    # Minutes of benchmarks.
    "make bench": "benchmark",
    "bench/python_example.sh": "benchmark",
    # docs/controllers.md's five steps and its install block: make install into a scratch HOME.
    'make install PREFIX="$HOME/linesim"': "InstalledExample.DocsFiveStepsAsWritten",
    "cp -r examples/pd_wall_stop ~/my_controller && cd ~/my_controller":
        "InstalledExample.DocsFiveStepsAsWritten",
    'cmake -S . -B build -DCMAKE_PREFIX_PATH="$HOME/linesim" && cmake --build build':
        "InstalledExample.DocsFiveStepsAsWritten",
    'export PKG_CONFIG_PATH="$HOME/linesim/lib/pkgconfig"': "InstalledExample.DocsFiveStepsAsWritten",
    "cc -o pd_wall_stop pd_wall_stop.c $(pkg-config --cflags --libs linesim)":
        "InstalledExample.DocsFiveStepsAsWritten",
    '"$HOME/linesim/bin/linesim" run wall_ahead.yaml --controller build/pd_wall_stop':
        "InstalledExample.DocsFiveStepsAsWritten",
    'export PYTHONPATH="$HOME/linesim/lib/python3/dist-packages"':
        "InstalledExample.DocsFiveStepsAsWritten",
    '"$HOME/linesim/bin/linesim" run figure_eight --controller '
    '"python3 $HOME/linesim/share/linesim/examples/steer_to_colour.py"':
        "InstalledExample.DocsFiveStepsAsWritten",
    # The studio serves until Ctrl-C: its browser test starts it as the page shows it.
    "build/linesim studio my-tracks": "studio_browser",
    # The realism sweeps: their test runs the page's block as written and checks its tables.
    "build/linesim sweep examples/sweeps/realism.yaml": "realism_sweeps_test",
    "build/linesim sweep examples/sweeps/realism/motor_lag.yaml": "realism_sweeps_test",
    # Slurm: the test that starts a single-node cluster runs docs/sweeps.md's blocks as written.
    "linesim sweep examples/sweeps/ci.yaml": "slurm_sweep_test",
    "linesim sweep examples/sweeps/ci.yaml --out run/sweeps/ci-slurm --slurm --submit":
        "slurm_sweep_test",
    "linesim sweep examples/sweeps/ci.yaml --out run/sweeps/ci-array --slurm --chunk-size 3":
        "slurm_sweep_test",
    "sbatch --wait run/sweeps/ci-array/slurm/sweep.sbatch": "slurm_sweep_test",
    "linesim sweep --collect run/sweeps/ci-array": "slurm_sweep_test",
    "sudo scripts/slurm-cluster.sh start": "slurm_sweep_test",
    'eval "$(scripts/slurm-cluster.sh env)"': "slurm_sweep_test",
    "build/linesim sweep examples/sweeps/ci.yaml --slurm --submit --chunk-size 3": "slurm_sweep_test",
    "scripts/slurm-cluster.sh status": "slurm_sweep_test",
    "sudo scripts/slurm-cluster.sh stop": "slurm_sweep_test",
    # Campaigns of minutes (as root: a loop device, a cluster) for BENCHMARKS.md's figures.
    "printf 'seeds: {from: 1, count: 1000}\\nreplay: false\\nkeep: failed\\n' > thousand.yaml":
        "benchmark",
    "bench/sweeps/loop_ext4_bytes.sh build/linesim thousand.yaml -j 2": "benchmark",
    "printf 'seeds: {from: 1, count: 20}\\nreplay: false\\nkeep: failed\\n' > twenty.yaml":
        "benchmark",
    "ON_DEVICE=1 bench/sweeps/loop_ext4_bytes.sh build/linesim twenty.yaml -j 2": "benchmark",
    "printf 'seeds: {from: 0, count: 1000000}\\nsettings: {duration: 0.5}\\nreplay: false\\n' > s.yaml":
        "benchmark",
    "linesim sweep s.yaml --slurm --out o": "benchmark",
    "linesim sweep --out o --run-chunk 0 --chunk-size 1": "benchmark",
    "python3 bench/sweeps/synth_shards.py o": "benchmark",
    '/usr/bin/time -f "%e s %M KB" linesim sweep --collect o -q': "benchmark",
    "printf 'name: campaign10k\\nseeds: {from: 1, count: 10000}\\n' > tenthousand.yaml":
        "benchmark",
    "sudo nice -n 19 scripts/slurm-cluster.sh start": "benchmark",
    '/usr/bin/time -f "%e s %M KB" linesim sweep tenthousand.yaml --out tenthousand --slurm '
    '--submit --keep failed': "benchmark",
    '/usr/bin/time -f "%e s %M KB" linesim sweep --collect tenthousand -q': "benchmark",
    "du -sb tenthousand && find tenthousand -type f | wc -l": "benchmark",
}

# The first word of a line that reads as a command a user types.
COMMAND_WORDS = {"make", "linesim", "build/linesim", "sudo", "eval", "export", "printf", "cmake",
                 "cc", "python3", "sbatch", "octave", "cp", "cd", "bash"}
PLACEHOLDER = re.compile(r"\[|\.\.\.|\b[A-Z][A-Z0-9_]*\b(?!=)")
FENCE = re.compile(r"^( *)```(\S*)\s*$")


def blocks(path):
    """(line number, language, lines) of each fenced block of a markdown file."""
    out, open_at, lang, indent, body = [], None, "", 0, []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            m = FENCE.match(line.rstrip("\n"))
            if m and open_at is None:
                open_at, indent, lang, body = n, len(m.group(1)), m.group(2), []
            elif m and open_at is not None:
                out.append((open_at, lang, body))
                open_at = None
            elif open_at is not None:
                body.append(line.rstrip("\n")[indent:])
    return out


def strip_comment(line):
    """The line without its shell comment (a # after a space, outside quotes)."""
    quote = None
    for i, c in enumerate(line):
        if quote:
            quote = None if c == quote else quote
        elif c in "'\"":
            quote = c
        elif c == "#" and (i == 0 or line[i - 1] in " \t"):
            return line[:i].rstrip(), line[i:]
    return line.rstrip(), ""


def commands(body):
    """(command as written, its text without comment, its comments) of an sh block."""
    out, pending = [], ""
    for line in body:
        pending += line + "\n"
        if line.endswith("\\"):
            continue
        text, comment = strip_comment(pending.rstrip("\n"))
        if text.strip():
            key = re.sub(r"\s*\\\n\s*", " ", text).strip()
            out.append((pending.rstrip("\n"), key, comment))
        pending = ""
    return out


def scratch_copy(src, build, top):
    """A folder that looks like the source tree to a command, with its own run/ and HOME."""
    root = os.path.join(top, "repo")
    os.makedirs(root)
    for name in os.listdir(src):
        if name not in (".git", "build", "run"):
            os.symlink(os.path.join(src, name), os.path.join(root, name))
    os.symlink(build, os.path.join(root, "build"))
    return root


def main():
    build, src, python, ctest = (os.path.realpath(a) for a in sys.argv[1:5])
    if build != os.path.join(src, "build"):
        print(f"skipped: the docs' commands use {src}/build, not {build}")
        return 77
    pages = [os.path.join(src, "README.md")] + sorted(
        os.path.join(src, "docs", p) for p in os.listdir(os.path.join(src, "docs")) if p.endswith(".md"))
    errors, to_run, used = [], [], set()
    for page in pages:
        rel = os.path.relpath(page, src)
        for line_no, lang, body in blocks(page):
            where = f"{rel}:{line_no}"
            if not lang:
                errors.append(f"{where}: a fenced block without a language: sh for commands "
                              "(run by tests/docs/docs_commands_test.py), text for output or a synopsis")
            elif lang == "sh":
                run = []
                for written, key, comment in commands(body):
                    if key in COVERED:
                        used.add(key)
                    else:
                        m = re.search(r"exit status (\d+)", comment)
                        run.append((written, key, int(m.group(1)) if m else 0))
                if run:
                    to_run.append((where, run))
            elif lang == "text":
                for line in body:
                    words = line.split()
                    if words and words[0] in COMMAND_WORDS and not PLACEHOLDER.search(line):
                        errors.append(f"{where}: '{line.strip()}' reads as a command: put it in an "
                                      "sh block, where this test runs it")

    # Each row of COVERED is used, and names something that runs it.
    tests = subprocess.run([ctest, "--test-dir", build, "-N"], capture_output=True, text=True,
                           check=True).stdout
    names = set(re.findall(r"Test +#\d+: (\S+)", tests))
    ci = open(os.path.join(src, ".ci", "run"), encoding="utf-8").read().splitlines()
    for key, by in COVERED.items():
        if key not in used:
            errors.append(f"COVERED lists '{key}', which no page shows any more")
        if by.startswith(".ci/run: "):
            if by[len(".ci/run: "):] not in ci:
                errors.append(f"'{key}': .ci/run has no line '{by[9:]}'")
        elif by != "benchmark" and by not in names:
            errors.append(f"'{key}': no test {by} in this build")

    top = tempfile.mkdtemp(prefix="docs-commands-")
    try:
        root = scratch_copy(src, build, top)
        home, bin_dir = os.path.join(top, "home"), os.path.join(top, "bin")
        os.makedirs(home)
        os.makedirs(bin_dir)
        os.symlink(os.path.join(build, "linesim"), os.path.join(bin_dir, "linesim"))
        os.symlink(python, os.path.join(bin_dir, "python3"))
        env = {k: v for k, v in os.environ.items() if k not in ("ROBOT_WORLD", "PYTHONPATH")}
        env.update(HOME=home, PATH=bin_dir + os.pathsep + env.get("PATH", ""))
        for n, (where, run) in enumerate(to_run):
            logs = os.path.join(top, f"block-{n}")
            os.makedirs(logs)
            # The block as one shell script, from the copy's top, each command as written
            # followed by a line that keeps its exit status.
            script = [f"cd {root!r}"]
            for i, (written, _, _) in enumerate(run):
                script += ["{", written, f"}} > {logs}/{i}.log 2>&1 < /dev/null",
                           f"echo $? > {logs}/{i}.status"]
            subprocess.run(["bash", "-c", "\n".join(script)], env=env, check=False)
            for i, (written, key, want) in enumerate(run):
                status_file = os.path.join(logs, f"{i}.status")
                got = open(status_file).read().strip() if os.path.exists(status_file) else "none"
                print(f"{where}: {key}: exit status {got}")
                if got != str(want):
                    tail = open(os.path.join(logs, f"{i}.log"), errors="replace").read()[-2000:]
                    errors.append(f"{where}: '{key}' exited with {got}, not {want}:\n{tail}")
    finally:
        shutil.rmtree(top, ignore_errors=True)

    for e in errors:
        print(f"docs_commands_test: {e}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
