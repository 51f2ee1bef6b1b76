/*
 * Turns a YAML sweep description into a list of simulation runs: the cross product of worlds,
 * controllers, seeds and varied settings, followed by any cases listed one by one. load_sweep
 * reads the file and hands its text to expand_sweep. expand_sweep checks every key through
 * sim::FieldReader, resolves world paths, globs and generated track sets from the sweep file's
 * folder, and fills a CaseList. Product cases are not stored; CaseList::operator[] rebuilds each
 * one from its index, while listed cases are stored after them. Generated tracks are queued as
 * pending writes and run only after every check has passed, so a rejected sweep writes no track
 * files.
 */
#include "linesim/sweep/sweep_file.hpp"

#include <glob.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "linesim/common/key_path.hpp"
#include "sim/yaml_fields.hpp"

namespace linesim {
namespace {

namespace fs = std::filesystem;

// Cap on total runs, counting product and listed cases, checked both while multiplying the lists
// and after each listed case.
constexpr long long kMaxCases = 10'000'000;
// Longest case name before its number prefix; longer names are cut to this many bytes.
constexpr std::size_t kMaxNameBytes = 200;

using Reader = sim::FieldReader;

// Formats a bound for error messages with %g, so 1000 prints as "1000" and 1e12 as "1e+12".
std::string trim_number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Reads a number within [lo, hi], and names the range in the error text when the value falls
// outside it.
double number(const Reader& r, const YAML::Node& n, const std::string& field, double lo,
              double hi) {
    return r.ranged(n, field, lo, hi,
                    "a number from " + trim_number(lo) + " to " + trim_number(hi));
}

// One world a case can run in: where it is loaded from, how results name it, and the short piece
// used in case folder names.
struct WorldRef {
    std::string path;   // absolute; empty: built-in
    std::string label;  // for results.csv
    std::string part;   // for case names
};

// Relative paths are joined to base_dir and normalised, so base "/a/b" and "../w.yaml" give
// "/a/w.yaml"; absolute paths are only normalised.
std::string absolute_from(const std::string& base_dir, const std::string& p) {
    const fs::path path(p);
    return (path.is_absolute() ? path : fs::path(base_dir) / path).lexically_normal().string();
}

// Only *, ? and [ mark a pattern, the characters glob() handles without extra flags.
bool has_glob_chars(const std::string& s) {
    return s.find_first_of("*?[") != std::string::npos;
}

// The regular files a pattern matches. A match that cannot be looked at (a symbolic link loop,
// no permission) is named in `unreadable` with the reason.
std::vector<std::string> glob_files(const std::string& pattern, std::string& unreadable) {
    // Zeroed, so globfree is valid even when glob() fails or matches nothing.
    glob_t g{};
    std::vector<std::string> out;
    // Any non-zero return, including no match, leaves out empty; the caller reports that case
    // itself.
    if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &g) == 0) {
        for (std::size_t i = 0; i < g.gl_pathc; ++i) {
            std::error_code ec;
            if (fs::is_regular_file(g.gl_pathv[i], ec)) {
                out.push_back(g.gl_pathv[i]);
            } else if (ec && unreadable.empty()) {
                // Only the first unreadable match is kept; directories and other non-regular
                // entries that can be examined are skipped silently.
                unreadable = std::string(g.gl_pathv[i]) + " (" + ec.message() + ")";
            }
        }
    }
    globfree(&g);
    std::sort(out.begin(), out.end());  // byte order, whatever the locale
    return out;
}

// Folder for a generated track set: "seed-<seed>" when no option was given, otherwise a hash of
// all seven options is appended. Passing an option equal to its default still counts as not using
// defaults, so it gets a hashed folder.
std::string track_folder_name(std::uint64_t seed, const TrackOptions& o, bool defaults) {
    std::string name = "seed-" + std::to_string(seed);
    if (!defaults) {
        char buf[256];
        // %.17g prints each double with enough digits to round-trip, so options that differ only
        // in late digits still hash differently.
        std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g", o.min_radius_m,
                      o.max_radius_m, o.min_length_m, o.max_length_m, o.min_clearance_m,
                      o.line_width_m, o.lap_speed_m_s);
        // FNV-1a of the options: tracks of other options go to another folder.
        std::uint32_t h = 2166136261u;
        for (const char* p = buf; *p; ++p) {
            h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
        }
        char hex[16];
        std::snprintf(hex, sizeof hex, "-%08x", h);
        name += hex;
    }
    return name;
}

