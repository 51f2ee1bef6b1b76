/*
 * Applies key=value settings to a world's YAML tree and writes the tree back out as YAML.
 * load_world_tree turns the text into a tree. apply_overrides applies each WorldOverride in order,
 * parsing its key into name and index steps and reaching the node with walk_to. emit_world clones
 * the tree, makes the paths under kInputFileKeys absolute against the world's folder and emits it
 * under a commented header. resolve_world runs these three in that order, and errors are raised as
 * OverrideError naming the setting.
 */
#include "linesim/run/world_overrides.hpp"

#include <yaml-cpp/yaml.h>

#include <cctype>
#include <sstream>
#include <variant>

#include "linesim/common/key_path.hpp"

namespace linesim {
namespace {

// Fields that name a file to read, relative to the world file's folder.
const char* const kInputFileKeys[] = {"floor.image"};

using Step = KeyStep;

std::vector<Step> parse_key(const std::string& key) {
    try {
        return parse_key_path(key);
    } catch (const KeyPathError& e) {
        // The key path's own message is kept, prefixed with the setting it came from.
        throw OverrideError("setting \"" + key + "\": " + e.what());
    }
}

// The node at `key`, created along the way where mappings lack it. Rebinding with reset()
// rather than assignment: assigning one yaml-cpp node to another overwrites the first's content.
YAML::Node walk_to(YAML::Node root, const std::string& key, const std::vector<Step>& steps) {
    YAML::Node cur;
    cur.reset(root);
    std::string walked;
    for (const Step& step : steps) {
        if (const auto* name = std::get_if<std::string>(&step)) {
            // A null or absent node passes this check, which is how a path through missing
            // mappings gets made.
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
            // Indexes reach only existing elements and nothing is appended: with a two-element
            // lines, lines[2].width fails here as "lines has no element 2".
            if (!cur.IsSequence() || index >= cur.size()) {
                throw OverrideError("setting \"" + key + "\": " + walked + " has no element " +
                                    std::to_string(index));
            }
            // walked holds the path so far for messages, e.g. lines[0], then lines[0].width.
            walked.append(1, '[').append(std::to_string(index)).append(1, ']');
            YAML::Node next = cur[index];
            cur.reset(next);
        }
    }
    return cur;
}

std::string absolute(const std::string& path, const std::string& base_dir) {
    // Empty paths, absolute paths and an empty base are returned unchanged; otherwise "floor.png"
    // with base "/w" becomes "/w/floor.png".
    if (path.empty() || path[0] == '/' || base_dir.empty()) {
        return path;
    }
    return base_dir + "/" + path;
}

}  // namespace

std::string yaml_quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Only the quote and the backslash are escaped, so a"b becomes "a\"b".
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

bool has_top_level_key(const std::string& world_text, const char* key) {
    try {
        const YAML::Node root = YAML::Load(world_text);
        // Text that is not a mapping, or does not parse, counts as lacking the key.
        return root.IsMap() && root[key];
    } catch (const YAML::Exception&) {
        return false;
    }
}

WorldOverride parse_override(const std::string& text) {
    // The split is at the first '=', so the value may hold more: "a.b=x=y" gives key "a.b" and
    // value "x=y".
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) {
        throw OverrideError("setting \"" + text + "\": expected key=value, such as noise.seed=3");
    }
    WorldOverride o{text.substr(0, eq), text.substr(eq + 1)};
    // The steps are parsed only to reject a bad key early; the key is kept as text and parsed
    // again when applied.
    parse_key(o.key);  // throws for a malformed key
    return o;
}

YAML::Node load_world_tree(const std::string& yaml_text) {
    YAML::Node root;
    try {
        root = YAML::Load(yaml_text);
    } catch (const YAML::Exception& e) {
        throw OverrideError("world: not YAML: " + e.msg);
    }
    // Empty text loads as nothing, and is then treated as a world with no fields, so settings can
    // still be applied to it.
    if (!root || root.IsNull()) {
        root = YAML::Node(YAML::NodeType::Map);
    }
    if (!root.IsMap()) {
        throw OverrideError("world: expected a mapping of fields at the top");
    }
    return root;
}

void apply_overrides(YAML::Node& root, const std::vector<WorldOverride>& overrides) {
    for (const WorldOverride& o : overrides) {
        if (o.remove) {
            auto steps = parse_key(o.key);
            // Removal acts on the last step's parent, so that step must be a name: lines[0].width
            // can be removed, lines[0] cannot.
            const Step last = steps.back();
            steps.pop_back();
            const auto* name = std::get_if<std::string>(&last);
            if (name == nullptr) {
                throw OverrideError("setting \"" + o.key + "\": only a field can be removed");
            }
            YAML::Node parent;
            parent.reset(steps.empty() ? root : walk_to(root, o.key, steps));
            // When the parent is not a mapping, for example because the path is absent, nothing is
            // removed and no error is raised.
            if (parent.IsMap()) {
                parent.remove(*name);
            }
            continue;
        }
        YAML::Node value;
        try {
            // The value is YAML, so "3" becomes a number, "[1.0, 2.0]" a sequence and "{a: 1}" a
            // mapping that replaces the target whole.
            value = YAML::Load(o.value);
        } catch (const YAML::Exception& e) {
            throw OverrideError("setting \"" + o.key + "=" + o.value +
                                "\": value is not YAML: " + e.msg);
        }
        YAML::Node target = walk_to(root, o.key, parse_key(o.key));
        // Assignment rather than reset() here: it writes the value's content into the node that
        // walk_to reached inside root.
        target = value;
    }
}

std::string emit_world(const YAML::Node& tree, const std::string& base_dir,
                       const std::string& header) {
    // The caller's tree is cloned so rewriting paths leaves it unchanged.
    YAML::Node root = YAML::Clone(tree);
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
            const auto& name = std::get<std::string>(step);
            // A step that meets a non-mapping or an absent key stops the look, and the path is
            // then left as it is.
            if (!cur.IsMap() || !cur[name]) {
                present = false;
                break;
            }
            YAML::Node next = cur[name];
            cur.reset(next);
        }
        // Only a scalar is rewritten; a mapping or sequence at that key is emitted unchanged.
        if (present && cur.IsScalar()) {
            cur = absolute(cur.Scalar(), base_dir);
        }
    }
    YAML::Emitter out;
    out << root;
    // An emitter error ends the call with the emitter's own message.
    if (!out.good()) {
        throw OverrideError("world: cannot be written as YAML: " + out.GetLastError());
    }
    std::ostringstream text;
    std::istringstream lines(header);
    // Each header line becomes one comment line, so "a\nb" gives "# a" and "# b"; an empty header
    // gives none.
    for (std::string line; std::getline(lines, line);) {
        text << "# " << line << "\n";
    }
    text << out.c_str() << "\n";
    return text.str();
}

std::string resolve_world(const std::string& yaml_text, const std::string& base_dir,
                          const std::vector<WorldOverride>& overrides, const std::string& header) {
    YAML::Node root = load_world_tree(yaml_text);
    apply_overrides(root, overrides);
    return emit_world(root, base_dir, header);
}

}  // namespace linesim
