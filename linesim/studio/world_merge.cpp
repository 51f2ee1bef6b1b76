#include "linesim/studio/world_merge.hpp"

#include <yaml-cpp/yaml.h>

#include "linesim/studio/world_views.hpp"
#include "sim/field_error.hpp"

namespace linesim::studio {

std::string merge_edited_line(const std::string& base_text, const std::string& edited_text,
                              std::size_t line, const std::string& base_dir) {
    // The world's loader first: its bounds (size, counts, aliases) hold before yaml-cpp builds a
    // tree of either text.
    parse_page_world(base_text, base_dir);
    parse_page_world(edited_text, base_dir);
    YAML::Node base = YAML::Load(base_text);
    const YAML::Node edited = YAML::Load(edited_text);
    const YAML::Node edited_lines = edited["lines"];
    if (!edited_lines || !edited_lines.IsSequence() || edited_lines.size() == 0) {
        throw sim::WorldFileError("the edited track has no line to save; draw one first");
    }
    YAML::Node lines = base["lines"];
    if (!lines || !lines.IsSequence()) {
        lines = YAML::Node(YAML::NodeType::Sequence);
        base["lines"] = lines;
    }
    if (line > lines.size()) {
        throw sim::WorldFileError("the file has no line " + std::to_string(line) +
                                  " any more; save under another name");
    }
    if (line == lines.size()) {
        lines.push_back(YAML::Node(YAML::NodeType::Map));
    }
    // A fresh node, not an alias another line may share.
    YAML::Node target = YAML::Clone(lines[line]);
    target["start"] = YAML::Clone(edited_lines[0]["start"]);
    target["segments"] = YAML::Clone(edited_lines[0]["segments"]);
    // The editor shows the line's side markers and edits them: its list is the line's.
    if (edited_lines[0]["markers"]) {
        target["markers"] = YAML::Clone(edited_lines[0]["markers"]);
    } else {
        target.remove("markers");
    }
    lines[line] = target;
    YAML::Emitter out;
    out << base;
    // yaml-cpp keeps no comments; the file's opening comment block is kept as it was.
    std::string text;
    std::size_t at = 0;
    while (at < base_text.size() && (base_text[at] == '#' || base_text[at] == '\n')) {
        const std::size_t end = base_text.find('\n', at);
        const std::size_t next = end == std::string::npos ? base_text.size() : end + 1;
        text.append(base_text, at, next - at);
        at = next;
    }
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += out.c_str();
    text += '\n';
    parse_page_world(text, base_dir);
    return text;
}

}  // namespace linesim::studio