using PendingWrites = std::vector<std::function<void()>>;

std::vector<WorldRef> generated_worlds(const Reader& r, const YAML::Node& spec,
                                       const std::string& tracks_dir, PendingWrites& pending) {
    if (!spec.IsMap()) {
        r.fail(spec, "tracks: expected a mapping such as {count: 20, seed: 1}");
    }
    r.check_map(spec, "tracks",
                {"count", "seed", "min_radius", "max_radius", "min_length", "max_length",
                 "min_clearance", "line_width", "lap_speed"});
    // Count must lie in 1..1000000; seed defaults to 1 when absent.
    const int count = static_cast<int>(
        r.integer(r.required(spec, "count", "tracks.count"), "tracks.count", 1, 1000000));
    const std::uint64_t seed =
        spec["seed"] ? static_cast<std::uint64_t>(r.integer(spec["seed"], "tracks.seed", 0,
                                                            std::numeric_limits<long long>::max()))
                     : 1;
    TrackOptions o;
    bool defaults = true;
    // Each given option must be a number in 0..1000 and clears the defaults flag that decides the
    // folder name.
    const auto opt = [&](const char* key, double& field) {
        if (spec[key]) {
            field = number(r, spec[key], std::string("tracks.") + key, 0, 1000);
            defaults = false;
        }
    };
    opt("min_radius", o.min_radius_m);
    opt("max_radius", o.max_radius_m);
    opt("min_length", o.min_length_m);
    opt("max_length", o.max_length_m);
    opt("min_clearance", o.min_clearance_m);
    opt("line_width", o.line_width_m);
    opt("lap_speed", o.lap_speed_m_s);
    // Raising max_radius up to min_radius lets a user give only a larger min_radius without
    // check_track_options rejecting the default maximum.
    if (spec["min_radius"] && !spec["max_radius"]) {
        o.max_radius_m = std::max(o.max_radius_m, o.min_radius_m);
    }
    // The folder name comes from the options before validation, but it is used only if
    // check_track_options accepts them.
    const std::string folder = track_folder_name(seed, o, defaults);
    try {
        check_track_options(o);
    } catch (const TrackError& e) {
        r.fail(spec, std::string("tracks: ") + e.what());
    }
    // Written once the whole sweep file is read and its size accepted.
    const std::string dir = (fs::path(tracks_dir) / folder).string();
    // Captures r by reference; this works because the pending writes run inside expand_sweep while
    // r is still alive. Other values are copied so the lambda does not depend on locals that go
    // away.
    pending.push_back([&r, spec, dir, seed, count, o] {
        try {
            write_tracks(dir, seed, count, o, "linesim tracks --seed " + std::to_string(seed),
                         true);
        } catch (const TrackError& e) {
            r.fail(spec, std::string("tracks: ") + e.what());
        }
    });
    std::vector<std::string> paths;
    // Names are predicted as track-0000.yaml, track-0001.yaml and so on, matching what the queued
    // write is expected to produce, because the files do not exist yet.
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "track-%04d.yaml", i);
        paths.push_back((fs::path(dir) / name).string());
    }
    std::vector<WorldRef> out;
    for (const std::string& p : paths) {
        const std::string stem = fs::path(p).stem().string();
        // The path is made absolute from the current directory, as tracks_dir is not joined to the
        // sweep's folder. The label stays relative, for example "tracks/seed-1/track-0003".
        out.push_back(
            {fs::absolute(p).lexically_normal().string(), "tracks/" + folder + "/" + stem, stem});
    }
    return out;
}

