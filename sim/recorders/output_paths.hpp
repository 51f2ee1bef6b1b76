// The files a world's `output` section names, and the checks on their paths. The loader applies
// the naming rules (output_path_problem: pure, nothing touches the disk); a run checks that each
// file can be written (check_outputs_writable) before its first step, not after the whole run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sim/launch_protocol.hpp"
#include "sim/world_desc.hpp"

namespace sim {

// The output files a world may name: the key under `output`, what the file is (for messages),
// and where the path goes in the description. Adding an output: its row here, its field in
// WorldDesc, its recorder (sim/recorders/outputs.cpp).
struct OutputField {
    const char* key;
    const char* what;
    std::string WorldDesc::*path;
};
inline const OutputField kOutputFields[] = {
    {"top_view", "a PNG file", &WorldDesc::top_view_png},
    {"replay", "an HTML file", &WorldDesc::replay_html},
    {"summary", "a JSON file", &WorldDesc::summary_json},
    {"trajectory", "a CSV file", &WorldDesc::trajectory_csv},
};

// What is wrong with an output path of a world (paths are relative to the working directory,
// which is the run folder): `outside` for an absolute path or one with "..", `run_file` for
// one of kRunFolderFiles, `clash` for the same file as others[other] (after "./" and "//" are
// folded). Looks at the text only.
struct OutputPathProblem {
    enum Kind { none, outside, run_file, clash } kind = none;
    std::size_t other = 0;
};
OutputPathProblem output_path_problem(const std::string& path,
                                      const std::vector<std::string>& others);

// Why a file could not be created or overwritten at `path` (relative to the working
// directory), or "" when it can. Tried for real: permission bits say nothing for root, who
// still cannot write on a read-only file system or into /sys. A file that exists keeps its
// content; one that did not is removed again.
std::string why_not_writable(const std::string& path);

// Throws WorldFileError, "source: output.key: expected a PNG file that can be written, got
// "path" (reason)", for the first output of `world` that cannot be written.
void check_outputs_writable(const WorldDesc& world);

}  // namespace sim
