// The loader: the file read whole (bounded), its YAML counted before its tree is built, then
// each section read by its reader (sim/world_sections.hpp).
#include "sim/world_file.hpp"

#include <unistd.h>

#include <string>

#include "sim/regular_file.hpp"
#include "sim/world_sections.hpp"
#include "sim/yaml_fields.hpp"

namespace sim {
namespace {

// The YAML tree costs some 500 bytes a value: 600,000 values (a plainly written world of
// 100,000 arcs has about 500,000) keep a world's tree within about 300 MB.
constexpr std::size_t kMaxYamlNodes = 600000;
// Worlds nest five deep; the limit is far below where the parser's recursion would fail.
constexpr int kMaxYamlDepth = 64;
constexpr std::size_t kMaxNameBytes = 200;  // the world's `name`

}  // namespace

WorldDesc parse_world(const std::string& text, const std::string& source_name,
                      const std::string& base_dir) {
    const FieldReader rd(source_name);
    YAML::Node root;
    try {
        // Counted first, without building anything, so that no input makes the tree large.
        check_yaml_size(text, source_name, kMaxYamlNodes, kMaxYamlDepth);
        root = YAML::Load(text);
    } catch (const YAML::ParserException& e) {
        throw WorldFileError(source_name + ":" + std::to_string(e.mark.line + 1) +
                             ": YAML syntax: " + e.msg);
    }
    WorldDesc w;
    w.source_name = source_name;
    w.name = source_name;
    w.base_dir = base_dir;
    rd.check_map(root, "",
                 {"name", "duration", "floor", "lines", "robot", "camera", "display", "tof",
                  "walls", "lights", "noise", "output"});
    if (!root || root.IsNull()) {
        return w;
    }
    if (root["name"]) {
        w.name = rd.text(root, "name", "name", w.name);
        if (w.name.empty() || w.name.size() > kMaxNameBytes ||
            w.name != printable(w.name, w.name.size())) {
            rd.fail(root["name"], "name",
                    "expected a name of 1 to 200 bytes without control characters, got " +
                        describe(root["name"]));
        }
    }
    w.duration_s = rd.ranged(root, "duration", "duration", w.duration_s, 0.001, 1e8,
                             "a duration from 0.001 to 100000000 s");
    read_floor(rd, root, w);
    read_lines(rd, root, w);
    read_robot(rd, root, w);
    read_camera(rd, root, w);
    read_display(rd, root, w);
    read_tof(rd, root, w);
    read_walls(rd, root, w);
    read_lights(rd, root, w);
    read_noise(rd, root, w);
    read_outputs(rd, root, w);
    return w;
}

WorldDesc load_world_file(const std::string& path) {
    // Only a regular file is a world file: a directory reads as nothing (an empty, valid
    // world), a device as endless data, and a FIFO would block before any check.
    FileKind kind{};
    std::string error;
    const int fd = open_regular_file(path, kind, error);
    if (fd < 0) {
        if (kind == FileKind::missing) {
            throw WorldFileError(path + ": cannot open the world file (" + error + ")");
        }
        throw WorldFileError(
            path + ": expected a world file, got " +
            (kind == FileKind::directory ? "a directory" : "a device, pipe or socket"));
    }
    std::string text;
    bool too_large = false;
    const bool read_ok = read_at_most(fd, kMaxWorldFileBytes, text, too_large, error);
    close(fd);
    if (too_large) {
        throw WorldFileError(path + ": expected a world file of at most " +
                             std::to_string(kMaxWorldFileBytes) + " bytes (4 MiB), got more");
    }
    if (!read_ok) {
        throw WorldFileError(path + ": cannot read the world file (" + error + ")");
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    return parse_world(text, path, dir.empty() ? "/" : dir);
}

}  // namespace sim
