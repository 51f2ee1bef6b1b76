// JSON is a subset of YAML's flow style, so the YAML parser the world already uses reads it.
#include "linesim/summary_json.hpp"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace linesim {
namespace {

// Wraps the parsed root mapping and the source name. Each accessor looks up one key, checks its
// shape and converts it, or throws SummaryError, so parsing stops at the first bad key.
class Fields {
  public:
    Fields(const YAML::Node& root, std::string source) : root_(root), source_(std::move(source)) {}

    // Example: source run/summary.json, key steps, expected "an integer" gives "run/summary.json:
    // steps: expected an integer".
    [[noreturn]] void fail(const char* key, const char* expected) const {
        throw SummaryError(source_ + ": " + key + ": expected " + expected);
    }

    YAML::Node get(const char* key) const {
        const YAML::Node n = root_[key];
        // A key absent from the mapping yields a node that tests false.
        if (!n) {
            fail(key, "a value, got no such key");
        }
        return n;
    }

    std::string text(const char* key) const {
        const YAML::Node n = get(key);
        // Any scalar is accepted, so a value written as a number comes back as its text.
        if (!n.IsScalar()) {
            fail(key, "a string");
        }
        return n.Scalar();
    }

    template <typename T>
    T number(const char* key) const {
        const YAML::Node n = get(key);
        T value{};
        // The scalar check comes first so that a sequence or mapping is never decoded; text such
        // as 2.5 fails conversion to an integer type.
        if (!n.IsScalar() || !YAML::convert<T>::decode(n, value)) {
            fail(key, std::is_integral_v<T> ? "an integer" : "a number");
        }
        return value;
    }

    std::optional<double> number_or_null(const char* key) const {
        // A JSON null gives nullopt; any other value must convert to a number, and a missing key
        // still throws inside get.
        if (get(key).IsNull()) {
            return std::nullopt;
        }
        return number<double>(key);
    }

    bool flag(const char* key) const {
        const YAML::Node n = get(key);
        // Only the exact texts true and false are accepted; other YAML spellings such as yes or
        // True are refused, as JSON would refuse them.
        if (n.IsScalar() && (n.Scalar() == "true" || n.Scalar() == "false")) {
            return n.Scalar() == "true";
        }
        fail(key, "true or false");
    }

    std::vector<std::string> texts(const char* key) const {
        const YAML::Node n = get(key);
        if (!n.IsSequence()) {
            fail(key, "an array of strings");
        }
        std::vector<std::string> out;
        for (const auto& item : n) {
            // One non-scalar element fails the whole key; an empty array gives an empty vector.
            if (!item.IsScalar()) {
                fail(key, "an array of strings");
            }
            out.push_back(item.Scalar());
        }
        return out;
    }

  private:
    YAML::Node root_;
    std::string source_;
};

}  // namespace

RunSummary parse_summary_json(const std::string& text, const std::string& source) {
    YAML::Node root;
    try {
        // Parser errors are rethrown as SummaryError carrying the parser's own message.
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        throw SummaryError(source + ": not JSON: " + e.msg);
    }
    // Empty text loads as a null node, so it is refused here, as are a top-level array and a
    // top-level scalar.
    if (!root.IsMap()) {
        throw SummaryError(source + ": expected one JSON object");
    }
    // Keys are read in the struct's order and the first failure throws; keys never asked for are
    // never looked at.
    const Fields f(root, source);
    RunSummary s;
    s.world = f.text("world");
    s.steps = f.number<std::int64_t>("steps");
    s.robot_time_s = f.number<double>("robot_time_s");
    s.wall_time_s = f.number<double>("wall_time_s");
    s.end_reason = f.text("end_reason");
    s.distance_travelled_m = f.number<double>("distance_travelled_m");
    s.laps_counted = f.flag("laps_counted");
    s.laps_completed = f.number<std::int64_t>("laps_completed");
    s.lap_fraction = f.number_or_null("lap_fraction");
    s.mean_distance_mm = f.number_or_null("mean_distance_mm");
    s.max_distance_mm = f.number_or_null("max_distance_mm");
    s.distance_to = f.text("distance_to");
    s.frames = f.number<std::int64_t>("frames");
    s.line_lost_s = f.number<double>("line_lost_s");
    s.line_lost = f.flag("line_lost");
    s.started_off_line = f.flag("started_off_line");
    s.left_floor = f.flag("left_floor");
    s.outputs_failed = f.texts("outputs_failed");
    return s;
}

RunSummary read_summary_json(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno from the failed open supplies the reason in the message.
        throw SummaryError(path + ": cannot open (" + std::strerror(errno) + ")");
    }
    std::ostringstream text;
    // Streams the whole file into memory.
    text << in.rdbuf();
    return parse_summary_json(text.str(), path);
}

}  // namespace linesim
