// The C robot operations over one sim::Simulation. Devices have the fixed tags of
// sim/devices/device_table.hpp; tag 0 (and any other tag the robot does not have) makes every
// operation a no-op with a neutral result.
#include "robot_api/robot_api.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "sim/devices/device_table.hpp"
#include "sim/launch_protocol.hpp"
#include "sim/live/live_feed.hpp"
#include "sim/progress_report.hpp"
#include "sim/recorders/output_paths.hpp"
#include "sim/recorders/summary_text.hpp"
#include "sim/robot_session.hpp"
#include "sim/world_warnings.hpp"

// The object behind a DisplayImageRef: the controller's pixels copied as one 32-bit value each,
// width × height of them.
struct DisplayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

namespace sim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The GPS reading returned when the tag is not a GPS or no session runs.
const double kNoPosition[3] = {kNaN, kNaN, kNaN};

// Set only by the signal handler and read by wb_robot_step; volatile sig_atomic_t is the type a
// handler may write.
volatile std::sig_atomic_t g_stop_requested = 0;

// The handlers in place before wb_robot_init, put back by wb_robot_cleanup.
struct sigaction g_previous_sigint;
struct sigaction g_previous_sigterm;

// Everything one run needs, created by wb_robot_init and dropped by wb_robot_cleanup. The
// Simulation is built on the World, and members are destroyed in reverse order, so sim goes before
// the world it refers to.
struct Session {
    std::unique_ptr<World> world;
    std::unique_ptr<Simulation> sim;
    std::chrono::steady_clock::time_point started;
    // Released images, kept for reuse so that a controller that makes and deletes one image
    // per step allocates nothing after the first.
    std::vector<std::unique_ptr<DisplayImage>> spare_images;
    // Each warning is printed at most once per session.
    bool warned_position = false;
    bool warned_left_floor = false;
    EndReason end_reason = EndReason::controller;
    ProgressReport progress;  // robot time for a launcher's progress bar, when one asks
    LiveFeed live;            // the steps for a live view, when one watches
};

// A world handed over before wb_robot_init, used there in place of the environment and then
// consumed.
std::optional<WorldDesc> g_preloaded;
// Recorders registered before wb_robot_init, attached to the next session's simulation and then
// cleared; they are never deleted here.
std::vector<Recorder*> g_session_recorders;
// Shared so that share_session can keep a finished session's memory allocated for views of it.
std::shared_ptr<Session> g_session;
// Filled by wb_robot_cleanup and kept after the session is gone, for last_run_result.
RunResult g_last_result;

// Only sets the flag; the run ends at the next wb_robot_step.
extern "C" void on_stop_signal(int) {
    g_stop_requested = 1;
}

// The simulation when `tag` names a device of this kind, else nullptr; `slot` receives which
// one of its kind.
Simulation* sim_for(DeviceTag tag, DeviceKind kind, int* slot = nullptr) {
    const DeviceEntry* d = device_of_tag(tag);
    // No session, a tag that names no device, or a device of another kind all give nullptr, which
    // turns the calling operation into a no-op.
    if (!g_session || d == nullptr || d->kind != kind) {
        return nullptr;
    }
    if (slot != nullptr) {
        *slot = d->slot;
    }
    return g_session->sim.get();
}

void enable(DeviceTag tag, DeviceKind kind, int period_ms) {
    if (Simulation* s = sim_for(tag, kind)) {
        // Simulation::enable takes the device index, which is the tag minus one.
        s->enable(static_cast<int>(tag) - 1, period_ms);
    }
}

}  // namespace

void preload_world(WorldDesc desc) {
    g_preloaded = std::move(desc);
}

void add_session_recorder(Recorder* recorder) {
    g_session_recorders.push_back(recorder);
}

Simulation* current_simulation() {
    return g_session ? g_session->sim.get() : nullptr;
}

const RunResult& last_run_result() {
    return g_last_result;
}

// Holders get a shared_ptr<const void>, so they keep the Session alive without seeing its type;
// after cleanup resets g_session, their copies still hold it.
std::shared_ptr<const void> share_session() {
    return g_session;
}

WorldDesc world_from_environment() {
    const char* path = std::getenv(kWorldEnv);
    // An unset or empty variable falls back to the built-in world text.
    if (path != nullptr && *path != '\0') {
        return load_world_file(path);
    }
    return parse_world(default_world_text(), "<default world>", ".");
}

}  // namespace sim

using namespace sim;

