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
//   replay: true                       # write each run's replay page (default true)
//   keep: all                          # run folders kept: all | failed (default by size)
//   timeout: 600                       # [s] of wall time a run may take (default by duration)
//
// The product runs worlds (outermost), then controllers, seeds and settings in the file's
// order (innermost last), so the order of the cases, their names and their numbers depend on
// the file alone.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "linesim/run/criteria.hpp"
#include "linesim/tracks/tracks.hpp"

namespace linesim {

// A sweep file that cannot be used. what() is one line: "file:line: what to do".
class SweepFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Which run folders stay after a run: every one, or those of runs that failed.
enum class Keep { all, failed };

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

struct Sweep {
    std::string name;
    std::string source;    // the sweep file's path, for messages
    std::string base_dir;  // absolute folder its relative paths start from
    std::vector<Case> cases;
    std::vector<std::string> setting_columns;  // every setting key, first appearance first
    Criteria require;                          // what a passing run meets
    bool replay = true;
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
