// Sweep files: a campaign of runs described in YAML, and its expansion into cases.
//
//   name: camera-grid                  # optional; default the file's name without .yaml
//   worlds:                            # default: [default], the built-in world
//     - default
//     - ../worlds/figure_eight.yaml    # relative to the sweep file
//     - ../worlds/*.yaml               # a glob, sorted
//     - tracks: {count: 20, seed: 1}   # generated tracks (options as `linesim tracks`)
//   controllers: [line_follower]       # command lines; default: line_follower beside linesim
//   seeds: [1, 2, 3]                   # noise.seed values; default: each world's own
//   settings:                          # any world setting, as key.path: [values]
//     noise.camera: [0, 10]
//     camera.pitch: [60, 65]
//   cases:                             # explicit runs added after the product
//     - {world: default, seed: 9, settings: {duration: 10}}
//   require: {laps: 1, mean_distance_mm: 5, line_lost_s: 0.5}   # what a passing run meets
//   replay: failed                     # replay pages kept: true | false | failed (default:
//                                      # failed runs and the few worst passing ones)
//   keep: all                          # run folders kept: all | failed (default by size)
//   timeout: 600                       # [s] of wall time a run may take (default by duration)
//
// The product runs worlds (outermost), then controllers, seeds and settings in the file's
// order (innermost last), so the order of the cases, their names and their numbers depend on
// the file alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "linesim/run/criteria.hpp"
#include "linesim/tracks/tracks.hpp"
#include "sim/field_error.hpp"

namespace linesim {

// A sweep file that cannot be used. what() is one line: "file:line: what to do". The sweep file
// is read with the world's field reader, which throws this.
using SweepFileError = sim::FieldError;

// Which run folders stay after a run: every one, or those of runs that failed.
enum class Keep { all, failed };

// Replay pages kept in the run folders kept: every one, none, or (the default) those of failed
// runs and of the kWorstReplays passing runs farthest from the line (of each local pool or array
// task).
enum class Replays { all, none, failed_and_worst };
constexpr int kWorstReplays = 5;

// Above this many cases a sweep keeps only failed runs' folders unless told otherwise.
constexpr int kKeepAllUpTo = 1000;

struct Setting {
    std::string key;    // world field path, e.g. "noise.camera"
    std::string value;  // YAML text as written in the sweep file
};

struct Case {
    int index = 0;                 // 0-based position in the expansion
    std::string name;              // folder name: "0007-track-0003-seed2-noise.camera=10"
    std::string world;             // absolute path of the world file; empty: the built-in world
    std::string world_label;       // as the sweep names it: "default", "../worlds/x.yaml", ...
    std::string controller;        // command line, programs found as run_folder does
    std::string controller_label;  // as the sweep names it, for results.csv
    std::string seed;              // noise.seed as text; empty: the world's own
    std::vector<Setting> settings;
};

// The cases of a sweep, made on demand from the product of its lists (worlds x controllers x
// seeds x settings) followed by the explicit cases, so that a sweep of millions of cases takes
// the memory of its lists, not of its cases.
class CaseList {
  public:
    std::size_t size() const { return product_size + extra.size(); }
    bool empty() const { return size() == 0; }
    const Case operator[](std::size_t i) const;  // const: not to be edited in place
    Case front() const { return (*this)[0]; }
    Case back() const { return (*this)[size() - 1]; }
    void push_back(Case c) { extra.push_back(std::move(c)); }  // a whole case, named

    class iterator {
      public:
        iterator(const CaseList* list, std::size_t i) : list_(list), i_(i) {}
        Case operator*() const { return (*list_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const iterator& o) const { return i_ != o.i_; }

      private:
        const CaseList* list_;
        std::size_t i_;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

    // The product, as expand_sweep sets it.
    struct World {
        std::string path, label, part;  // as Case's world, world_label; part for the name
    };
    struct Controller {
        std::string command, label, part;  // part: "" when there is one controller
    };
    std::vector<World> worlds;
    std::vector<Controller> controllers;
    std::vector<std::string> seeds;           // empty: the worlds' own (unless seed_count says)
    long long seed_from = 0, seed_count = 0;  // seeds: {from, count}, when seed_count > 0
    std::vector<std::pair<std::string, std::vector<std::string>>> axes;  // settings, in order
    std::size_t product_size = 0;
    int number_width = 4;     // digits of the number in front of a product case's name
    std::vector<Case> extra;  // the explicit cases, whole
};

struct Sweep {
    std::string name;
    std::string source;    // the sweep file's path, for messages
    std::string base_dir;  // absolute folder its relative paths start from
    CaseList cases;
    std::vector<std::string> setting_columns;  // every setting key, first appearance first
    Criteria require;                          // what a passing run meets
    Replays replays = Replays::failed_and_worst;
    // [s] of wall time a run may take before it is ended and fails; none: 60 s + 2 x the
    // world's duration (runs go at 2x real time or faster even with large cameras).
    std::optional<double> timeout_s;
    std::optional<Keep> keep;  // as the file says; none: by size
    Keep keep_policy() const;
};

// Expands a sweep file's text. Generated tracks are written (when missing) under
// `tracks_dir`/seed-S/ and used as world files. `default_controller` is the command used when
// the file names none. Relative paths start from `base_dir`. Throws SweepFileError.
Sweep expand_sweep(const std::string& text, const std::string& source, const std::string& base_dir,
                   const std::string& tracks_dir, const std::string& default_controller);

// Reads and expands a sweep file. Throws SweepFileError.
Sweep load_sweep(const std::string& path, const std::string& tracks_dir,
                 const std::string& default_controller);

// `text` made safe as part of a file name: letters, digits and . _ = + - kept, others become _.
std::string name_part(const std::string& text);

}  // namespace linesim
