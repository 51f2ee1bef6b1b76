"""The Python examples on the built-in world: examples/line_follower.py prints the same console
lines and writes the same Robot.m as line_follower, byte for byte, on a table of worlds; a stop
signal ends it with a complete Robot.m; its classifier marks the colours it must; the short
example of a law of its own follows the default track.

Needs NumPy: fails without it when CI=true, skips elsewhere."""

import importlib.util
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.environ["LINESIM_SOURCE_DIR"]
LINE_FOLLOWER = os.environ["LINE_FOLLOWER"]
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "line_follower.py")
OWN_LAW = os.path.join(SOURCE_DIR, "examples", "steer_to_colour.py")
WORLDS = os.path.join(SOURCE_DIR, "worlds")

try:
    import numpy  # noqa: F401
except ImportError:
    numpy = None


def need_numpy(test):
    if numpy is None:
        if os.environ.get("CI") == "true":
            test.fail("NumPy is missing (Debian: python3-numpy, see scripts/install-deps.sh)")
        test.skipTest("NumPy is missing")


def run(command, folder, world):
    """Runs a controller in `folder` with ROBOT_WORLD = world (unset for None): status,
    console, Robot.m (bytes), stderr."""
    env = dict(os.environ)
    env.pop("ROBOT_WORLD", None)
    if world is not None:
        env["ROBOT_WORLD"] = world
    done = subprocess.run(command, cwd=folder, env=env, capture_output=True, timeout=300)
    with open(os.path.join(folder, "Robot.m"), "rb") as f:
        robot_m = f.read()
    return done.returncode, done.stdout, robot_m, done.stderr.decode()


# A closed track drawn with noise on: camera noise gives every frame colours never seen before
# (the example's colour table fills all the time), wheel noise moves the robot off its
# noiseless path.
NOISY_WORLD = """duration: 30
noise: {seed: 7, camera: 25, wheel_speed: 0.05}
lines:
  - start: {x: 0.0, z: 0.0, heading: 0}
    color: blue
    segments:
      - {straight: 0.4}
      - {arc: 180, radius: 0.2, color: yellow}
      - {straight: 0.4}
      - {arc: 180, radius: 0.2}
"""


class SameAsLineFollower(unittest.TestCase):
    def test_console_and_robot_m_byte_for_byte(self):
        need_numpy(self)
        with tempfile.TemporaryDirectory() as scratch:
            noisy = os.path.join(scratch, "noisy.yaml")
            one_step = os.path.join(scratch, "one_step.yaml")
            with open(noisy, "w") as f:
                f.write(NOISY_WORLD)
            with open(one_step, "w") as f:
                f.write("duration: 0.001\n")
            cases = [
                ("built_in_default", None),
                ("default_file", os.path.join(WORLDS, "default.yaml")),
                ("figure_eight", os.path.join(WORLDS, "figure_eight.yaml")),
                ("image_track", os.path.join(WORLDS, "image_track.yaml")),
                ("noisy", noisy),
                ("one_step", one_step),
            ]
            for name, world in cases:
                with self.subTest(name):
                    c_dir = os.path.join(scratch, name, "c")
                    py_dir = os.path.join(scratch, name, "py")
                    os.makedirs(c_dir)
                    os.makedirs(py_dir)
                    c = run([LINE_FOLLOWER], c_dir, world)
                    py = run([sys.executable, EXAMPLE], py_dir, world)
                    self.assertEqual(c[0], 0, c[3])
                    self.assertEqual(py[0], 0, py[3])
                    self.assertGreater(len(c[1]), 0)
                    self.assertEqual(py[1], c[1])  # console
                    self.assertEqual(py[2], c[2])  # Robot.m
                    # The world's summary too, but for the wall time.
                    strip = [line for line in c[3].splitlines() if not line.startswith("run:")]
                    self.assertEqual(
                        [line for line in py[3].splitlines() if not line.startswith("run:")], strip)


def count_lines(path):
    try:
        with open(path, "rb") as f:
            return f.read().count(b"\n")
    except FileNotFoundError:
        return 0


