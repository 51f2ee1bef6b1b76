"""The Python module linesim: wrong arguments raise clear exceptions (tables of cases), camera
views are zero-copy and stay readable however long they are kept, display images come from
any buffer of the right size, the run ends with -1, and a world that cannot be loaded ends a
script like line_follower."""

import array
import math
import os
import subprocess
import sys
import tempfile
import unittest

import linesim

try:
    import numpy as np
except ImportError:  # the cases that need it fail under CI, skip elsewhere
    np = None


def need_numpy(test):
    if np is None:
        if os.environ.get("CI") == "true":
            test.fail("NumPy is missing (Debian: python3-numpy, see scripts/install-deps.sh)")
        test.skipTest("NumPy is missing")


def write_world(folder, text, name="world.yaml"):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


class Session(unittest.TestCase):
    """Each test runs in a scratch folder with the robot attached to a world of its own."""

    world = "duration: 60\n"

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.previous_cwd = os.getcwd()
        os.chdir(self.folder.name)
        self.addCleanup(os.chdir, self.previous_cwd)
        os.environ["ROBOT_WORLD"] = write_world(self.folder.name, self.world)
        self.addCleanup(os.environ.pop, "ROBOT_WORLD", None)
        self.addCleanup(linesim.robot_cleanup)
        linesim.robot_init()
        self.camera = linesim.robot_get_device("camera")
        self.display = linesim.robot_get_device("display")
        self.gps = linesim.robot_get_device("gps")
        self.left = linesim.robot_get_device("left wheel motor")
        self.ps0 = linesim.robot_get_device("ps0")
        self.ls0 = linesim.robot_get_device("ls0")
        self.tof = linesim.robot_get_device("tof")


