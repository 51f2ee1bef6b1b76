/*
 * Applies key=value settings to a YAML world description and writes the result back as YAML text.
 * parse_override splits each setting and checks its key with parse_key, which turns a path such as
 * robots[1].x into field names and sequence indices. resolve_world loads the world, then, in the
 * order given, either removes a field or walks to it with walk_to and replaces it with the parsed
 * value. Afterwards relative input file paths are joined to the world file's folder, and the
 * header is put on top as comment lines.
 */
#include "linesim/world_overrides.hpp"

#include <yaml-cpp/yaml.h>

#include <cctype>
#include <sstream>
#include <variant>

namespace linesim {
namespace {

// Fields that name a file to read, relative to the world file's folder.
const char* const kInputFileKeys[] = {"floor.image"};

using Step = std::variant<std::string, std::size_t>;  // a mapping key or a sequence index

// Splits a key into steps, so "robots[1].pose.x" gives "robots", 1, "pose", "x". Steps always
// start with a name. An empty key, an empty name such as "a..b", a trailing dot, "[]" or a
// non-digit index throws OverrideError.
std::vector<Step> parse_key(const std::string& key) {
    std::vector<Step> steps;
    std::size_t i = 0;
    const auto bad = [&key](const std::string& why) {
        return OverrideError("setting \"" + key + "\": " + why);
    };
    while (i < key.size()) {
        std::size_t end = i;
        while (end < key.size() && key[end] != '.' && key[end] != '[') {
            ++end;
        }
        if (end == i) {
            throw bad("expected a field name at position " + std::to_string(i + 1));
        }
        steps.emplace_back(key.substr(i, end - i));
        i = end;
        while (i < key.size() && key[i] == '[') {
            const std::size_t close = key.find(']', i);
            if (close == std::string::npos || close == i + 1) {
                throw bad("expected [index] with a number");
            }
            std::size_t index = 0;
            for (std::size_t d = i + 1; d < close; ++d) {
                // close - i > 8 rejects an index of eight or more digits. The index therefore
                // stays below 10^7, and the running sum cannot overflow.
                if (!std::isdigit(static_cast<unsigned char>(key[d])) || close - i > 8) {
                    throw bad("expected [index] with a number");
                }
                index = index * 10 + static_cast<std::size_t>(key[d] - '0');
            }
            steps.emplace_back(index);
            i = close + 1;
        }
        // After a name and its indices, only a dot followed by more text may come, so "a." and
        // "a]b" stop here.
        if (i < key.size()) {
            if (key[i] != '.' || i + 1 == key.size()) {
                throw bad("expected a field name after position " + std::to_string(i));
            }
            ++i;
        }
    }
    if (steps.empty()) {
        throw bad("expected a field name");
    }
    return steps;
}

// The node at `key`, created along the way where mappings lack it. Rebinding with reset()
// rather than assignment: assigning one yaml-cpp node to another overwrites the first's content.
YAML::Node walk_to(YAML::Node root, const std::string& key, const std::vector<Step>& steps) {
    YAML::Node cur;
    cur.reset(root);
    std::string walked;
    for (const Step& step : steps) {
        if (const auto* name = std::get_if<std::string>(&step)) {
            // Fields can only be reached through a node that is neither a scalar nor a sequence.
            if (cur.IsScalar() || cur.IsSequence()) {
                throw OverrideError("setting \"" + key +
                                    "\": " + (walked.empty() ? std::string("the world") : walked) +
                                    " holds no field " + *name);
            }
            walked += (walked.empty() ? "" : ".") + *name;
            YAML::Node next = cur[*name];
            cur.reset(next);
        } else {
            const std::size_t index = std::get<std::size_t>(step);
            // Indices never grow a sequence: the element must already exist, so "list[3]" on a
            // three-element list throws.
            if (!cur.IsSequence() || index >= cur.size()) {
                throw OverrideError("setting \"" + key + "\": " + walked + " has no element " +
                                    std::to_string(index));
            }
            walked.append(1, '[').append(std::to_string(index)).append(1, ']');
            YAML::Node next = cur[index];
            cur.reset(next);
        }
    }
    return cur;
}

// Joins a relative path to base_dir: "floor.png" with "worlds" gives "worlds/floor.png". An
// absolute path, an empty path or an empty base_dir comes back unchanged.
std::string absolute(const std::string& path, const std::string& base_dir) {
    if (path.empty() || path[0] == '/' || base_dir.empty()) {
        return path;
    }
    return base_dir + "/" + path;
}

}  // namespace

// Escapes only double quotes and backslashes, so a"b becomes "a\"b".
std::string yaml_quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Returns false both for text that fails to parse and for a document whose top is not a mapping.
bool has_top_level_key(const std::string& world_text, const char* key) {
    try {
        const YAML::Node root = YAML::Load(world_text);
        return root.IsMap() && root[key];
    } catch (const YAML::Exception&) {
        return false;
    }
}

WorldOverride parse_override(const std::string& text) {
    // Splits at the first '=', so the value may itself contain '=': "a=b=c" gives key "a" and
    // value "b=c".
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) {
        throw OverrideError("setting \"" + text + "\": expected key=value, such as noise.seed=3");
    }
    WorldOverride o{text.substr(0, eq), text.substr(eq + 1)};
    parse_key(o.key);  // throws for a malformed key
    return o;
}