std::vector<WorldRef> world_refs(const Reader& r, const YAML::Node& entry,
                                 const std::string& base_dir, const std::string& tracks_dir,
                                 PendingWrites& pending) {
    // A mapping entry may hold only "tracks" and stands for a generated set of worlds.
    if (entry.IsMap()) {
        r.check_map(entry, "worlds", {"tracks"});
        return generated_worlds(r, entry["tracks"], tracks_dir, pending);
    }
    const std::string text = r.text(entry, "worlds");
    // The word "default" selects the built-in world, which has an empty path.
    if (text == "default") {
        return {{"", "default", "default"}};
    }
    const std::string abs = absolute_from(base_dir, text);
    std::vector<std::string> files;
    if (has_glob_chars(text)) {
        std::string unreadable;
        // The pattern is expanded from its absolute form, so relative globs resolve from the sweep
        // file's folder and not the current directory.
        files = glob_files(abs, unreadable);
        if (!unreadable.empty()) {
            r.fail(entry, "worlds: " + text + " matches a file that cannot be read: " + unreadable);
        }
        if (files.empty()) {
            r.fail(entry, "worlds: " + text + " matches no file");
        }
    } else {
        std::error_code ec;
        if (!fs::is_regular_file(abs, ec)) {
            r.fail(entry,
                   "worlds: " + text + " is not a file (paths start from the sweep file's folder)");
        }
        files.push_back(abs);
    }
    // Labelled as the sweep file writes them: the path itself, or for a glob its folder as
    // written and the file's name, so that results.csv reads the same wherever the tree lies.
    std::vector<WorldRef> out;
    const std::string written_dir = fs::path(text).parent_path().string();
    for (const std::string& f : files) {
        const std::string name = fs::path(f).filename().string();
        std::string label = text;
        if (has_glob_chars(written_dir)) {
            label = fs::path(f).lexically_relative(base_dir).string();  // worlds/*/a.yaml
        } else if (has_glob_chars(text)) {
            label = written_dir.empty() ? name : written_dir + "/" + name;
        }
        out.push_back({f, label, fs::path(f).stem().string()});
    }
    return out;
}

// A controller command line with its program made absolute when it is a relative path
// (relative to the sweep file); "line_follower" alone means the default controller.
std::string controller_command(const std::string& line, const std::string& base_dir,
                               const std::string& default_controller) {
    // Words are split on whitespace and joined again with single spaces, so repeated spaces
    // collapse and shell quoting is not honoured.
    std::istringstream words(line);
    std::string first, rest, w;
    words >> first;
    while (words >> w) {
        rest += " " + w;
    }
    // "line_follower ARGS" becomes the default controller with ARGS appended.
    if (first == "line_follower") {
        return default_controller + rest;
    }
    // Only a first word containing a slash that is not absolute, such as "./ctl" or "bin/ctl", is
    // resolved from base_dir; a bare name like "python3" is passed through unchanged.
    if (first.find('/') != std::string::npos && first[0] != '/') {
        return absolute_from(base_dir, first) + rest;
    }
    return first + rest;
}

// Short controller name for case folders: the program's file name and each argument joined by "-",
// so "/s/ctl --gain 2" gives "ctl---gain-2".
std::string controller_label(const std::string& line) {
    std::istringstream words(line);
    std::string first, w, out;
    words >> first;
    out = fs::path(first).filename().string();
    while (words >> w) {
        out += "-" + w;
    }
    return out;
}

// A setting key must parse as a field path; output fields and noise.seed are refused because the
// sweep sets outputs itself and takes seeds from seeds:.
void check_key(const Reader& r, const YAML::Node& at, const std::string& key) {
    try {
        parse_key_path(key);
    } catch (const KeyPathError& e) {
        r.fail(at, "settings: " + key + " is not a world field path such as noise.camera (" +
                       e.what() + ")");
    }
    if (key == "output" || key.rfind("output.", 0) == 0) {
        r.fail(at, "settings: " + key + ": the sweep sets the outputs itself (see replay:)");
    }
    if (key == "noise.seed") {
        r.fail(at, "settings: noise.seed: give seeds with seeds: [...]");
    }
}

// A setting's value as YAML text: a scalar as written, anything else in flow style.
std::string value_text(const YAML::Node& v) {
    if (v.IsScalar()) {
        return v.Scalar();
    }
    YAML::Emitter e;
    e.SetSeqFormat(YAML::Flow);
    e.SetMapFormat(YAML::Flow);
    e << v;
    // A list such as [1, 2] keeps its flow form, so it can be written back as one YAML value.
    return e.c_str();
}

