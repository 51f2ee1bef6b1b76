#!/usr/bin/env python3
"""The project's line follower in Python with NumPy: the same control law as the C++
controller (line_follower), with the same console lines and Robot.m, byte for byte.

Each step: mark the camera pixels whose hue lies in a red, yellow or blue band and whose colour
lies far enough from grey; show the marks on the display; take the mean column of the marks on
the middle row; steer in proportion to its offset from the middle of the frame.

    ROBOT_WORLD=worlds/default.yaml python3 examples/line_follower.py > console.txt

Every operation below keeps the order of the C++ one: the hue windows' edges fall on last-bit
differences, so a regrouped sum would mark other pixels on some frames.
"""

import math
import sys

import numpy as np

import linesim as robot

TIME_STEP = 16  # [ms] step length and every sensor period
STEP_SECONDS = 0.016  # [s] added to the logged time once per step

PIXEL_THRESHOLD = 9  # the law follows the line only when more pixels than this are marked
GAIN = 7.0
BASE = 1.5
SCALE = 0.5
SPEED_UNIT = 6.28  # [rad/s]
SPEED_LIMIT = 6.28  # [rad/s]
SEARCH_SPEED = 4.71  # [rad/s] both wheels when too few pixels are marked
PERCENT = 100.0
PI = 3.141592653589793

MARK = 250  # green, red and alpha of a marked mask pixel; blue stays 0

LOG_FOOTER = (
    "];\n"
    "time   = A(:,1);\n"
    "x      = A(:,2);\n"
    "y      = A(:,3);\n"
    "omegaL = A(:,4);\n"
    "omegaR = A(:,5);\n"
    "figure(1);\n"
    "plot(x,y,'+');\n"
    "ylabel('y');\n"
    "xlabel('x');\n"
    "figure(2);\n"
    "plot(time,omegaL,time,omegaR);\n"
    "ylabel('omegaL (blue), omegaR (red)');\n"
    "xlabel('time');\n"
)


def acos_like_c(values):
    """acos of each value through the C library's own acos (math.acos), NaN outside -1 .. 1
    as in C. NumPy's arccos may take a vector path whose last bits differ from it."""
    out = np.full(values.shape, np.nan)
    inside = (values >= -1.0) & (values <= 1.0)
    out[inside] = [math.acos(v) for v in values[inside].tolist()]
    return out


def detect_line_pixels(frame, color):
    """Marks the line pixels of a (height, width, 4) BGRA frame. Returns the marked pixels'
    rows and columns (row-major order), their count and the new `color`: the hue of the last
    marked pixel visiting column by column, top to bottom within a column, or the old one."""
    blue = frame[:, :, 0].astype(np.float64)
    green = frame[:, :, 1].astype(np.float64)
    red = frame[:, :, 2].astype(np.float64)
    # The saturation test first, on every pixel; the hue only where it passes (the result is
    # the same, since a pixel is marked only when both hold).
    lowest = np.minimum(np.minimum(red, green), blue)
    total = red + green + blue
    with np.errstate(invalid="ignore", divide="ignore"):
        saturated = (total - lowest) / total > 0.7
    rows, cols = np.nonzero(saturated)
    R, G, B = red[rows, cols], green[rows, cols], blue[rows, cols]
    m = np.minimum(np.minimum(R, G), B)
    s = (R - m) + (G - m) + (B - m) + 0.000001
    r = (R - m) / s
    g = (G - m) / s
    b = (B - m) / s
    num = ((r - g) + (r - b)) * 0.5
    rad = (r - g) * (r - g) + (r - b) * (g - b)
    with np.errstate(invalid="ignore"):
        root = np.sqrt(rad)
    theta = acos_like_c(num / (root + 0.0000001)) * 180 / PI
    hue = np.where(b <= g, theta, 360 - theta)
    marked = (
        ((hue > 50) & (hue < 70))
        | ((hue > 230) & (hue < 250))
        | ((hue > 0) & (hue < 40))
        | ((hue > 330) & (hue < 360))
    )
    rows, cols, hue = rows[marked], cols[marked], hue[marked]
    count = len(rows)
    if count > 0:
        height = frame.shape[0]
        color = float(hue[np.argmax(cols * height + rows)])
    return rows, cols, count, color


