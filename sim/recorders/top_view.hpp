// A picture of a run: the floor seen from above (z to the right, x up, as Robot.m plots it)
// with the path of the robot's centre drawn on it, readable at any size: the path a few pixels
// wide, a ring at the start, arrows along the path every so often in the direction driven, and
// a scale bar; a square where it ended and, when laps are timed, the start/finish gate as a
// chequered bar across the line. The path is marked in a fixed-size bitmap as the run goes and the
// arrows are capped in number, so memory does not grow with the run's length.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/floor_texture.hpp"
#include "sim/recorders/floor_picture.hpp"
#include "sim/recorders/recorder.hpp"

namespace sim {

class PathPicture final : public OutputRecorder {
  public:
    // The path starts at the robot's start pose. `gate`: the start/finish gate, if any, and the
    // line's width there.
    PathPicture(const WorldDesc& world, const FloorTexture& floor,
                std::optional<Pose2> gate = std::nullopt, double gate_line_width_m = 0);

    void on_step(const StepEvent& e) override;

    // Writes the PNG to world.top_view_png.
    bool write(const RunOutcome& outcome, std::string& error) override;

    // The picture as it would be written now.
    RgbaImage picture() const;

  private:
    struct Arrow {
        double x_m, z_m, heading_rad;
    };
    // Extends the path to (x, z) from the previous point.
    void add(double x_m, double z_m);
    void mark(double x_m, double z_m);

    const FloorTexture& floor_;
    PictureFrame frame_;
    std::vector<unsigned char> path_;
    bool has_last_ = false;
    double last_x_ = 0, last_z_ = 0;
    double start_x_m_ = 0, start_z_m_ = 0;
    double arrow_spacing_m_ = 0;
    double since_arrow_m_ = 0;
    std::vector<Arrow> arrows_;
    std::optional<Pose2> gate_;
    double gate_line_width_m_ = 0;
};

}  // namespace sim
