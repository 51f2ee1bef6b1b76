#include "linesim/run/run_plan.hpp"

#include <algorithm>

#include "linesim/run/run_folder.hpp"
#include "sim/recorders/output_paths.hpp"

namespace linesim {

std::string RunPlan::output(const std::string& key) const {
    const auto it = outputs.find(key);
    return it == outputs.end() ? "" : it->second;
}

RunPlan plan_run(const PlanRequest& r) {
    // The file as written first, so that its mistakes are reported with its own line numbers.
    if (r.check_as_written && !r.source.path.empty()) {
        sim::parse_world(r.source.text, r.source.path, r.source.base_dir);
    }
    YAML::Node root = r.tree.IsDefined() ? r.tree : load_world_tree(r.source.text);
    apply_overrides(root, r.settings);
    if (!root["name"] && !r.name.empty()) {
        root["name"] = r.name;
    }
    RunPlan plan;
    const YAML::Node given = root["output"];
    for (const OutputKind& kind : kOutputKinds) {
        const bool wanted =
            std::find(r.outputs.begin(), r.outputs.end(), kind.key) != r.outputs.end();
        const bool named = given && given.IsMap() && given[kind.key] &&
                           given[kind.key].IsScalar() && !given[kind.key].Scalar().empty();
        if (!wanted) {
            apply_overrides(root, {{std::string("output.") + kind.key, "", true}});
        } else if (!named) {
            apply_overrides(root, {{std::string("output.") + kind.key, kind.file}});
        }
    }
    plan.world_yaml = emit_world(root, r.source.base_dir, r.header);
    // Its mistakes come from the settings (the file itself loaded above): named without the
    // line of a text nobody sees.
    const std::string label = r.source.name + " with the settings given";
    try {
        plan.world = sim::parse_world(plan.world_yaml, label, "/");
    } catch (const sim::WorldFileError& e) {
        std::string why = e.what();
        if (why.rfind(label + ":", 0) == 0) {
            const std::size_t after = why.find(": ", label.size());
            why = label + why.substr(after == std::string::npos ? label.size() : after);
        }
        throw sim::WorldFileError(why);
    }
    // The outputs' files as the world as run names them (checked against each other and the run
    // folder's own files by the loader; whether they can be written, by the run).
    for (const sim::OutputField& f : sim::kOutputFields) {
        if (!(plan.world.*f.path).empty()) {
            plan.outputs[f.key] = plan.world.*f.path;
        }
    }

    plan.command =
        split_command(r.controller.empty() ? executable_dir() + "/line_follower" : r.controller);
    plan.command = anchor_arguments(plan.command, r.base_dir);
    plan.command[0] = find_executable(plan.command[0]);
    plan.controller_text = r.controller.empty() ? "line_follower" : r.controller;
    for (const WorldOverride& o : r.settings) {
        if (o.key.rfind("output", 0) != 0) {
            plan.settings_text.push_back(o.key + "=" + (o.remove ? "(removed)" : o.value));
        }
    }
    return plan;
}

}  // namespace linesim
