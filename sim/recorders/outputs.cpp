#include "sim/recorders/outputs.hpp"

#include "sim/recorders/top_view.hpp"
#include "sim/world.hpp"

namespace sim {

std::vector<std::unique_ptr<OutputRecorder>> make_outputs(const World& world,
                                                          const MetricsRecorder& /*metrics*/) {
    const WorldDesc& w = world.desc();
    std::vector<std::unique_ptr<OutputRecorder>> out;
    if (!w.top_view_png.empty()) {
        out.push_back(std::make_unique<PathPicture>(w, world.floor()));
    }
    return out;
}

}  // namespace sim