class WrongArguments(Session):
    def test_each_raises_a_clear_exception(self):
        image = linesim.display_image_new(self.display, 2, 2, bytes(16))
        deleted = linesim.display_image_new(self.display, 2, 2, bytes(16))
        linesim.display_image_delete(self.display, deleted)
        strided = np.zeros((2, 4, 4), dtype=np.uint8)[:, ::2] if np is not None else None
        # (name, call, exception, text the message must hold)
        cases = [
            ("step_negative", lambda: linesim.robot_step(-16), ValueError, "0 or more, got -16"),
            ("step_float", lambda: linesim.robot_step(16.0), TypeError, "robot_step"),
            ("step_text", lambda: linesim.robot_step("16"), TypeError, "robot_step"),
            ("init_twice", linesim.robot_init, RuntimeError, "already attached"),
            ("device_name_none", lambda: linesim.robot_get_device(None), TypeError, "name"),
            ("device_name_nul", lambda: linesim.robot_get_device("cam\0era"), ValueError, "NUL"),
            ("tag_negative", lambda: linesim.camera_enable(-1, 16), ValueError, "0 .. 65535"),
            ("tag_too_large", lambda: linesim.camera_enable(65536, 16), ValueError,
             "got 65536"),
            ("tag_float", lambda: linesim.camera_enable(1.0, 16), TypeError, "camera_enable"),
            ("tag_zero", lambda: linesim.camera_get_image(0), ValueError, "names no device"),
            ("camera_op_on_gps", lambda: linesim.camera_get_image(self.gps), ValueError,
             "not the camera"),
            ("camera_array_on_display", lambda: linesim.camera_get_image_array(self.display),
             ValueError, "not the camera"),
            ("width_of_motor", lambda: linesim.camera_get_width(self.left), ValueError,
             "names a motor"),
            ("motor_op_on_camera", lambda: linesim.motor_set_velocity(self.camera, 1.0),
             ValueError, "not a motor"),
            ("velocity_text", lambda: linesim.motor_set_velocity(self.left, "fast"), TypeError,
             "motor_set_velocity"),
            ("period_beyond_int", lambda: linesim.camera_enable(self.camera, 2**40), TypeError,
             "camera_enable"),
            ("gps_op_on_display", lambda: linesim.gps_get_values(self.display), ValueError,
             "not the position sensor"),
            ("light_op_on_distance_sensor", lambda: linesim.light_sensor_get_value(self.ps0),
             ValueError, "not a light sensor"),
            ("distance_op_on_light_sensor",
             lambda: linesim.distance_sensor_enable(self.ls0, 16), ValueError,
             "not a distance sensor"),
            ("image_on_camera", lambda: linesim.display_image_new(self.camera, 2, 2, bytes(16)),
             ValueError, "not the display"),
            ("image_format", lambda: linesim.display_image_new(self.display, 2, 2, bytes(16), 5),
             ValueError, "format 5"),
            ("image_width_zero", lambda: linesim.display_image_new(self.display, 0, 2, b""),
             ValueError, "at least 1"),
            ("image_height_negative",
             lambda: linesim.display_image_new(self.display, 2, -1, bytes(16)), ValueError,
             "at least 1"),
            ("image_short", lambda: linesim.display_image_new(self.display, 2, 2, bytes(15)),
             ValueError, "= 16 bytes (blue, green, red, alpha), got 15"),
            ("image_long", lambda: linesim.display_image_new(self.display, 2, 2, bytes(17)),
             ValueError, "got 17"),
            # width * height * 4 overflows 32 bits: the size is checked in 64.
            ("image_huge", lambda: linesim.display_image_new(self.display, 65536, 65536,
                                                             bytes(16)),
             ValueError, "17179869184 bytes"),
            ("image_from_list", lambda: linesim.display_image_new(self.display, 2, 2, [0] * 16),
             TypeError, "bytes-like object (bytes, bytearray, memoryview, NumPy array), got list"),
            ("image_from_text", lambda: linesim.display_image_new(self.display, 2, 2, "x" * 16),
             TypeError, "got str"),
            ("paste_not_an_image",
             lambda: linesim.display_image_paste(self.display, bytes(16), 0, 0), TypeError,
             "display_image_paste"),
            ("paste_on_camera", lambda: linesim.display_image_paste(self.camera, image, 0, 0),
             ValueError, "not the display"),
            ("paste_deleted", lambda: linesim.display_image_paste(self.display, deleted, 0, 0),
             ValueError, "the image was deleted"),
            ("delete_twice", lambda: linesim.display_image_delete(self.display, deleted),
             ValueError, "the image was deleted"),
        ]
        if np is not None:
            cases.append(("image_strided",
                          lambda: linesim.display_image_new(self.display, 2, 2, strided),
                          ValueError, "contiguous"))
        for name, call, error, text in cases:
            with self.subTest(name):
                with self.assertRaises(error) as raised:
                    call()
                self.assertIn(text, str(raised.exception))
        need_numpy(self)

    def test_camera_pixels_cannot_be_written(self):
        linesim.robot_step(16)
        view = linesim.camera_get_image(self.camera)
        with self.assertRaises(TypeError):
            view[0, 0, 0] = 1
        need_numpy(self)
        pixels = linesim.camera_get_image_array(self.camera)
        with self.assertRaises(ValueError):
            pixels[0, 0, 0] = 1


class BeforeInit(unittest.TestCase):
    """Without robot_init every operation that needs the robot raises; robot_get_device and
    robot_cleanup work (the tags are fixed, cleanup of nothing does nothing)."""

    def test_operations_raise_until_init(self):
        linesim.robot_cleanup()
        camera = linesim.robot_get_device("camera")
        self.assertEqual(linesim.robot_get_device("camera"), camera)
        display = linesim.robot_get_device("display")
        cases = [
            ("robot_step", lambda: linesim.robot_step(16)),
            ("robot_get_time", linesim.robot_get_time),
            ("camera_enable", lambda: linesim.camera_enable(camera, 16)),
            ("camera_get_width", lambda: linesim.camera_get_width(camera)),
            ("camera_get_image", lambda: linesim.camera_get_image(camera)),
            ("display_image_new", lambda: linesim.display_image_new(display, 1, 1, bytes(4))),
            ("gps_get_values", lambda: linesim.gps_get_values(linesim.robot_get_device("gps"))),
            ("motor_set_velocity",
             lambda: linesim.motor_set_velocity(linesim.robot_get_device("left wheel motor"), 1)),
            ("light_sensor_get_value",
             lambda: linesim.light_sensor_get_value(linesim.robot_get_device("ls3"))),
        ]
        for name, call in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(RuntimeError, name + ": .*call robot_init"):
                    call()