class StopSignal(unittest.TestCase):
    """Ctrl-C (SIGINT) or SIGTERM ends the Python controller as it ends line_follower: the
    world's handler, not Python's KeyboardInterrupt, takes the signal; the next step returns
    -1, the footer is written and the status is 0."""

    def test_signal_ends_the_run_with_a_complete_robot_m(self):
        need_numpy(self)
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal.Signals(sig).name), tempfile.TemporaryDirectory() as folder:
                world = os.path.join(folder, "endless.yaml")
                with open(world, "w") as f:
                    f.write("duration: 100000000\n")
                env = dict(os.environ, ROBOT_WORLD=world)
                with open(os.path.join(folder, "console.txt"), "wb") as out, \
                        open(os.path.join(folder, "stderr.txt"), "wb") as err:
                    child = subprocess.Popen([sys.executable, EXAMPLE], cwd=folder, env=env,
                                             stdout=out, stderr=err)
                    robot_m = os.path.join(folder, "Robot.m")
                    deadline = time.monotonic() + 120
                    while count_lines(robot_m) < 200 and time.monotonic() < deadline:
                        time.sleep(0.01)
                    child.send_signal(sig)
                    status = child.wait(timeout=120)
                with open(robot_m, "rb") as f:
                    text = f.read()
                with open(os.path.join(folder, "stderr.txt")) as f:
                    stderr = f.read()
                self.assertEqual(status, 0, stderr)
                self.assertNotIn("Traceback", stderr)
                self.assertTrue(text.endswith(b"xlabel('time');\n"))
                rows = text.count(b"\n") - 15  # header and 14 footer lines
                self.assertGreaterEqual(rows, 200)
                # Two console lines per step and the camera size.
                self.assertEqual(count_lines(os.path.join(folder, "console.txt")), 1 + 2 * rows)


def load_example():
    spec = importlib.util.spec_from_file_location("python_line_follower", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Classifier(unittest.TestCase):
    """The example's classifier, one colour at a time and as arrays, on colours whose marking
    is known from the hue and saturation formula (window edges fall on last bits)."""

    # (R, G, B), marked
    COLOURS = [
        ((255, 0, 0), True),  # hue 0.0256
        ((255, 255, 0), True),  # 60.000007
        ((0, 0, 255), True),  # 240.000003
        ((0, 255, 0), False),  # 120
        ((255, 0, 255), False),  # 300
        ((0, 128, 255), False),  # 209.87
        ((0, 0, 0), False),  # grey: hue 90; and 0 / 0 in the saturation test
        ((255, 255, 255), False),
        ((1, 0, 0), True),
        ((40, 0, 0), True),
        ((255, 128, 128), True),  # saturation ratio 0.7495
        ((255, 180, 180), True),  # 0.7073
        ((255, 200, 200), False),  # 0.6947
        ((80, 60, 60), False),  # exactly 0.7: not above it
        ((255, 170, 0), False),  # 40.89
        ((255, 0, 60), True),  # 347.0
        ((255, 166, 0), True),
        ((255, 167, 0), False),
        ((255, 207, 0), False),
        ((255, 208, 0), True),
        ((208, 255, 0), True),
        ((207, 255, 0), False),
        ((0, 47, 255), True),
        ((0, 48, 255), False),
        ((47, 0, 255), True),
        ((48, 0, 255), False),
        ((255, 0, 127), True),
        ((255, 0, 128), False),
    ]

    def test_marks_by_colour(self):
        need_numpy(self)
        example = load_example()
        colours = numpy.array([r << 16 | g << 8 | b for (r, g, b), _ in self.COLOURS],
                              dtype=numpy.uint32)
        as_arrays = example.is_line_colour(colours)
        for i, ((r, g, b), marked) in enumerate(self.COLOURS):
            with self.subTest(f"rgb_{r}_{g}_{b}"):
                self.assertEqual(example.is_line_pixel(float(r), float(g), float(b)), marked)
                self.assertEqual(bool(as_arrays[i]), marked)

    def test_arrays_and_single_pixels_agree_on_a_grid_of_colours(self):
        need_numpy(self)
        example = load_example()
        steps = numpy.arange(0, 256, 15, dtype=numpy.uint32)
        r, g, b = numpy.meshgrid(steps, steps, steps, indexing="ij")
        colours = (r << 16 | g << 8 | b).reshape(-1)
        as_arrays = example.is_line_colour(colours)
        one_by_one = [example.is_line_pixel(float(c >> 16), float((c >> 8) & 0xFF),
                                            float(c & 0xFF)) for c in colours.tolist()]
        self.assertEqual(as_arrays.tolist(), one_by_one)
        self.assertTrue(0 < sum(one_by_one) < len(one_by_one))


class OwnLaw(unittest.TestCase):
    def test_docs_show_it_as_it_is(self):
        with open(os.path.join(SOURCE_DIR, "docs", "controllers.md")) as f:
            docs = f.read()
        section = docs[docs.index("## Controllers in Python"):]
        start = section.index("```python\n") + len("```python\n")
        shown = section[start:section.index("```\n", start)]
        with open(OWN_LAW) as f:
            self.assertEqual(shown, f.read())

    def test_follows_the_default_track_round(self):
        need_numpy(self)
        with tempfile.TemporaryDirectory() as folder:
            done = subprocess.run([sys.executable, OWN_LAW], cwd=folder,
                                  env={k: v for k, v in os.environ.items() if k != "ROBOT_WORLD"},
                                  capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("1 lap completed", done.stderr)
        self.assertIn("no line in view for 0.000 s", done.stderr)


if __name__ == "__main__":
    unittest.main()
