// World files: the loader that turns the YAML text of one world into its description
// (sim/world_desc.hpp). Every field has a default, so an empty file is a valid world; unknown
// fields and out-of-range values are errors that name the file, the line, the field and what
// was expected. Loading only reads: nothing is written to disk (the outputs check their files
// when a run starts, sim/recorders/output_paths.hpp).
#pragma once

#include <cstddef>
#include <string>

#include "sim/field_error.hpp"
#include "sim/world_desc.hpp"

namespace sim {

// Parses a world from YAML text. `source_name` appears in messages; `base_dir` is where relative
// image paths start. Throws WorldFileError (sim/field_error.hpp).
WorldDesc parse_world(const std::string& text, const std::string& source_name,
                      const std::string& base_dir);

// The largest world file read [bytes]: a bigger one is refused before it is parsed.
constexpr std::size_t kMaxWorldFileBytes = 4 * 1024 * 1024;

// Reads and parses a world file. Throws WorldFileError.
WorldDesc load_world_file(const std::string& path);

// The YAML of the default world compiled into the binary (worlds/default.yaml).
const std::string& default_world_text();

}  // namespace sim
