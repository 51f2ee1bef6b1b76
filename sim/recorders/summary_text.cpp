#include "sim/recorders/summary_text.hpp"

#include <cstdio>

namespace sim {

std::string summary_text(const RunMetrics& m, const std::string& world_name, double wall_s) {
    char buf[1024];
    std::string out = "world: " + world_name + "\n";
    std::snprintf(buf, sizeof buf,
                  "run: %lld steps, robot time %.3f s, wall time %.3f s, %.0fx real time\n",
                  static_cast<long long>(m.steps), m.robot_time_s, wall_s,
                  wall_s > 0 ? m.robot_time_s / wall_s : 0.0);
    out += buf;
    if (m.laps_counted) {
        std::snprintf(buf, sizeof buf, "path: %.3f m travelled, %lld laps completed (%.2f)\n",
                      m.distance_travelled_m, static_cast<long long>(m.laps_completed),
                      m.lap_fraction);
    } else {
        std::snprintf(buf, sizeof buf, "path: %.3f m travelled, laps not counted\n",
                      m.distance_travelled_m);
    }
    out += buf;
    if (m.measured_steps > 0) {
        std::snprintf(buf, sizeof buf,
                      "line: distance from centre to %s: mean %.1f mm, max %.1f mm\n",
                      m.distance_to_centre ? "nearest line centre" : "nearest line pixel",
                      1000 * m.mean_distance_m, 1000 * m.max_distance_m);
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "camera: %lld frames, no line in view for %.3f s\n",
                  static_cast<long long>(m.frames), m.line_lost_s);
    out += buf;
    return out;
}

}  // namespace sim
