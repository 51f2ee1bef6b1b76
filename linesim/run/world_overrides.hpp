// Settings applied to a world file before a run: `key.path=value` pairs such as `noise.seed=3`,
// `camera.pitch=60`, `duration=30` or `lines[0].width=0.03`, written into the world's YAML tree.
// The result is the world as run, emitted as YAML that loads from any folder: relative file
// paths in it (the floor image) are made absolute against the world file's folder, while output
// paths stay relative, since they name files in the run folder. A file path given in a setting
// starts from the world file's folder too.
//
// Nothing here checks that a key is a field the world knows; loading the resolved text does
// (sim::parse_world names the unknown field).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

namespace linesim {

// A setting that cannot be applied. what() is one line naming the setting.
class OverrideError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct WorldOverride {
    std::string key;      // dotted path with optional [index] parts, e.g. "lines[0].width"
    std::string value;    // YAML text: "3", "red", "[1.0, 2.0]"
    bool remove = false;  // take the key out of its mapping instead (absent means default/off)
};

// `text` as a YAML double-quoted scalar, for a value that must stay one string whatever it
// holds (": ", "#", quotes).
std::string yaml_quoted(const std::string& text);

// Whether a world's YAML text has this key at its top level (false for text that does not
// parse).
bool has_top_level_key(const std::string& world_text, const char* key);

// Splits "key.path=value" at the first '='. Throws OverrideError for text without '=' or with an
// empty or malformed key.
WorldOverride parse_override(const std::string& text);

// The world text with every override applied in order (a later one wins), relative file paths
// made absolute against `base_dir`, emitted as YAML. `header` (may be empty) is written first as
// comment lines. Throws OverrideError when the text is not YAML or a key cannot be set (it
// indexes past a sequence's end, or walks into a scalar).
// The steps of resolve_world, for a caller that also looks at the tree: the text parsed (an
// empty text is an empty mapping), the overrides applied, the tree written out with input
// paths made absolute. Throw OverrideError.
YAML::Node load_world_tree(const std::string& yaml_text);
void apply_overrides(YAML::Node& root, const std::vector<WorldOverride>& overrides);
std::string emit_world(const YAML::Node& root, const std::string& base_dir,
                       const std::string& header = "");

std::string resolve_world(const std::string& yaml_text, const std::string& base_dir,
                          const std::vector<WorldOverride>& overrides,
                          const std::string& header = "");

}  // namespace linesim