class RunEnd(Session):
    world = "duration: 0.048\n"  # three steps of 16 ms

    def test_step_returns_minus_one_once_the_duration_has_elapsed(self):
        self.assertEqual([linesim.robot_step(16) for _ in range(5)], [0, 0, 0, -1, -1])
        self.assertEqual(linesim.robot_get_time(), 0.048)


class Sensors(Session):
    def test_readings_nan_before_the_first_step_and_numbers_after(self):
        linesim.gps_enable(self.gps, 16)
        linesim.distance_sensor_enable(self.ps0, 16)
        linesim.distance_sensor_enable(self.tof, 16)
        linesim.light_sensor_enable(self.ls0, 16)
        before = linesim.gps_get_values(self.gps)
        self.assertIsInstance(before, tuple)
        self.assertTrue(all(math.isnan(v) for v in before))
        self.assertTrue(math.isnan(linesim.distance_sensor_get_value(self.ps0)))
        linesim.robot_step(16)
        x, y, z = linesim.gps_get_values(self.gps)
        self.assertEqual((x, z), (0.0, 0.0))  # the default start, at rest
        for reading in (linesim.distance_sensor_get_value(self.ps0),
                        linesim.distance_sensor_get_value(self.tof),
                        linesim.light_sensor_get_value(self.ls0)):
            self.assertFalse(math.isnan(reading))


class RealismSettings(Session):
    """The world's realism settings reach a Python controller like any world field: with a motor
    lag of 0.1 s, the distance after t of a speed step is r w (t - tau (1 - e^(-t/tau)))."""

    world = "duration: 60\nrobot: {motor_time_constant: 0.1}\n"

    def test_motor_lag_as_the_model_says(self):
        right = linesim.robot_get_device("right wheel motor")
        linesim.gps_enable(self.gps, 16)
        for motor in (self.left, right):
            linesim.motor_set_position(motor, math.inf)
            linesim.motor_set_velocity(motor, 5.0)
        for _ in range(25):
            linesim.robot_step(16)
        x, _, _ = linesim.gps_get_values(self.gps)
        t = 0.4
        expected = 0.0205 * 5.0 * (t - 0.1 * (1 - math.exp(-t / 0.1)))
        self.assertAlmostEqual(x, expected, delta=1e-3 * expected)
        self.assertLess(x, 0.0205 * 5.0 * t * 0.8)  # well short of the lag-free distance


class CameraViews(Session):
    # A straight red line along the robot's heading, a camera of 8 x 6 pixels.
    world = """duration: 60
camera: {width: 8, height: 6}
lines:
  - start: {x: -0.5, z: 0.0, heading: 0}
    color: red
    segments: [{straight: 2.0}]
"""

    def setUp(self):
        super().setUp()
        linesim.camera_enable(self.camera, 16)
        linesim.robot_step(16)

    def test_memoryview_is_the_frame_without_a_copy(self):
        need_numpy(self)
        view = linesim.camera_get_image(self.camera)
        pixels = linesim.camera_get_image_array(self.camera)
        self.assertEqual((view.shape, view.format, view.readonly), ((6, 8, 4), "B", True))
        self.assertEqual((pixels.shape, pixels.dtype), ((6, 8, 4), np.uint8))
        self.assertTrue(np.shares_memory(np.asarray(view), pixels))
        self.assertEqual(bytes(view), pixels.tobytes())
        # The line is red (B, G, R = low, low, high) at the middle of the middle row; the
        # floor is the default grey; alpha is 255 everywhere.
        blue, green, red, alpha = pixels[3, 4]
        self.assertGreater(int(red), 150)
        self.assertLess(int(green), 100)
        self.assertTrue((pixels[:, :, 3] == 255).all())

    def test_views_kept_past_steps_and_cleanup_stay_readable(self):
        need_numpy(self)
        view = linesim.camera_get_image(self.camera)
        pixels = linesim.camera_get_image_array(self.camera)
        linesim.motor_set_velocity(self.left, 6.0)  # turn away from the line
        for _ in range(30):
            linesim.robot_step(16)
        latest = linesim.camera_get_image_array(self.camera)
        self.assertTrue(np.shares_memory(latest, pixels))  # the same frame buffer, updated
        last_frame = latest.copy()
        linesim.robot_cleanup()
        # Another session, another world and camera size, while the old views are kept: they
        # still read the old session's last frame, which no one has freed.
        os.environ["ROBOT_WORLD"] = write_world(self.folder.name, "camera: {width: 3, height: 2}\n",
                                                "other.yaml")
        linesim.robot_init()
        linesim.camera_enable(self.camera, 16)
        linesim.robot_step(16)
        self.assertEqual(linesim.camera_get_image_array(self.camera).shape, (2, 3, 4))
        self.assertEqual(bytes(view), last_frame.tobytes())
        self.assertTrue((pixels == last_frame).all())