std::string resolve_world(const std::string& yaml_text, const std::string& base_dir,
                          const std::vector<WorldOverride>& overrides, const std::string& header) {
    YAML::Node root;
    try {
        root = YAML::Load(yaml_text);
    } catch (const YAML::Exception& e) {
        throw OverrideError("world: not YAML: " + e.msg);
    }
    // Empty world text loads as null. Replacing it with an empty mapping lets the settings build
    // every field from nothing.
    if (!root || root.IsNull()) {
        root = YAML::Node(YAML::NodeType::Map);
    }
    if (!root.IsMap()) {
        throw OverrideError("world: expected a mapping of fields at the top");
    }
    // Settings apply in order, so a later one on the same key wins, and a removal can undo an
    // earlier setting.
    for (const WorldOverride& o : overrides) {
        if (o.remove) {
            auto steps = parse_key(o.key);
            const Step last = steps.back();
            steps.pop_back();
            const auto* name = std::get_if<std::string>(&last);
            if (name == nullptr) {
                throw OverrideError("setting \"" + o.key + "\": only a field can be removed");
            }
            YAML::Node parent;
            // With no steps before the last name, the field is removed from the top mapping. A
            // parent that is not a mapping leaves the world unchanged.
            parent.reset(steps.empty() ? root : walk_to(root, o.key, steps));
            if (parent.IsMap()) {
                parent.remove(*name);
            }
            continue;
        }
        YAML::Node value;
        try {
            // The value is parsed as YAML, so "3" becomes a number and "[1, 2]" a sequence rather
            // than a string.
            value = YAML::Load(o.value);
        } catch (const YAML::Exception& e) {
            throw OverrideError("setting \"" + o.key + "=" + o.value +
                                "\": value is not YAML: " + e.msg);
        }
        YAML::Node target = walk_to(root, o.key, parse_key(o.key));
        // Assigning to the node that walk_to reached replaces its content inside the world tree.
        target = value;
    }
    // Input paths, the file's own and those set above, start from the world file's folder;
    // the run happens elsewhere.
    for (const char* k : kInputFileKeys) {
        const std::string key = k;
        const auto steps = parse_key(key);
        // Look without creating: only a present scalar is rewritten.
        YAML::Node cur;
        cur.reset(root);
        bool present = true;
        for (const Step& step : steps) {
            // The input file keys hold only field names, so every step is a string here.
            const auto& name = std::get<std::string>(step);
            if (!cur.IsMap() || !cur[name]) {
                present = false;
                break;
            }
            YAML::Node next = cur[name];
            cur.reset(next);
        }
        if (present && cur.IsScalar()) {
            cur = absolute(cur.Scalar(), base_dir);
        }
    }
    YAML::Emitter out;
    out << root;
    if (!out.good()) {
        throw OverrideError("world: cannot be written as YAML: " + out.GetLastError());
    }
    std::ostringstream text;
    std::istringstream lines(header);
    // Each header line becomes its own YAML comment: "run 1\nseed 3" gives "# run 1" and "# seed
    // 3" above the world.
    for (std::string line; std::getline(lines, line);) {
        text << "# " << line << "\n";
    }
    text << out.c_str() << "\n";
    return text.str();
}

}  // namespace linesim
