/*
 * Turns hand-written YAML into checked values or one error line naming the file and line.
 * check_yaml_size streams a text's parser events through YamlCensus before any tree exists,
 * refusing a second document, too many values or too deep nesting. The tree is then read through a
 * FieldReader: callers check each mapping's keys with check_map, then read fields with the typed
 * readers. Every failure goes through fail, which adds the file name and the node's line counted
 * from one. The per-key readers return the caller's fallback only when the key is absent.
 */
#include "sim/yaml_fields.hpp"

#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace sim {
namespace {

// Walks the YAML events of a text without building its tree: counts nodes (an alias counts
// once, as it costs once in the tree) and nesting, and stops at the first excess.
class YamlCensus : public YAML::EventHandler {
  public:
    // source_ is kept by reference, so the name must outlive the census; check_yaml_size keeps
    // both alive for the whole walk.
    YamlCensus(const std::string& source, std::size_t max_nodes, int max_depth)
        : source_(source), max_nodes_(max_nodes), max_depth_(max_depth) {}

    void OnDocumentStart(const YAML::Mark& m) override {
        // The count starts at zero, so the first document passes and a second one throws at its
        // own start mark.
        if (++documents_ > 1) {
            throw WorldFileError(where(m) +
                                 ": expected one YAML document (one world) in the file, got a "
                                 "second one after ---");
        }
    }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark& m, YAML::anchor_t) override { node(m); }
    // An alias is one event however large its anchored value is, so it adds one to the count.
    void OnAlias(const YAML::Mark& m, YAML::anchor_t) override { node(m); }
    void OnScalar(const YAML::Mark& m, const std::string&, YAML::anchor_t,
                  const std::string&) override {
        node(m);
    }
    void OnSequenceStart(const YAML::Mark& m, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {
        open(m);
    }
    // depth_ drops at each end event, so it counts only the containers still open, not every
    // container seen.
    void OnSequenceEnd() override { --depth_; }
    void OnMapStart(const YAML::Mark& m, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {
        open(m);
    }
    void OnMapEnd() override { --depth_; }

  private:
    void node(const YAML::Mark& m) {
        if (++nodes_ > max_nodes_) {
            throw WorldFileError(where(m) + ": expected at most " + std::to_string(max_nodes_) +
                                 " YAML values (numbers, texts, sequences, mappings) in the "
                                 "file, got more");
        }
    }
    void open(const YAML::Mark& m) {
        // A sequence or mapping counts as a value before its depth is checked. With max_depth 2, a
        // third nested level throws at its own start.
        node(m);
        if (++depth_ > max_depth_) {
            throw WorldFileError(where(m) + ": expected sequences and mappings nested at most " +
                                 std::to_string(max_depth_) + " deep, got deeper");
        }
    }
    std::string where(const YAML::Mark& m) const {
        // Marks count lines from zero; messages show them from one.
        return source_ + ":" + std::to_string(m.line + 1);
    }

    const std::string& source_;
    std::size_t nodes_ = 0;
    int depth_ = 0;
    int documents_ = 0;
    std::size_t max_nodes_;
    int max_depth_;
};

}  // namespace

void check_yaml_size(const std::string& text, const std::string& source_name, std::size_t max_nodes,
                     int max_depth) {
    std::istringstream in(text);
    YAML::Parser parser(in);
    YamlCensus census(source_name, max_nodes, max_depth);
    // HandleNextDocument returns false when the text holds no document at all.
    if (!parser.HandleNextDocument(census)) {
        return;  // nothing but comments and blanks: an empty world
    }
    // Only the first document would be read; a second one is a mistake, not something to drop.
    // OnDocumentStart refuses it.
    parser.HandleNextDocument(census);
}

std::string join(const std::vector<const char*>& names) {
    std::string out;
    // Separators go only between names, so an empty list gives "" and a single name stays bare.
    for (const char* n : names) {
        if (!out.empty()) {
            out += ", ";
        }
        out += n;
    }
    return out;
}

std::string describe(const YAML::Node& n) {
    // A missing node and an explicit null both read as "nothing".
    if (!n || n.IsNull()) {
        return "nothing";
    }
    if (n.IsSequence()) {
        return "a sequence";
    }
    if (n.IsMap()) {
        return "a mapping";
    }
    std::string quoted = "\"";
    quoted += printable(n.Scalar(), kQuotedChars);
    quoted += '"';
    return quoted;
}

void FieldReader::fail(const YAML::Node& at, const std::string& field,
                       const std::string& message) const {
    fail(at, field + ": " + message);
}

void FieldReader::fail(const YAML::Node& at, const std::string& message) const {
    std::string where = file_;
    // A node with no valid mark, such as an absent one, gets the file name alone.
    if (at && at.Mark().line >= 0) {
        where += ":" + std::to_string(at.Mark().line + 1);
    }
    throw FieldError(where + ": " + message);
}

void FieldReader::check_map(const YAML::Node& n, const std::string& field,
                            const std::vector<const char*>& known) const {
    // An absent or null section is accepted, and callers then read every field with its fallback.
    if (!n || n.IsNull()) {
        return;
    }
    if (!n.IsMap()) {
        fail(n, field.empty() ? "(whole file)" : field,
             "expected a mapping with fields " + join(known) + ", got " + describe(n));
    }
    std::vector<std::string> seen;
    for (const auto& kv : n) {
        // Keys are compared in the form printable gives them for messages.
        const std::string key = printable(kv.first.Scalar(), kQuotedChars);
        // The parser keeps both; a lookup would silently take one of them.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            fail(kv.first, sub(field, key), "given twice");
        }
        seen.push_back(key);
        bool ok = false;
        for (const char* k : known) {
            ok = ok || key == k;
        }
        if (!ok) {
            fail(kv.first, sub(field, key), "unknown field; expected one of " + join(known));
        }
    }
}

