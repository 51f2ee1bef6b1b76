/*
 * Builds one output recorder for each non-empty output path in the world's description, in the
 * order in which their files will be written at the end of the run.
 */
#include "sim/recorders/outputs.hpp"

#include "sim/recorders/replay_page.hpp"
#include "sim/recorders/summary_json.hpp"
#include "sim/recorders/top_view.hpp"
#include "sim/recorders/trajectory_csv.hpp"
#include "sim/world.hpp"

namespace sim {

std::vector<std::unique_ptr<OutputRecorder>> make_outputs(const World& world,
                                                          const MetricsRecorder& metrics) {
    const WorldDesc& w = world.desc();
    std::vector<std::unique_ptr<OutputRecorder>> out;
    if (!w.top_view_png.empty()) {
        // The top view gets the gate's pose only when the metrics have a gate, and nullopt
        // otherwise; the gate width is passed either way.
        out.push_back(std::make_unique<PathPicture>(
            w, world.floor(),
            metrics.has_gate() ? std::optional<Pose2>(metrics.gate_pose()) : std::nullopt,
            metrics.gate_width_m()));
    }
    if (!w.trajectory_csv.empty()) {
        out.push_back(
            std::make_unique<TrajectoryCsv>(w.trajectory_csv, metrics, w.motor_effects()));
    }
    if (!w.replay_html.empty()) {
        out.push_back(std::make_unique<ReplayPage>(w.replay_html, world, metrics));
    }
    // Last: it lists the outputs above that could not be written.
    if (!w.summary_json.empty()) {
        out.push_back(std::make_unique<SummaryJson>(w.summary_json));
    }
    return out;
}

}  // namespace sim