class DisplayImages(Session):
    def test_any_buffer_of_the_right_size_makes_an_image(self):
        width, height = 3, 2
        size = width * height * 4
        buffers = [
            ("bytes", bytes(range(size))),
            ("bytearray", bytearray(size)),
            ("memoryview", memoryview(bytearray(size))),
            ("array_of_words", array.array("I", [0x00FAFAFA] * (width * height))),
        ]
        if np is not None:
            buffers += [
                ("numpy_frame", np.zeros((height, width, 4), dtype=np.uint8)),
                ("numpy_flat", np.zeros(size, dtype=np.uint8)),
                ("numpy_words", np.zeros(width * height, dtype=np.uint32)),
            ]
        for name, pixels in buffers:
            with self.subTest(name):
                image = linesim.display_image_new(self.display, width, height, pixels)
                self.assertEqual((image.width, image.height, image.deleted), (3, 2, False))
                # Off the display's edges too: clipped, never out of bounds.
                for x, y in ((0, 0), (-2, -1), (51, 38), (10000, -10000)):
                    linesim.display_image_paste(self.display, image, x, y, 0)
                linesim.display_image_delete(self.display, image)
                self.assertTrue(image.deleted)
        need_numpy(self)

    def test_an_image_dropped_without_delete_is_released(self):
        for _ in range(1000):
            linesim.display_image_paste(
                self.display, linesim.display_image_new(self.display, 1, 1, bytes(4)), 0, 0)


def run_script(code, world_text=None, world_path=None):
    """Runs a Python script as its own process in a scratch folder; returns (status, stdout,
    stderr)."""
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ)
        env.pop("ROBOT_WORLD", None)
        if world_text is not None:
            env["ROBOT_WORLD"] = write_world(folder, world_text)
        elif world_path is not None:
            env["ROBOT_WORLD"] = world_path
        done = subprocess.run([sys.executable, "-c", code], cwd=folder, env=env,
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout, done.stderr


class Processes(unittest.TestCase):
    def test_a_world_that_cannot_be_loaded_ends_the_script_with_one_line_and_status_2(self):
        cases = [
            ("missing_file", None, "/nonexistent/world.yaml", "/nonexistent/world.yaml"),
            ("bad_field", "duration: 0\n", None, "duration: expected a duration"),
        ]
        code = "import linesim\nprint('before', flush=False)\nlinesim.robot_init()\nprint('after')\n"
        for name, text, path, message in cases:
            with self.subTest(name):
                status, out, err = run_script(code, world_text=text, world_path=path)
                self.assertEqual(status, 2)
                self.assertEqual(out, "before\n")  # printed before the error, not lost
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(message, err)

    def test_world_error_can_be_caught(self):
        code = ("import linesim\ntry:\n    linesim.robot_init()\nexcept linesim.WorldError as e:\n"
                "    print(e.code, 'duration' in e.message)\n")
        status, out, _ = run_script(code, world_text="duration: -1\n")
        self.assertEqual((status, out), (0, "2 True\n"))

    def test_a_script_that_ends_without_cleanup_still_gets_the_summary(self):
        code = ("import linesim\nlinesim.robot_init()\nfor _ in range(3):\n"
                "    linesim.robot_step(16)\nraise SystemExit(5)\n")
        status, _, err = run_script(code)
        self.assertEqual(status, 5)
        self.assertIn("run: 3 steps", err)


if __name__ == "__main__":
    unittest.main()