def find_line_center(rows, cols, height, width):
    """Mean column, truncated, of the marked pixels on the middle row; 0 when it has none."""
    if width < 1 or height < 1:
        return 0
    on_row = cols[rows == height // 2]
    return int(on_row.sum()) // len(on_row) if len(on_row) > 0 else 0


def limit(omega):
    if omega > SPEED_LIMIT:
        return SPEED_LIMIT
    if omega < -SPEED_LIMIT:
        return -SPEED_LIMIT
    return omega


def compute_wheel_speeds(nr_pels_detected, line_center, image_width):
    """(omegaL, omegaR, percent_error) from the count of marked pixels and the line centre."""
    if nr_pels_detected <= PIXEL_THRESHOLD:
        return SEARCH_SPEED, SEARCH_SPEED, 0.0
    half = image_width // 2
    e = (float(half) - float(line_center)) / float(image_width)
    k = GAIN * e
    omega_left = ((BASE - k) * SCALE) * SPEED_UNIT
    omega_right = ((k + BASE) * SCALE) * SPEED_UNIT
    return limit(omega_left), limit(omega_right), e * PERCENT


def fixed6(value):
    """printf's "%f": Python's "%f" except that C writes a NaN's sign."""
    if value != value:
        return "-nan" if math.copysign(1.0, value) < 0 else "nan"
    return "%f" % value


def main():
    try:
        log = open("Robot.m", "w", buffering=1)  # line-buffered: a killed run keeps its rows
    except OSError as e:
        print(f'line_follower.py: cannot open "Robot.m" for writing: {e.strerror}', file=sys.stderr)
        return 1
    log.write("A = [\n")

    robot.robot_init()
    left_motor = robot.robot_get_device("left wheel motor")
    right_motor = robot.robot_get_device("right wheel motor")
    robot.motor_set_position(left_motor, math.inf)
    robot.motor_set_position(right_motor, math.inf)
    robot.motor_set_velocity(left_motor, 0.0)
    robot.motor_set_velocity(right_motor, 0.0)

    camera = robot.robot_get_device("camera")
    robot.camera_enable(camera, TIME_STEP)
    width = robot.camera_get_width(camera) & 0xFFFF  # kept as 16-bit values, as in C
    height = robot.camera_get_height(camera) & 0xFFFF
    print("Camera width = %d, height = %d" % (width, height))
    display = robot.robot_get_device("display")

    gps = robot.robot_get_device("gps")
    robot.gps_enable(gps, TIME_STEP)

    mask = np.zeros((height, width, 4), dtype=np.uint8)
    color = 0.0  # [deg] hue of the last marked pixel, carried over between steps
    time = 0.0  # [s] running sum of STEP_SECONDS
    write = sys.stdout.write
    rows_written = False

    while robot.robot_step(TIME_STEP) != -1:
        frame = robot.camera_get_image_array(camera)
        rows, cols, nr_pels_detected, color = detect_line_pixels(frame, color)
        line = "nr_pels_detected = %d, Color is %f\n" % (nr_pels_detected, color)
        write(line if "nan" not in line else "nr_pels_detected = %d, Color is %s\n" % (
            nr_pels_detected, fixed6(color)))

        mask.fill(0)
        mask[rows, cols, 1:] = MARK
        image = robot.display_image_new(display, width, height, mask)
        robot.display_image_paste(display, image, 0, 0, 0)
        robot.display_image_delete(display, image)

        line_center = find_line_center(rows, cols, height, width)
        omega_left, omega_right, percent_error = compute_wheel_speeds(
            nr_pels_detected, line_center, width)
        write("line_center = %f, percent error = %f, omegaL = %f, omegaR = %f\n" % (
            float(line_center), percent_error, omega_left, omega_right))

        position = robot.gps_get_values(gps)
        time = time + STEP_SECONDS
        row = "%f %f %f %f %f\n" % (time, position[2], position[0], omega_left, omega_right)
        if "nan" in row:
            row = " ".join(fixed6(v) for v in (time, position[2], position[0],
                                               omega_left, omega_right)) + "\n"
        log.write(row)
        rows_written = True

        robot.motor_set_velocity(left_motor, omega_left)
        robot.motor_set_velocity(right_motor, omega_right)

    if not rows_written:
        # An explicit 0-by-5 matrix keeps the footer's column selections valid.
        log.write("zeros(0,5)\n")
    log.write(LOG_FOOTER)
    log.close()
    robot.robot_cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
