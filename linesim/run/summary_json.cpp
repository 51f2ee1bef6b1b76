// JSON is a subset of YAML's flow style, so the YAML parser the world already uses reads it.
#include "linesim/run/summary_json.hpp"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <type_traits>
#include <variant>

namespace linesim {
namespace {

class Fields {
  public:
    Fields(const YAML::Node& root, std::string source) : root_(root), source_(std::move(source)) {}

    [[noreturn]] void fail(const char* key, const char* expected) const {
        throw SummaryError(source_ + ": " + key + ": expected " + expected);
    }

    YAML::Node get(const char* key) const {
        const YAML::Node n = root_[key];
        if (!n) {
            fail(key, "a value, got no such key");
        }
        return n;
    }

    void read(const char* key, std::string& v) const {
        const YAML::Node n = get(key);
        if (!n.IsScalar()) {
            fail(key, "a string");
        }
        v = n.Scalar();
    }

    template <typename T>
    void read(const char* key, T& v) const {
        const YAML::Node n = get(key);
        if constexpr (std::is_same_v<T, bool>) {
            if (!n.IsScalar() || (n.Scalar() != "true" && n.Scalar() != "false")) {
                fail(key, "true or false");
            }
            v = n.Scalar() == "true";
        } else {
            if (!n.IsScalar() || !YAML::convert<T>::decode(n, v)) {
                fail(key, std::is_integral_v<T> ? "an integer" : "a number");
            }
        }
    }

    void read(const char* key, std::optional<double>& v) const {
        if (get(key).IsNull()) {
            v.reset();
            return;
        }
        double d = 0;
        read(key, d);
        v = d;
    }

    void read(const char* key, std::vector<std::string>& v) const {
        const YAML::Node n = get(key);
        if (!n.IsSequence()) {
            fail(key, "an array of strings");
        }
        v.clear();
        for (const auto& item : n) {
            if (!item.IsScalar()) {
                fail(key, "an array of strings");
            }
            v.push_back(item.Scalar());
        }
    }

    void read(const char* key, std::vector<double>& v) const {
        const YAML::Node n = get(key);
        if (!n.IsSequence()) {
            fail(key, "an array of numbers");
        }
        v.clear();
        for (const auto& item : n) {
            double d = 0;
            if (!item.IsScalar() || !YAML::convert<double>::decode(item, d)) {
                fail(key, "an array of numbers");
            }
            v.push_back(d);
        }
    }

  private:
    YAML::Node root_;
    std::string source_;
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
        if (!field.always && !root[field.key]) {
            continue;  // a summary from before the figure existed
        }
        std::visit([&](auto member) { f.read(field.key, s.*member); }, field.member);
    }
    return s;
}

RunSummary read_summary_json(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw SummaryError(path + ": cannot open (" + std::strerror(errno) + ")");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_summary_json(text.str(), path);
}

}  // namespace linesim