// Seeds must be whole numbers from 0 upward and are stored as decimal text.
std::string seed_text(const Reader& r, const YAML::Node& n) {
    return std::to_string(r.integer(n, "seeds", 0, std::numeric_limits<long long>::max()));
}

}  // namespace

// An explicit keep: wins; otherwise sweeps with more than kKeepAllUpTo cases keep only failed
// runs.
Keep Sweep::keep_policy() const {
    if (keep) {
        return *keep;
    }
    return cases.size() > static_cast<std::size_t>(kKeepAllUpTo) ? Keep::failed : Keep::all;
}

// Each byte outside letters, digits and . _ = + - becomes '_', so "a b/c" gives "a_b_c" and a
// multi-byte UTF-8 character becomes several underscores.
std::string name_part(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '=' || c == '+' ||
                        c == '-';
        out += ok ? c : '_';
    }
    return out;
}

namespace {

// A case's name without its number: world, controller (when there are several), seed and the
// settings that vary, made safe for a folder name.
std::string case_name(const std::string& world_part, const std::string& ctl_part,
                      const std::string& seed, const std::vector<Setting>& named) {
    // Example: world part "track-0003", no controller part, seed "5" and one varying setting
    // noise.camera=0.1 give "track-0003-seed5-noise.camera=0.1".
    std::string name = world_part;
    if (!ctl_part.empty()) {
        name += "-" + ctl_part;
    }
    if (!seed.empty()) {
        name += "-seed" + seed;
    }
    for (const Setting& st : named) {
        name += "-" + st.key + "=" + st.value;
    }
    name = name_part(name);
    // Cutting names can make two of them equal; the unique number prefix added by numbered keeps
    // the folder names distinct.
    if (name.size() > kMaxNameBytes) {
        name.resize(kMaxNameBytes);
    }
    return name;
}

// Pads the index with zeros to width: numbered(7, 4, "x") gives "0007-x". An index wider than
// width is left unpadded.
std::string numbered(int index, int width, const std::string& name) {
    std::string number = std::to_string(index);
    number.insert(
        0, static_cast<std::size_t>(std::max<int>(0, width - static_cast<int>(number.size()))),
        '0');
    return number + "-" + name;
}

}  // namespace

const Case CaseList::operator[](std::size_t i) const {
    // Listed cases come after all product cases and are stored complete, already numbered.
    if (i >= product_size) {
        return extra.at(i - product_size);
    }
    // Mixed-radix digits of i: worlds outermost, then controllers, seeds and the settings,
    // the last setting turning fastest.
    Case c;
    c.index = static_cast<int>(i);
    std::size_t rest = i;
    std::vector<std::size_t> at(axes.size());
    // Example with 2 worlds, 1 controller, 3 listed seeds and one axis of 2 values (12 runs): i=7
    // gives at[0]=1 with rest 3, then seed 0 with rest 1, controller 0 and world 1.
    for (std::size_t a = axes.size(); a-- > 0;) {
        at[a] = rest % axes[a].second.size();
        rest /= axes[a].second.size();
    }
    // A {from, count} range counts as count seeds; with no seeds at all there is one slot and the
    // seed stays empty.
    const std::size_t nseeds = seed_count > 0  ? static_cast<std::size_t>(seed_count)
                               : seeds.empty() ? 1
                                               : seeds.size();
    const std::size_t si = rest % nseeds;
    rest /= nseeds;
    const Controller& ctl = controllers[rest % controllers.size()];
    const World& w = worlds[rest / controllers.size()];
    c.world = w.path;
    c.world_label = w.label;
    c.controller = ctl.command;
    c.controller_label = ctl.label;
    c.seed = seed_count > 0  ? std::to_string(seed_from + static_cast<long long>(si))
             : seeds.empty() ? ""
                             : seeds[si];
    // Settings with one value go into c.settings but not into the name, since they are the same in
    // every case.
    std::vector<Setting> named;  // only settings with several values
    for (std::size_t a = 0; a < axes.size(); ++a) {
        c.settings.push_back({axes[a].first, axes[a].second[at[a]]});
        if (axes[a].second.size() > 1) {
            named.push_back(c.settings.back());
        }
    }
    // number_width is set by expand_sweep after counting all cases, so product and listed names
    // share one width.
    c.name = numbered(c.index, number_width, case_name(w.part, ctl.part, c.seed, named));
    return c;
}

