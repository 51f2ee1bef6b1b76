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


LINE_PIXEL = 0xFAFAFA00  # a marked mask pixel as a little-endian 32-bit word: B 0, G, R, A 250


def pixel_hue(R, G, B):
    """The hue [deg] of one pixel from its channel values (floats 0 .. 255), every operation
    in the C++ classifier's order; NaN where it gives NaN."""
    m = min(R, G, B)
    s = (R - m) + (G - m) + (B - m) + 0.000001
    r = (R - m) / s
    g = (G - m) / s
    b = (B - m) / s
    num = ((r - g) + (r - b)) * 0.5
    rad = (r - g) * (r - g) + (r - b) * (g - b)
    root = math.sqrt(rad) if rad >= 0 else math.nan
    cosine = num / (root + 0.0000001)
    theta = (math.acos(cosine) if -1.0 <= cosine <= 1.0 else math.nan) * 180 / PI
    return theta if b <= g else 360 - theta


def in_window(H):
    return (H > 50 and H < 70) or (H > 230 and H < 250) or (H > 0 and H < 40) or (
        H > 330 and H < 360)


def is_line_pixel(R, G, B):
    """Whether one pixel (channel values as floats) is marked: its hue lies strictly inside a
    window and its smallest channel lies far enough below the channel sum."""
    if not in_window(pixel_hue(R, G, B)):
        return False
    S = R + G + B
    return S > 0 and (S - min(R, G, B)) / S > 0.7  # black: 0 / 0, NaN in C, is not marked


def is_line_colour(colours):
    """For an array of colours (R << 16 | G << 8 | B), whether each is a line colour: its hue
    lies strictly inside (50, 70), (230, 250), (0, 40) or (330, 360) and its smallest channel
    lies far enough below the channel sum. is_line_pixel over arrays, for many colours at
    once; acos is the C library's (math.acos), since NumPy's arccos may differ from it in the
    last bits."""
    R = ((colours >> 16) & 0xFF).astype(np.float64)
    G = ((colours >> 8) & 0xFF).astype(np.float64)
    B = (colours & 0xFF).astype(np.float64)
    m = np.minimum(np.minimum(R, G), B)
    s = (R - m) + (G - m) + (B - m) + 0.000001
    r = (R - m) / s
    g = (G - m) / s
    b = (B - m) / s
    num = ((r - g) + (r - b)) * 0.5
    rad = (r - g) * (r - g) + (r - b) * (g - b)
    S = R + G + B
    with np.errstate(invalid="ignore", divide="ignore"):  # NaN where C gives NaN
        cosine = num / (np.sqrt(rad) + 0.0000001)  # a negative rad gives NaN
        saturated = (S - m) / S > 0.7  # black: 0 / 0 is NaN, not marked
    theta = np.array([math.acos(c) if -1.0 <= c <= 1.0 else math.nan for c in cosine.tolist()])
    theta = theta * 180 / PI
    H = np.where(b <= g, theta, 360 - theta)
    in_window = ((H > 50) & (H < 70)) | ((H > 230) & (H < 250)) | ((H > 0) & (H < 40)) | (
        (H > 330) & (H < 360))
    return in_window & saturated


# Whether a pixel is marked depends on its colour alone, so each colour is classified once,
# the first time a frame shows it, and remembered: 0 not seen yet, 1 not a line colour, 2 a
# line colour. 16 MB of which the system backs only the pages that colours touch.
NOT_SEEN, NOT_LINE, LINE = 0, 1, 2
classified = np.zeros(1 << 24, dtype=np.uint8)


WORD = np.dtype("<u4")  # one BGRA pixel as a little-endian 32-bit word
LINE_WORD = np.uint32(LINE_PIXEL)