std::string FieldReader::sub(const std::string& field, const std::string& key) {
    // For example, sub("robot", "start") is "robot.start" and sub("", "robot") is "robot".
    return field.empty() ? key : field + "." + key;
}

YAML::Node FieldReader::required(const YAML::Node& parent, const char* key,
                                 const std::string& field) const {
    const YAML::Node n = parent[key];
    // A missing key has no line of its own, so the failure points at the parent mapping.
    if (!n) {
        fail(parent, field, "expected a value, got no such field");
    }
    return n;
}

double FieldReader::number(const YAML::Node& n, const std::string& field) const {
    if (!n.IsScalar()) {
        fail(n, field, "expected a number, got " + describe(n));
    }
    try {
        // as<double> throws on text that is not a number. fail never returns, so the catch needs
        // no return after it.
        return n.as<double>();
    } catch (const YAML::Exception&) {
        fail(n, field, "expected a number, got " + describe(n));
    }
}

double FieldReader::ranged(const YAML::Node& n, const std::string& field, double lo, double hi,
                           const std::string& what) const {
    const double v = number(n, field);
    // NaN makes both bound comparisons false and would pass, so isfinite must reject it, and
    // infinities, first.
    if (!std::isfinite(v) || v < lo || v > hi) {
        fail(n, field, "expected " + what + ", got " + describe(n));
    }
    return v;
}

long long FieldReader::integer(const YAML::Node& n, const std::string& field, long long lo,
                               long long hi) const {
    std::string expect = "expected an integer";
    // For example, lo 0 and hi 255 give "expected an integer from 0 to 255"; the full long long
    // range gives just "expected an integer".
    if (lo != std::numeric_limits<long long>::min() ||
        hi != std::numeric_limits<long long>::max()) {
        expect += " from " + std::to_string(lo) + " to " + std::to_string(hi);
    }
    if (!n.IsScalar()) {
        fail(n, field, expect + ", got " + describe(n));
    }
    long long v = 0;
    try {
        // Text such as "1.5" or "ten" makes this conversion throw, and the failure is reported
        // below.
        v = n.as<long long>();
    } catch (const YAML::Exception&) {
        fail(n, field, expect + ", got " + describe(n));
    }
    if (v < lo || v > hi) {
        fail(n, field, expect + ", got " + describe(n));
    }
    return v;
}

std::string FieldReader::text(const YAML::Node& n, const std::string& field) const {
    if (!n.IsScalar()) {
        fail(n, field, "expected a text, got " + describe(n));
    }
    return n.Scalar();
}

bool FieldReader::flag(const YAML::Node& n, const std::string& field) const {
    // Only the exact words true and false pass; "yes" or "True" fail.
    if (!n.IsScalar() || (n.Scalar() != "true" && n.Scalar() != "false")) {
        fail(n, field, "expected true or false, got " + describe(n));
    }
    return n.Scalar() == "true";
}

double FieldReader::ranged(const YAML::Node& parent, const char* key, const std::string& field,
                           double fallback, double lo, double hi, const std::string& what) const {
    const YAML::Node n = parent[key];
    // A key written with no value is present but null. It fails with "got nothing" instead of
    // taking the fallback.
    return n ? ranged(n, field, lo, hi, what) : fallback;
}

double FieldReader::positive(const YAML::Node& parent, const char* key, const std::string& field,
                             double fallback) const {
    // The lower bound is the smallest positive double, so 0 and anything negative fail, while any
    // positive value up to kLargest passes.
    return ranged(parent, key, field, fallback, std::nextafter(0.0, 1.0), kLargest,
                  "a number above 0 and at most 10000");
}

