// The plan of one run, made in one place for `linesim run` and for every case of a sweep: the
// world as run (the world file with the settings, its name and the outputs applied, checked by
// the world's own loader), the files its outputs go to in the run folder, the controller's
// command line (its program found, its file arguments made absolute) and the run folder.
// Output paths come from the world as run: a world (or a setting) that names its own
// summary file is read from there.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "linesim/run/world_overrides.hpp"
#include "linesim/run/world_source.hpp"
#include "sim/world_file.hpp"

namespace linesim {

// An output a world may write, and the file it gets in the run folder when the world names
// none.
struct OutputKind {
    const char* key;  // field under output:
    const char* file;
};
inline constexpr OutputKind kOutputKinds[] = {{"replay", "replay.html"},
                                              {"top_view", "top_view.png"},
                                              {"trajectory", "trajectory.csv"},
                                              {"summary", "summary.json"}};

struct PlanRequest {
    WorldSource source;
    std::vector<WorldOverride> settings;  // applied in order
    std::string name;  // what the summaries call the world when it has no name of its own
    // Outputs wanted, by key: each keeps the file the world (or a setting) names, else gets
    // its default file. Every other output is switched off.
    std::vector<std::string> outputs;
    std::string header;      // comment lines at the top of world.yaml
    std::string controller;  // command line; empty: the line_follower beside linesim
    std::string base_dir;    // where the controller's relative file arguments start ("": here)
    bool check_as_written = true;  // load the world file as written first (its own line numbers)
    // The source's text already parsed (load_world_tree), a copy of the caller's own to change;
    // null: parsed here.
    YAML::Node tree{YAML::NodeType::Undefined};
};

struct RunPlan {
    std::string folder;  // set by the caller once made
    std::string world_yaml;
    sim::WorldDesc world;                        // the world as run, outputs aside
    std::map<std::string, std::string> outputs;  // output key -> file in the run folder
    std::vector<std::string> command;            // program (absolute path) and arguments
    // How the run was asked for, for the replay page's header: the controller's command line
    // as given ("line_follower" for the default) and each setting as "key=value".
    std::string controller_text;
    std::vector<std::string> settings_text;

    // The file of output `key` in the run folder, "" when it is off.
    std::string output(const std::string& key) const;
};

// Throws sim::WorldFileError for a world that does not load, OverrideError for a setting that
// cannot be applied, RunError for a controller that cannot be found.
RunPlan plan_run(const PlanRequest& request);

}  // namespace linesim