class Frame:
    """Views of the camera's frame and buffers for one step's work, made once: the module hands
    out the same array every step (new pixels, same memory), and every NumPy call below writes
    into a buffer of these instead of making a new array."""

    def __init__(self, frame):
        self.frame = frame
        self.height, self.width = frame.shape[0], frame.shape[1]
        self.words = frame.view(WORD).reshape(-1)  # B | G << 8 | R << 16 | A << 24
        self.colours = np.empty(self.words.shape, dtype=WORD)  # B | G << 8 | R << 16
        self.state = np.empty(self.words.shape, dtype=np.uint8)
        self.marked = np.empty(self.words.shape, dtype=bool)  # row after row
        # The marks column by column, top to bottom within a column; read from the last.
        self.by_column = np.empty((self.width, self.height), dtype=bool)
        self.marked_by_column = self.marked.reshape(self.height, self.width).T
        self.by_column_from_last = self.by_column.reshape(-1)[::-1]


# The hue of each colour the last marked pixel has shown (a pure function of the colour).
hue_of = {}


def detect_line_pixels(view, mask_words, color):
    """Marks the line pixels of the frame (a Frame) in the mask (one word per pixel, row after
    row); view.marked holds the marks. Returns the number of marked pixels and the new
    `color`: the hue of the last pixel marked visiting column by column, top to bottom within a
    column, or the old value when none is marked."""
    colours, state, marked = view.colours, view.state, view.marked
    np.bitwise_and(view.words, 0xFFFFFF, out=colours)
    classified.take(colours, out=state)
    if np.minimum.reduce(state) == NOT_SEEN:
        unseen = colours[state == NOT_SEEN]
        if len(unseen) <= 64:  # usually a few pixels of one or two colours: one by one
            for c in set(unseen.tolist()):
                line = is_line_pixel(float(c >> 16), float((c >> 8) & 0xFF), float(c & 0xFF))
                classified[c] = LINE if line else NOT_LINE
        else:
            new = np.unique(unseen)
            classified[new] = np.where(is_line_colour(new), LINE, NOT_LINE)
        classified.take(colours, out=state)
    np.equal(state, LINE, out=marked)
    np.multiply(marked, LINE_WORD, out=mask_words)
    count = np.count_nonzero(marked)
    if count > 0:
        view.by_column[...] = view.marked_by_column
        last = view.by_column.size - 1 - int(view.by_column_from_last.argmax())
        c = int(colours[(last % view.height) * view.width + last // view.height])
        color = hue_of.get(c)
        if color is None:
            color = hue_of[c] = pixel_hue(float(c >> 16), float((c >> 8) & 0xFF), float(c & 0xFF))
    return count, color


def find_line_center(marked, width, height):
    """Mean column, truncated, of the marked pixels on the middle row (marked: one flag per
    pixel, row after row); 0 when it has none."""
    if width < 1 or height < 1:
        return 0
    row_start = (height // 2) * width
    cols = marked[row_start : row_start + width].nonzero()[0].tolist()  # a few columns
    return sum(cols) // len(cols) if cols else 0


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
    mask_words = mask.view(WORD).reshape(-1)
    color = 0.0  # [deg] hue of the last marked pixel, carried over between steps
    time = 0.0  # [s] running sum of STEP_SECONDS
    write = sys.stdout.write
    rows_written = False

    view = None
    while robot.robot_step(TIME_STEP) != -1:
        frame = robot.camera_get_image_array(camera)
        if view is None or view.frame is not frame:
            view = Frame(frame)
        nr_pels_detected, color = detect_line_pixels(view, mask_words, color)
        line = "nr_pels_detected = %d, Color is %f\n" % (nr_pels_detected, color)
        write(line if "nan" not in line else "nr_pels_detected = %d, Color is %s\n" % (
            nr_pels_detected, fixed6(color)))

        image = robot.display_image_new(display, width, height, mask)
        robot.display_image_paste(display, image, 0, 0, 0)
        robot.display_image_delete(display, image)

        line_center = find_line_center(view.marked, width, height)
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
