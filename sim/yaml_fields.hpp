// A small reader of YAML fields for files people write by hand (worlds, sweeps): it knows the
// dotted name of every field and the line it came from, so that each failure becomes one line:
// "file:line: field: what was expected, got what". Maps are checked against their list of known
// fields before any value is read, so a misspelt field is reported rather than silently
// defaulted. A text is counted before its tree is built, so that no input makes the tree large.
#pragma once

#include <yaml-cpp/yaml.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "sim/field_error.hpp"
#include "sim/geometry.hpp"

namespace sim {

// Values and keys from the file are quoted in messages up to this many characters.
constexpr std::size_t kQuotedChars = 80;

// The largest magnitude of a coordinate, offset, speed or angle [m, deg, rad/s].
constexpr double kLargest = 1e4;

// "a, b, c".
std::string join(const std::vector<const char*>& names);

// A value for a message: "nothing", "a sequence", "a mapping" or the quoted scalar.
std::string describe(const YAML::Node& n);

// Throws FieldError when `text` holds more than one YAML document, more than `max_nodes`
// values or sequences and mappings nested deeper than `max_depth`; walks the parser's events
// without building a tree.
void check_yaml_size(const std::string& text, const std::string& source_name, std::size_t max_nodes,
                     int max_depth);

// Reads one file's tree; knows the file name for messages. Every reader throws FieldError.
class FieldReader {
  public:
    explicit FieldReader(std::string file) : file_(std::move(file)) {}

    // "file:line: field: message"; no line where `at` is not in the file (a missing key).
    [[noreturn]] void fail(const YAML::Node& at, const std::string& field,
                           const std::string& message) const;
    // "file:line: message", for the file as a whole.
    [[noreturn]] void fail(const YAML::Node& at, const std::string& message) const;

    // A mapping (or nothing) whose keys are all in `known`.
    void check_map(const YAML::Node& n, const std::string& field,
                   const std::vector<const char*>& known) const;

    static std::string sub(const std::string& field, const std::string& key);

    // parent[key], which must be there.
    YAML::Node required(const YAML::Node& parent, const char* key, const std::string& field) const;

    // Readers of one value: `n` must be there.
    double number(const YAML::Node& n, const std::string& field) const;
    double ranged(const YAML::Node& n, const std::string& field, double lo, double hi,
                  const std::string& what) const;
    // The range is left out of the message when it is every long long.
    long long integer(const YAML::Node& n, const std::string& field, long long lo,
                      long long hi) const;
    std::string text(const YAML::Node& n, const std::string& field) const;
    bool flag(const YAML::Node& n, const std::string& field) const;  // true or false

    // Readers of parent[key], `fallback` when it is not there.

    // A finite number in [lo, hi]; `what` words the range for the message.
    double ranged(const YAML::Node& parent, const char* key, const std::string& field,
                  double fallback, double lo, double hi, const std::string& what) const;

    double positive(const YAML::Node& parent, const char* key, const std::string& field,
                    double fallback) const;

    // Coordinates, offsets and headings: bounded, so that every derived quantity (texel
    // indices, distances, the summary's figures) stays finite and fits its type.
    double finite(const YAML::Node& parent, const char* key, const std::string& field,
                  double fallback) const;

    long long integer(const YAML::Node& parent, const char* key, const std::string& field,
                      long long fallback, long long lo, long long hi) const;

    std::string text(const YAML::Node& parent, const char* key, const std::string& field,
                     const std::string& fallback) const;

    // [r, g, b] with bytes 0-255, or one of a few names.
    Rgb color(const YAML::Node& parent, const char* key, const std::string& field,
              Rgb fallback) const;

    // [a, b] of finite numbers.
    std::array<double, 2> pair(const YAML::Node& parent, const char* key, const std::string& field,
                               std::array<double, 2> fallback, bool must_be_positive) const;

    Pose2 pose(const YAML::Node& parent, const char* key, const std::string& field,
               Pose2 fallback) const;

  private:
    std::string file_;
};

}  // namespace sim
