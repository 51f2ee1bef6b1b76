// JSON is a subset of YAML's flow style, so the YAML parser the world already uses reads it.
#include "linesim/run/summary_json.hpp"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <variant>

#include "sim/yaml_fields.hpp"

namespace linesim {
namespace {

// Reads the figures as the world writes them: required keys, JSON's types.
class Fields {
  public:
    // Any scalar passes this check, so a JSON number or true is taken as its text; a mapping,
    // sequence or null goes to rd_.fail with a description of the node.
    Fields(const YAML::Node& root, const std::string& source) : root_(root), rd_(source) {}

    void read(const char* key, std::string& v) const {
        const YAML::Node n = get(key);
        if (!n.IsScalar()) {
            rd_.fail(n, key, "expected a string, got " + sim::describe(n));
        }
        v = n.Scalar();
    }
    void read(const char* key, std::int64_t& v) const {
        // The bounds are the whole range of long long, so any integer that fits in 64 bits is
        // accepted.
        v = rd_.integer(get(key), key, std::numeric_limits<long long>::min(),
                        std::numeric_limits<long long>::max());
    }
    void read(const char* key, double& v) const { v = rd_.number(get(key), key); }
    void read(const char* key, bool& v) const { v = rd_.flag(get(key), key); }
    // A JSON null gives an empty optional, which keeps "no value" apart from 0; any other node
    // must be a number.
    void read(const char* key, std::optional<double>& v) const {
        const YAML::Node n = get(key);
        v = n.IsNull() ? std::nullopt : std::optional<double>(rd_.number(n, key));
    }
    void read(const char* key, std::vector<std::string>& v) const {
        v.clear();
        // Items are only checked to be scalars, so [1, "a"] reads as the strings "1" and "a".
        for (const YAML::Node& item : array(key, "strings")) {
            v.push_back(item.Scalar());
        }
    }
    void read(const char* key, std::vector<double>& v) const {
        v.clear();
        for (const YAML::Node& item : array(key, "numbers")) {
            double d = 0;
            // Each item is decoded as a double by yaml-cpp; a scalar that is not a number, such as
            // "x", is reported with the key.
            if (!YAML::convert<double>::decode(item, d)) {
                rd_.fail(item, key, "expected an array of numbers, got " + sim::describe(item));
            }
            v.push_back(d);
        }
    }

  private:
    // Every key read here is required; figures that may be absent are skipped in
    // parse_summary_json before read is called.
    YAML::Node get(const char* key) const { return rd_.required(root_, key, key); }

    // The items of an array of scalars.
    std::vector<YAML::Node> array(const char* key, const char* of) const {
        const YAML::Node n = get(key);
        const std::string expect = std::string("expected an array of ") + of + ", got ";
        if (!n.IsSequence()) {
            rd_.fail(n, key, expect + sim::describe(n));
        }
        // The items are copied out so the caller loops over them only after every one has passed
        // the scalar check.
        std::vector<YAML::Node> items(n.begin(), n.end());
        for (const YAML::Node& item : items) {
            if (!item.IsScalar()) {
                rd_.fail(item, key, expect + sim::describe(item));
            }
        }
        return items;
    }

    YAML::Node root_;
    sim::FieldReader rd_;
};

}  // namespace

RunSummary parse_summary_json(const std::string& text, const std::string& source) {
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        throw SummaryError(source + ": not JSON: " + e.msg);
    }
    if (!root.IsMap()) {
        throw SummaryError(source + ": expected one JSON object");
    }
    const Fields f(root, source);
    RunSummary s;
    for (const sim::SummaryField& field : sim::kSummaryFields) {
        // A figure whose table entry is not marked always may be absent, and then keeps
        // RunSummary's default value; one marked always must be present, or the read reports it.
        if (!field.always && !root[field.key]) {
            continue;  // a summary from before the figure existed
        }
        // field.member holds a pointer to one member of RunSummary; visit picks the read overload
        // for that member's type, so a double member goes to the number reader.
        std::visit([&](auto member) { f.read(field.key, s.*member); }, field.member);
    }
    return s;
}

RunSummary read_summary_json(const std::string& path) {
    // The file is opened in binary mode and read whole into one string before parsing.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw SummaryError(path + ": cannot open (" + std::strerror(errno) + ")");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_summary_json(text.str(), path);
}

}  // namespace linesim
