#!/usr/bin/env python3
"""A line follower with a law of its own, in a few lines of NumPy: a pixel is line when its
brightest channel stands well above its dimmest (the floor is grey), and the robot steers
towards the mean column of the line pixels in the lower half of the frame, slowing down as
the line moves off centre. With no line in view it turns on the spot to look for it.

    ROBOT_WORLD=worlds/figure_eight.yaml python3 examples/steer_to_colour.py
"""

import numpy as np

import linesim as robot

TIME_STEP = 16  # [ms]
MAX_SPEED = 6.0  # [rad/s]
TURN_GAIN = 8.0  # [rad/s] of wheel speed difference per unit of offset (-1 .. 1)

robot.robot_init()
camera = robot.robot_get_device("camera")
robot.camera_enable(camera, TIME_STEP)
left = robot.robot_get_device("left wheel motor")
right = robot.robot_get_device("right wheel motor")
for motor in (left, right):
    robot.motor_set_position(motor, float("inf"))

while robot.robot_step(TIME_STEP) != -1:
    frame = robot.camera_get_image_array(camera)  # (height, width, 4): blue, green, red, alpha
    near = frame[frame.shape[0] // 2 :, :, :3].astype(np.int16)
    line = near.max(axis=2) - near.min(axis=2) > 80
    columns = np.nonzero(line)[1]
    if len(columns) < 5:
        speed_left, speed_right = -2.0, 2.0  # search, turning left
    else:
        half_width = frame.shape[1] / 2
        offset = (columns.mean() - half_width) / half_width  # -1 left edge .. 1 right edge
        forward = MAX_SPEED * (1 - 0.6 * abs(offset))
        speed_left = forward + TURN_GAIN * offset / 2
        speed_right = forward - TURN_GAIN * offset / 2
    robot.motor_set_velocity(left, speed_left)
    robot.motor_set_velocity(right, speed_right)

robot.robot_cleanup()