extern "C" {

void wb_robot_init(void) {
    // The stop handlers come first: a stop while a large world loads then ends the run at its
    // first step, so the controller still writes its footer, instead of killing the process.
    // SA_RESTART: a write blocked on a full stdout pipe when the signal comes resumes after
    // the handler instead of failing with EINTR, which would make stdio drop buffered output.
    g_stop_requested = 0;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    // The previous handlers are saved here for wb_robot_cleanup to put back.
    sigaction(SIGINT, &sa, &g_previous_sigint);
    sigaction(SIGTERM, &sa, &g_previous_sigterm);
    auto session = std::make_unique<Session>();
    // For the out-of-memory line, which has no WorldDesc to take the name from.
    const char* env_world = std::getenv(kWorldEnv);
    // The name is picked in the same order as the world below: preloaded, then the environment
    // path, then the default.
    const std::string world_name = g_preloaded ? g_preloaded->source_name
                                   : env_world != nullptr && *env_world != '\0' ? env_world
                                                                                : "<default world>";
    try {
        WorldDesc desc;
        if (g_preloaded) {
            // Consumed, so a later init without a new preload reads the environment instead.
            desc = std::move(*g_preloaded);
            g_preloaded.reset();
        } else {
            desc = world_from_environment();
        }
        // Before the first step rather than after the whole run.
        check_outputs_writable(desc);
        for (const std::string& w : line_colour_warnings(desc)) {
            std::fprintf(stderr, "%s\n", w.c_str());
        }
        session->world = std::make_unique<World>(std::move(desc));
        session->sim = std::make_unique<Simulation>(*session->world);
        // Registered recorders are attached before the live feed, so the live feed is the last one
        // added.
        for (Recorder* r : g_session_recorders) {
            session->sim->add_recorder(r);
        }
        g_session_recorders.clear();
        if (session->live.on()) {
            session->sim->add_recorder(&session->live);
        }
    } catch (const WorldFileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(2);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr,
                     "%s: not enough memory to load the world; expected a coarser floor.texel, "
                     "a smaller camera or display, or fewer lines\n",
                     printable(world_name, 200).c_str());
        std::exit(2);
    }
    // Metrics taken before any step tell whether the start pose is off the line.
    const RunMetrics start = session->sim->metrics();
    if (start.started_off_line) {
        const std::string w = start_warning(session->world->desc(), start.start_distance_m);
        std::fprintf(stderr, "%s\n", w.c_str());
    }
    // Wall time is counted from here, after loading, so world setup is not included.
    session->started = std::chrono::steady_clock::now();
    g_session = std::move(session);
}

int wb_robot_step(int duration_ms) {
    if (!g_session) {
        return -1;
    }
    // A stop request ends the run with signal as the reason, and every later call keeps returning
    // −1.
    if (g_stop_requested) {
        g_session->end_reason = EndReason::signal;
        return -1;
    }
    // A negative duration is refused without changing the end reason.
    if (duration_ms < 0) {
        return -1;
    }
    Simulation& sim = *g_session->sim;
    // A step the simulation refuses ends the run with duration as the reason.
    if (!sim.step(duration_ms)) {
        g_session->end_reason = EndReason::duration;
        return -1;
    }
    if (!g_session->warned_left_floor && sim.left_floor()) {
        g_session->warned_left_floor = true;
        std::fprintf(stderr,
                     "world: warning: the robot left the floor at t = %.3f s, at (%g, %g); its "
                     "camera sees only grey there\n",
                     sim.time_ms() / 1000.0, sim.pose().x_m, sim.pose().z_m);
    }
    // Reports the robot time reached to the progress reporter.
    g_session->progress.step_done(g_session->sim->time_ms());
    return 0;
}

void wb_robot_cleanup(void) {
    if (!g_session) {
        return;
    }
    // Measured before the summary and the outputs are written, so their time is not included.
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - g_session->started)
            .count();
    Simulation& sim = *g_session->sim;
    // Reset so that nothing from the previous run's result carries over.
    g_last_result = RunResult{};
    g_last_result.metrics = sim.metrics();
    g_last_result.end_reason = g_session->end_reason;
    std::fputs(summary_text(g_last_result.metrics, g_session->world->desc().name, wall_s).c_str(),
               stderr);
    // Each output is reported on stderr: written ones with their path, failed ones with their
    // error, and failed paths are collected into the result.
    for (const OutputResult& r : sim.write_outputs(g_session->end_reason, wall_s)) {
        if (r.written) {
            std::fprintf(stderr, "%s: %s\n", r.label.c_str(), r.path.c_str());
        } else {
            std::fprintf(stderr, "world: could not write the %s %s (%s)\n", r.label.c_str(),
                         r.path.c_str(), r.error.c_str());
            g_last_result.outputs_failed.push_back(r.path);
        }
    }
    // Ends the session; a holder from share_session may still keep its memory alive.
    g_session.reset();
    // Handlers are put back only after the outputs are written, so a stop signal during writing
    // just sets the flag.
    sigaction(SIGINT, &g_previous_sigint, nullptr);
    sigaction(SIGTERM, &g_previous_sigterm, nullptr);
}

DeviceTag wb_robot_get_device(const char* name) {
    // A null name is treated as the empty name, which matches no device.
    const std::string n = name != nullptr ? name : "";
    const int index = device_index(n);
    if (index >= 0) {
        return static_cast<DeviceTag>(tag_of(index));
    }
    std::fprintf(stderr, "world: warning: the robot has no device named \"%s\"; its tag is 0\n",
                 n.c_str());
    // An unknown name gets tag 0, which makes every operation on it a no-op.
    return 0;
}

