/*
 * Checks a sweep before any run by planning every world it uses. It first gathers, per world path,
 * the union of every setting pair any case could apply to it. Each world is then planned once as
 * written and once per setting on its own, with a placeholder controller. The first error becomes
 * a SweepFileError naming the sweep file, the setting and the world.
 */
#include "linesim/sweep/sweep_check.hpp"

#include <map>
#include <set>
#include <utility>

#include "linesim/run/run_plan.hpp"
#include "sim/world_file.hpp"

namespace linesim {

void check_sweep(const Sweep& sweep) {
    // Each world with the settings of the cases that run it.
    struct World {
        std::string label;
        std::set<std::pair<std::string, std::string>> settings;
    };
    std::map<std::string, World> worlds;
    // Product worlds receive every value of every axis. The map is keyed by path, so a world named
    // twice is checked once, under the label written last.
    for (const CaseList::World& pw : sweep.cases.worlds) {  // the product, from its lists
        World& w = worlds[pw.path];
        w.label = pw.label;
        for (const auto& [key, values] : sweep.cases.axes) {
            for (const std::string& value : values) {
                w.settings.emplace(key, value);
            }
        }
    }
    // Extra cases add only their own settings to the same per-path entry.
    for (const Case& c : sweep.cases.extra) {
        World& w = worlds[c.world];
        w.label = c.world_label;
        for (const Setting& s : c.settings) {
            w.settings.emplace(s.key, s.value);
        }
    }
    // Worlds are visited in sorted path order, so the error reported first is the same on every
    // run.
    for (const auto& [path, world] : worlds) {
        const std::string& label = world.label;
        PlanRequest request;
        try {
            // A world that cannot be found is reported with the sweep file's name but without the
            // world's label.
            request.source = find_world(path, false);
        } catch (const std::exception& e) {
            throw SweepFileError(sweep.source + ": " + e.what());
        }
        request.outputs = {"summary"};
        request.controller = "/bin/true";  // the controllers are not what is checked here
        // Example: "s.yaml: setting camera.pitch=99 on world W: " followed by the planner's
        // message.
        const auto fail = [&](const std::string& setting, const std::string& why) {
            throw SweepFileError(sweep.source + ": " +
                                 (setting.empty() ? "" : "setting " + setting + " on ") + "world " +
                                 label + ": " + why);
        };
        try {
            plan_run(request);
        } catch (const std::exception& e) {
            fail("", e.what());
        }
        // Only the first plan checks the world as written; the later plans skip that check and
        // test one setting each.
        request.check_as_written = false;
        for (const auto& [key, value] : world.settings) {
            // The settings list is replaced on each pass rather than appended to, so each setting
            // is tried alone.
            request.settings = {{key, value}};
            try {
                plan_run(request);
            } catch (const std::exception& e) {
                fail(key + "=" + value, e.what());
            }
        }
    }
}

}  // namespace linesim
