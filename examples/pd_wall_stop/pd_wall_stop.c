/* A line follower of one's own, in plain C: a proportional-derivative law on the line's offset
 * in the camera's middle row, which also stops the robot before a wall that its time-of-flight
 * sensor sees ahead.
 *
 * It differs from the project's controller (controller/) on purpose: its own pixel test (a
 * saturated colour on a grey floor), a derivative term against overshoot, and a stop. It uses
 * only the robot operations of robot_api/robot_api.h, so it runs in the built-in world when
 * linked with LineSim::world (CMake) or `pkg-config --libs linesim`, and linesim starts it:
 *
 *   linesim run wall_ahead.yaml --controller ./pd_wall_stop
 *
 * It prints one line a second of robot time, and one line when it stops for the wall. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "robot_api/robot_api.h"

enum { TIME_STEP_MS = 16 };

/* The law. Offset e is the line centre's distance from the middle column in half-widths
 * (-1 .. 1, positive to the right); turn = KP * e + KD * de/dt. */
static const double KP = 2.5;                 /* [rad/s] per half-width */
static const double KD = 0.15;                /* [rad/s] per half-width per second */
static const double CRUISE_RAD_S = 4.0;       /* wheel speed on a straight */
static const double SEARCH_RAD_S = 1.5;       /* both wheels while no line is in view */
static const double STOP_DISTANCE_MM = 100.0; /* stop when a wall is nearer than this ahead */
static const int MIN_LINE_PIXELS = 2;         /* in the middle row, to count as the line */

/* A line pixel: one channel well above the smallest, i.e. a saturated colour on a grey floor. */
static int is_line_pixel(const unsigned char* bgra) {
    const int b = bgra[0], g = bgra[1], r = bgra[2];
    const int hi = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
    return hi - lo > 80;
}

int main(void) {
    wb_robot_init();
    const DeviceTag camera = wb_robot_get_device("camera");
    const DeviceTag tof = wb_robot_get_device("tof");
    const DeviceTag left = wb_robot_get_device("left wheel motor");
    const DeviceTag right = wb_robot_get_device("right wheel motor");
    wb_camera_enable(camera, TIME_STEP_MS);
    wb_distance_sensor_enable(tof, TIME_STEP_MS);
    wb_motor_set_position(left, INFINITY);
    wb_motor_set_position(right, INFINITY);
    wb_motor_set_velocity(left, 0.0);
    wb_motor_set_velocity(right, 0.0);
    const int width = wb_camera_get_width(camera);
    const int height = wb_camera_get_height(camera);
    const double dt_s = TIME_STEP_MS / 1000.0;

    double previous_offset = 0.0;
    int stopped = 0;
    long step = 0;
    while (wb_robot_step(TIME_STEP_MS) != -1) {
        ++step;
        const double ahead_mm = wb_distance_sensor_get_value(tof);
        if (!stopped && ahead_mm < STOP_DISTANCE_MM) {
            stopped = 1;
            printf("t = %.3f s: wall %.0f mm ahead, stopping\n", wb_robot_get_time(), ahead_mm);
        }
        double omega_left = 0.0, omega_right = 0.0;
        if (!stopped) {
            const unsigned char* frame = wb_camera_get_image(camera);
            const unsigned char* row = frame + (size_t)4 * (size_t)width * (size_t)(height / 2);
            long sum = 0;
            int count = 0;
            for (int x = 0; x < width; ++x) {
                if (is_line_pixel(row + 4 * x)) {
                    sum += x;
                    ++count;
                }
            }
            if (count >= MIN_LINE_PIXELS) {
                const double half = (width - 1) / 2.0;
                const double offset = ((double)sum / count - half) / half;
                const double turn = KP * offset + KD * (offset - previous_offset) / dt_s;
                previous_offset = offset;
                omega_left = CRUISE_RAD_S + turn;
                omega_right = CRUISE_RAD_S - turn;
            } else {
                omega_left = omega_right = SEARCH_RAD_S;
            }
        }
        wb_motor_set_velocity(left, omega_left);
        wb_motor_set_velocity(right, omega_right);
        if (step % (1000 / TIME_STEP_MS) == 0) {
            printf("t = %.3f s: ahead %.0f mm, wheels %.2f %.2f rad/s\n", wb_robot_get_time(),
                   ahead_mm, omega_left, omega_right);
        }
    }
    printf("%s\n", stopped ? "stopped before the wall" : "never saw the wall");
    wb_robot_cleanup();
    return 0;
}