Sweep expand_sweep(const std::string& text, const std::string& source, const std::string& base_dir,
                   const std::string& tracks_dir, const std::string& default_controller) {
    const Reader r(source);
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        std::string where = source;
        // The YAML mark is 0-based and negative when unknown; it is shown 1-based and left out
        // when absent.
        if (e.mark.line >= 0) {
            where += ":" + std::to_string(e.mark.line + 1);
        }
        throw SweepFileError(where + ": not YAML: " + e.msg);
    }
    // An empty document acts as an empty mapping, so every default applies and the sweep has a
    // single run: default world, default controller, no seed.
    if (root.IsNull()) {
        root = YAML::Node(YAML::NodeType::Map);
    }
    r.check_map(root, "",
                {"name", "worlds", "controllers", "seeds", "settings", "cases", "require", "replay",
                 "keep", "timeout"});

    Sweep s;
    s.source = source;
    s.base_dir = fs::absolute(base_dir).lexically_normal().string();
    // The name defaults to the file's stem and must be nonempty and already in name_part's
    // character set; "my sweep" is rejected.
    s.name = root["name"] ? r.text(root["name"], "name") : fs::path(source).stem().string();
    if (s.name.empty() || name_part(s.name) != s.name) {
        r.fail(root["name"], "name: use letters, digits and . _ = + - only");
    }

    // Worlds.
    PendingWrites pending;  // generated tracks, written once the sweep is accepted
    std::vector<WorldRef> worlds;
    if (root["worlds"]) {
        const YAML::Node list = root["worlds"];
        if (!list.IsSequence() || list.size() == 0) {
            r.fail(list, "worlds: expected a list of world files, globs, default or {tracks: ...}");
        }
        for (const auto& entry : list) {
            for (WorldRef& w : world_refs(r, entry, s.base_dir, tracks_dir, pending)) {
                worlds.push_back(std::move(w));
            }
        }
    } else {
        // With no worlds: key, the built-in world is used.
        worlds.push_back({"", "default", "default"});
    }

    // Controllers.
    std::vector<std::string> controllers, controller_labels;
    if (root["controllers"]) {
        const YAML::Node list = root["controllers"];
        if (!list.IsSequence() || list.size() == 0) {
            r.fail(list, "controllers: expected a list of command lines");
        }
        for (const auto& c : list) {
            const std::string line = r.text(c, "controllers");
            if (line.find_first_not_of(" \t") == std::string::npos) {
                r.fail(c, "controllers: an empty command line");
            }
            controllers.push_back(controller_command(line, s.base_dir, default_controller));
            controller_labels.push_back(line);
        }
    } else {
        // The label "line_follower" matches the word controller_command maps to the default
        // controller.
        controllers.push_back(default_controller);
        controller_labels.push_back("line_follower");
    }

    // Seeds.
    std::vector<std::string> seeds;
    // A range is kept as from and count so operator[] can build each seed from the index instead
    // of storing up to ten million strings.
    long long seed_from = 0, seed_count = 0;  // {from, count}: not written out one by one
    if (root["seeds"]) {
        const YAML::Node n = root["seeds"];
        if (n.IsMap()) {
            r.check_map(n, "seeds", {"from", "count"});
            if (!n["from"] || !n["count"]) {
                r.fail(n, "seeds: expected {from: first seed, count: how many}");
            }
            const long long from = r.integer(n["from"], "seeds.from", 0, 1LL << 62);
            const long long count = r.integer(n["count"], "seeds.count", 1, kMaxCases);
            seed_from = from;
            seed_count = count;
        } else if (n.IsSequence() && n.size() > 0) {
            for (const auto& v : n) {
                seeds.push_back(seed_text(r, v));
            }
        } else {
            r.fail(n, "seeds: expected a list of seeds or {from: 1, count: 10}");
        }
    }

    // Settings varied as a product, in the file's order.
    std::vector<std::pair<std::string, std::vector<std::string>>> axes;
    if (root["settings"]) {
        const YAML::Node m = root["settings"];
        if (!m.IsMap()) {
            r.fail(m, "settings: expected key.path: [values]");
        }
        for (const auto& kv : m) {
            const std::string key = kv.first.as<std::string>();
            check_key(r, kv.first, key);
            std::vector<std::string> values;
            // A scalar value is an axis of one value; an empty list is refused because it would
            // make the product zero.
            if (kv.second.IsSequence()) {
                if (kv.second.size() == 0) {
                    r.fail(kv.second, "settings: " + key + ": an empty list of values");
                }
                for (const auto& v : kv.second) {
                    values.push_back(value_text(v));
                }
            } else {
                values.push_back(value_text(kv.second));
            }
            axes.emplace_back(key, values);
            // Column order for results follows the file's order of settings keys; new keys from
            // listed cases are added after these.
            s.setting_columns.push_back(key);
        }
    }

    // Example: 2 worlds, 1 controller, seeds {from: 1, count: 10} and an axis of 3 values give 60
    // runs.
    long long product =
        static_cast<long long>(worlds.size()) * static_cast<long long>(controllers.size());
    product *= seed_count > 0  ? seed_count
               : seeds.empty() ? 1
                               : static_cast<long long>(seeds.size());
    for (const auto& axis : axes) {
        // Stopping as soon as the cap is passed keeps the running product from growing past the
        // cap times one axis length, so it cannot overflow.
        if (product > kMaxCases) {
            break;
        }
        product *= static_cast<long long>(axis.second.size());
    }
    if (product > kMaxCases) {
        r.fail(root, "the product of the lists gives more than 10,000,000 runs; split the sweep");
    }

    CaseList& cases = s.cases;
    for (const WorldRef& w : worlds) {
        cases.worlds.push_back({w.path, w.label, w.part});
    }
    for (std::size_t ci = 0; ci < controllers.size(); ++ci) {
        cases.controllers.push_back(
            {controllers[ci], controller_labels[ci],
             controllers.size() > 1 ? controller_label(controllers[ci]) : ""});
    }
    cases.seeds = seeds;
    cases.seed_from = seed_from;
    cases.seed_count = seed_count;
    cases.axes = axes;
    cases.product_size = static_cast<std::size_t>(product);

    // Explicit cases, named as product cases are, numbered below once the count is known.
    std::vector<Case> extra;
    if (root["cases"]) {
        const YAML::Node list = root["cases"];
        if (!list.IsSequence()) {
            r.fail(list, "cases: expected a list of {world, controller, seed, settings}");
        }
        for (const auto& entry : list) {
            if (!entry.IsMap()) {
                r.fail(entry, "cases: expected {world, controller, seed, settings}");
            }
            r.check_map(entry, "cases", {"world", "controller", "seed", "settings"});
            Case c;
            // A listed case without world: runs the built-in world, and without controller: runs
            // the first sweep controller; that controller is then left out of the name.
            std::string world_part = "default", ctl_part;
            c.world_label = "default";
            if (entry["world"]) {
                const std::vector<WorldRef> refs =
                    world_refs(r, entry["world"], s.base_dir, tracks_dir, pending);
                if (refs.size() != 1) {
                    r.fail(entry["world"], "cases: world names one world, not several");
                }
                c.world = refs[0].path;
                c.world_label = refs[0].label;
                world_part = refs[0].part;
            }
            c.controller = controllers.front();
            c.controller_label = controller_labels.front();
            if (entry["controller"]) {
                const std::string line = r.text(entry["controller"], "cases.controller");
                if (line.find_first_not_of(" \t") == std::string::npos) {
                    r.fail(entry["controller"], "cases: an empty controller command line");
                }
                c.controller = controller_command(line, s.base_dir, default_controller);
                c.controller_label = line;
                // The part comes from the resolved command, so a relative program contributes only
                // its file name.
                ctl_part = controller_label(c.controller);
            }
            if (entry["seed"]) {
                c.seed = seed_text(r, entry["seed"]);
            }
            if (entry["settings"]) {
                const YAML::Node m = entry["settings"];
                if (!m.IsMap()) {
                    r.fail(m, "cases: settings: expected key.path: value");
                }
                for (const auto& kv : m) {
                    const std::string key = kv.first.as<std::string>();
                    check_key(r, kv.first, key);
                    c.settings.push_back({key, value_text(kv.second)});
                    // Keys a listed case sets that no axis sets become extra result columns, each
                    // added once.
                    if (std::find(s.setting_columns.begin(), s.setting_columns.end(), key) ==
                        s.setting_columns.end()) {
                        s.setting_columns.push_back(key);
                    }
                }
            }
            // Listed cases are indexed after the whole product, in file order; they are numbered
            // once the final count fixes the width.
            c.index = static_cast<int>(cases.product_size + extra.size());
            c.name = case_name(world_part, ctl_part, c.seed, c.settings);
            extra.push_back(std::move(c));
            // Checked per entry so the cap counts product and listed cases together.
            if (static_cast<long long>(cases.product_size + extra.size()) > kMaxCases) {
                r.fail(entry, "more than 10,000,000 runs; split the sweep");
            }
        }
    }

    if (cases.product_size + extra.size() == 0) {
        r.fail(root, "the sweep expands to no run");
    }
    // Numbers in front, as wide as the largest, so folders sort in case order.
    cases.number_width = std::max<int>(
        4, static_cast<int>(std::to_string(cases.product_size + extra.size() - 1).size()));
    for (Case& c : extra) {
        c.name = numbered(c.index, cases.number_width, c.name);
        cases.push_back(std::move(c));
    }

    // Requirements, replay, keep.
    if (root["require"]) {
        const YAML::Node m = root["require"];
        if (!m.IsMap()) {
            r.fail(m, "require: expected {laps: 1, mean_distance_mm: 5, line_lost_s: 0.5}");
        }
        std::vector<const char*> keys;
        // Allowed keys come from kCriteria; each bound is stored at the same position as its
        // criterion.
        for (const Criterion& c : kCriteria) {
            keys.push_back(c.sweep_key);
        }
        r.check_map(m, "require", keys);
        for (std::size_t i = 0; i < kCriteria.size(); ++i) {
            const Criterion& c = kCriteria[i];
            const std::string field = std::string("require.") + c.sweep_key;
            if (m[c.sweep_key]) {
                s.require.bound[i] =
                    c.whole ? static_cast<double>(r.integer(m[c.sweep_key], field, 0, 1000000000))
                            : number(r, m[c.sweep_key], field, 0, 1e12);
            }
        }
    }
    if (root["timeout"]) {
        s.timeout_s = number(r, root["timeout"], "timeout", 0.001, 1e9);
    }
    if (root["replay"]) {
        // The value is compared as text, so YAML true, false and failed are read as the words
        // themselves; "failed" maps to Replays::failed_and_worst.
        const std::string v = r.text(root["replay"], "replay");
        if (v != "true" && v != "false" && v != "failed") {
            r.fail(root["replay"], "replay: expected true, false or failed, got " + v);
        }
        s.replays = v == "true"    ? Replays::all
                    : v == "false" ? Replays::none
                                   : Replays::failed_and_worst;
    }
    if (root["keep"]) {
        const std::string v = r.text(root["keep"], "keep");
        if (v == "all") {
            s.keep = Keep::all;
        } else if (v == "failed") {
            s.keep = Keep::failed;
        } else {
            r.fail(root["keep"], "keep: expected all or failed, got " + v);
        }
    }
    // Runs last, after the size cap and every key has been accepted, so any rejection before this
    // point leaves no generated track files. A failing write still ends in r.fail.
    for (const auto& write : pending) {
        write();
    }
    return s;
}

Sweep load_sweep(const std::string& path, const std::string& tracks_dir,
                 const std::string& default_controller) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw SweepFileError(path + ": no such sweep file");
    }
    // Read in binary so the text reaches the YAML parser byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        throw SweepFileError(path + ": cannot read the sweep file");
    }
    // Relative world paths, globs and controller programs in the sweep are resolved from this
    // folder, the absolute folder of the sweep file.
    const std::string base = fs::absolute(path).parent_path().string();
    return expand_sweep(text.str(), path, base, tracks_dir, default_controller);
}

}  // namespace linesim