double wb_robot_get_time(void) {
    return g_session ? g_session->sim->time_ms() / 1000.0 : 0.0;
}

void wb_camera_enable(DeviceTag camera, int period_ms) {
    enable(camera, DeviceKind::camera, period_ms);
}

int wb_camera_get_width(DeviceTag camera) {
    Simulation* s = sim_for(camera, DeviceKind::camera);
    return s ? s->world().camera().width() : 0;
}

int wb_camera_get_height(DeviceTag camera) {
    Simulation* s = sim_for(camera, DeviceKind::camera);
    return s ? s->world().camera().height() : 0;
}

const unsigned char* wb_camera_get_image(DeviceTag camera) {
    Simulation* s = sim_for(camera, DeviceKind::camera);
    // Null when the tag is not a camera or no session runs.
    return s ? reinterpret_cast<const unsigned char*>(s->camera_frame()) : nullptr;
}

DisplayImageRef wb_display_image_new(DeviceTag display, int width, int height, const void* pixels,
                                     int format) {
    // Only BGRA pixels with positive sizes on a display tag are accepted; anything else gives a
    // null image.
    if (!sim_for(display, DeviceKind::display) || format != DISPLAY_IMAGE_BGRA || width <= 0 ||
        height <= 0 || pixels == nullptr) {
        return nullptr;
    }
    std::unique_ptr<DisplayImage> img;
    // A spare image from an earlier delete is reused before a new one is allocated.
    if (!g_session->spare_images.empty()) {
        img = std::move(g_session->spare_images.back());
        g_session->spare_images.pop_back();
    } else {
        img = std::make_unique<DisplayImage>();
    }
    img->width = width;
    img->height = height;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    // resize keeps the capacity from earlier use, so a reused image of the same or smaller size
    // needs no allocation.
    img->pixels.resize(n);
    // Copies width × height × 4 bytes, so the caller's buffer must hold that many; e.g. 160 × 120
    // pixels is 76800 bytes.
    std::memcpy(img->pixels.data(), pixels, n * 4);
    return img.release();
}

void wb_display_image_paste(DeviceTag display, DisplayImageRef image, int x, int y, int) {
    // The last argument is ignored, and a null image pastes nothing.
    if (Simulation* s = sim_for(display, DeviceKind::display); s && image != nullptr) {
        s->paste(image->pixels.data(), image->width, image->height, x, y);
    }
}

void wb_display_image_delete(DeviceTag, DisplayImageRef image) {
    if (image == nullptr) {
        return;
    }
    // Taking ownership frees the image at the end of this call unless it is kept as one of at most
    // four spares; without a session it is always freed.
    std::unique_ptr<DisplayImage> owned(image);
    if (g_session && g_session->spare_images.size() < 4) {
        g_session->spare_images.push_back(std::move(owned));
    }
}

void wb_gps_enable(DeviceTag gps, int period_ms) {
    enable(gps, DeviceKind::gps, period_ms);
}

const double* wb_gps_get_values(DeviceTag gps) {
    Simulation* s = sim_for(gps, DeviceKind::gps);
    return s ? s->gps_values() : kNoPosition;
}

void wb_motor_set_position(DeviceTag motor, double position) {
    // An infinite position, which selects speed control, passes silently; the first finite target
    // in a session warns, and every target is otherwise ignored.
    if (sim_for(motor, DeviceKind::motor) && !std::isinf(position) && !g_session->warned_position) {
        g_session->warned_position = true;
        std::fprintf(stderr,
                     "world: warning: motors here have speed control only; target position "
                     "%g ignored\n",
                     position);
    }
}

void wb_motor_set_velocity(DeviceTag motor, double velocity) {
    int wheel = 0;
    if (Simulation* s = sim_for(motor, DeviceKind::motor, &wheel)) {
        // slot says which wheel among the motors this tag drives.
        s->set_wheel_speed(wheel, velocity);
    }
}

void wb_distance_sensor_enable(DeviceTag sensor, int period_ms) {
    // Only the call matching the tag's kind, proximity or time of flight, has any effect; the
    // other finds no device and does nothing.
    enable(sensor, DeviceKind::proximity, period_ms);
    enable(sensor, DeviceKind::tof, period_ms);
}

double wb_distance_sensor_get_value(DeviceTag sensor) {
    int i = 0;
    if (Simulation* s = sim_for(sensor, DeviceKind::proximity, &i)) {
        return s->proximity(i);
    }
    if (Simulation* t = sim_for(sensor, DeviceKind::tof)) {
        // The time-of-flight sensor has a single reading, so it needs no slot.
        return t->tof_mm();
    }
    // NaN for a tag that names neither kind of distance sensor, or when no session runs.
    return kNaN;
}

void wb_light_sensor_enable(DeviceTag sensor, int period_ms) {
    enable(sensor, DeviceKind::light, period_ms);
}

double wb_light_sensor_get_value(DeviceTag sensor) {
    int i = 0;
    Simulation* s = sim_for(sensor, DeviceKind::light, &i);
    return s ? s->light(i) : kNaN;
}

}  // extern "C"