double FieldReader::finite(const YAML::Node& parent, const char* key, const std::string& field,
                           double fallback) const {
    return ranged(parent, key, field, fallback, -kLargest, kLargest,
                  "a number from -10000 to 10000");
}

long long FieldReader::integer(const YAML::Node& parent, const char* key, const std::string& field,
                               long long fallback, long long lo, long long hi) const {
    const YAML::Node n = parent[key];
    return n ? integer(n, field, lo, hi) : fallback;
}

std::string FieldReader::text(const YAML::Node& parent, const char* key, const std::string& field,
                              const std::string& fallback) const {
    const YAML::Node n = parent[key];
    return n ? text(n, field) : fallback;
}

Rgb FieldReader::color(const YAML::Node& parent, const char* key, const std::string& field,
                       Rgb fallback) const {
    const YAML::Node n = parent[key];
    if (!n) {
        return fallback;
    }
    // Names are matched exactly and case-sensitively, in this order; "grey" and "gray" give the
    // same bytes.
    static const struct {
        const char* name;
        Rgb rgb;
    } kNamed[] = {{"red", {230, 40, 40}},    {"yellow", {230, 230, 30}}, {"blue", {40, 40, 220}},
                  {"green", {30, 170, 60}},  {"white", {255, 255, 255}}, {"black", {0, 0, 0}},
                  {"grey", {200, 200, 200}}, {"gray", {200, 200, 200}}};
    const std::string expect =
        "expected [red, green, blue] with values 0 to 255, or one of red, yellow, blue, "
        "green, white, black, grey";
    if (n.IsScalar()) {
        for (const auto& c : kNamed) {
            if (n.Scalar() == c.name) {
                return c.rgb;
            }
        }
        fail(n, field, expect + ", got " + describe(n));
    }
    // A scalar that matched no name has already failed above. Here anything but a three-element
    // sequence fails, e.g. a mapping or [1, 2].
    if (!n.IsSequence() || n.size() != 3) {
        fail(n, field, expect + ", got " + describe(n));
    }
    std::uint8_t c[3];
    for (int i = 0; i < 3; ++i) {
        // v starts at -1, so an element that fails conversion lands in the range check below and
        // is reported at the element's own line.
        long long v = -1;
        try {
            v = n[i].as<long long>();
        } catch (const YAML::Exception&) {
        }
        if (v < 0 || v > 255) {
            fail(n[i], field, expect + ", got " + describe(n[i]));
        }
        // The elements are red, green, blue in that order.
        c[i] = static_cast<std::uint8_t>(v);
    }
    return Rgb{c[0], c[1], c[2]};
}

std::array<double, 2> FieldReader::pair(const YAML::Node& parent, const char* key,
                                        const std::string& field, std::array<double, 2> fallback,
                                        bool must_be_positive) const {
    const YAML::Node n = parent[key];
    if (!n) {
        return fallback;
    }
    const std::string expect = must_be_positive
                                   ? "expected [a, b] of numbers above 0 and at most 10000"
                                   : "expected [a, b] of numbers from -10000 to 10000";
    if (!n.IsSequence() || n.size() != 2) {
        fail(n, field, expect + ", got " + describe(n));
    }
    std::array<double, 2> v{};
    for (int i = 0; i < 2; ++i) {
        // A non-number element fails inside number with that reader's message; only the bounds are
        // checked here. With must_be_positive, [0.5, 0] fails at the second element.
        v[i] = number(n[i], field);
        if (!std::isfinite(v[i]) || v[i] < -kLargest || v[i] > kLargest ||
            (must_be_positive && v[i] <= 0)) {
            fail(n[i], field, expect + ", got " + describe(n[i]));
        }
    }
    return v;
}

Pose2 FieldReader::pose(const YAML::Node& parent, const char* key, const std::string& field,
                        Pose2 fallback) const {
    const YAML::Node n = parent[key];
    // check_map accepts a missing node, so running it before the absence test is harmless. A
    // missing pose takes the whole fallback; a present pose takes the fallback's value for each
    // missing coordinate.
    check_map(n, field, {"x", "z", "heading"});
    if (!n) {
        return fallback;
    }
    Pose2 p;
    p.x_m = finite(n, "x", sub(field, "x"), fallback.x_m);
    p.z_m = finite(n, "z", sub(field, "z"), fallback.z_m);
    // The heading is read in degrees. The radian fallback is turned into degrees for the read and
    // the result back into radians, so a missing heading keeps its fallback and heading: 90
    // becomes about 1.5708.
    p.heading_rad =
        finite(n, "heading", sub(field, "heading"), fallback.heading_rad / kDegToRad) * kDegToRad;
    return p;
}

}  // namespace sim
