/*
 * Stands in for the robot API's C functions so a controller can run under test without a
 * simulator. Each extern "C" function records its name and arguments as a Call in one shared list,
 * hands that Call to an optional observer, and answers from the Script that reset installed. reset
 * must run before each test, because it is the only place the calls, images, handles, step count
 * and clock are cleared. wb_robot_step advances the step count and the clock until Script::steps
 * is reached. That count then chooses which scripted camera frame and GPS position are returned,
 * while sensor readings are looked up by device name.
 */
#include "tests/support/robot_double.hpp"

#include <cstdio>
#include <deque>
#include <utility>

#include "robot_api/robot_api.h"

// Target of every DisplayImageRef handed out; id is the 1-based position of the matching entry in
// g_images, so a handle leads back to its copied pixels.
struct DisplayImage {
    int id;
};

namespace robot_double {
namespace {

Script g_script;
std::vector<Call> g_calls;
std::vector<Image> g_images;
std::deque<DisplayImage> g_handles;  // handles given out; a deque keeps them in place
std::function<void(const Call&)> g_observer;
// Counts only the steps that returned 0; scripted uses it to choose the frame or position for the
// current step.
int g_steps_taken = 0;
long long g_time_ms = 0;  // [ms] sum of the step durations
// Default camera frame, built on the first image request when the script has no frames.
std::vector<unsigned char> g_grey;
// GPS answer when the script gives no positions: the origin.
std::array<double, 3> g_position{};

// Returns item 0 before any step and after the first step, item n-1 after step n, and the last
// item once the steps outrun the list. For example, with 3 items after 5 steps, k = 4 is clamped
// to 2. An empty list gives the fallback.
template <typename T>
const T* scripted(const std::vector<T>& items, const T* fallback) {
    if (items.empty()) {
        return fallback;
    }
    std::size_t k = g_steps_taken > 0 ? static_cast<std::size_t>(g_steps_taken - 1) : 0;
    if (k >= items.size()) {
        k = items.size() - 1;
    }
    return &items[k];
}

// Maps the tag back to its device entry, then looks up that device's name in the script's
// readings; an unknown tag or an unscripted name reads 0.0.
double reading(DeviceTag tag) {
    const sim::DeviceEntry* d = sim::device_of_tag(tag);
    if (d == nullptr) {
        return 0.0;
    }
    const auto it = g_script.readings.find(std::string(d->name));
    return it == g_script.readings.end() ? 0.0 : it->second;
}

}  // namespace

// Formats a call as name("text", ints..., reals...), leaving out the text when it is empty;
// {"wb_robot_step", "", {32}, {}} gives "wb_robot_step(32)". Reals use %g, so 0.5 prints as 0.5.
std::string describe(const Call& call) {
    std::string s = call.name + "(";
    bool first = true;
    auto sep = [&] {
        if (!first) {
            s += ", ";
        }
        first = false;
    };
    if (!call.text.empty()) {
        sep();
        s += "\"" + call.text + "\"";
    }
    for (long long v : call.ints) {
        sep();
        s += std::to_string(v);
    }
    for (double v : call.reals) {
        sep();
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", v);
        s += buf;
    }
    return s + ")";
}

// Also drops the observer, so set_observer must be called after reset to take effect for a test.
void reset(const Script& script) {
    g_script = script;
    g_calls.clear();
    g_images.clear();
    g_handles.clear();
    g_observer = nullptr;
    g_steps_taken = 0;
    g_time_ms = 0;
    g_grey.clear();
    g_position = {0.0, 0.0, 0.0};
}

const std::vector<Call>& calls() {
    return g_calls;
}

std::vector<std::string> call_texts() {
    std::vector<std::string> texts;
    for (const Call& c : g_calls) {
        texts.push_back(describe(c));
    }
    return texts;
}

const std::vector<Image>& images() {
    return g_images;
}

// The observer is called after the push, so it sees the stored copy and can already find it in
// calls().
void record(const Call& call) {
    g_calls.push_back(call);
    if (g_observer) {
        g_observer(g_calls.back());
    }
}

void set_observer(std::function<void(const Call&)> observer) {
    g_observer = std::move(observer);
}

}  // namespace robot_double

using robot_double::Call;
using robot_double::record;

extern "C" {

void wb_robot_init(void) {
    record({"wb_robot_init", "", {}, {}});
}

// The call is recorded even when refused. With steps = 3, the first three calls return 0 and add
// their durations to the clock; the fourth returns -1 and leaves both count and time unchanged.
int wb_robot_step(int duration_ms) {
    record({"wb_robot_step", "", {duration_ms}, {}});
    if (robot_double::g_steps_taken >= robot_double::g_script.steps) {
        return -1;
    }
    ++robot_double::g_steps_taken;
    robot_double::g_time_ms += duration_ms;
    return 0;
}

void wb_robot_cleanup(void) {
    record({"wb_robot_cleanup", "", {}, {}});
}

// A name sim::device_index does not know yields tag 0.
DeviceTag wb_robot_get_device(const char* name) {
    record({"wb_robot_get_device", name, {}, {}});
    const int index = sim::device_index(name);
    return static_cast<DeviceTag>(index < 0 ? 0 : sim::tag_of(index));
}

// Seconds from the summed step durations: three steps of 32 ms give 0.096.
double wb_robot_get_time(void) {
    record({"wb_robot_get_time", "", {}, {}});
    return static_cast<double>(robot_double::g_time_ms) / 1000.0;
}

void wb_camera_enable(DeviceTag camera, int period_ms) {
    record({"wb_camera_enable", "", {camera, period_ms}, {}});
}

int wb_camera_get_width(DeviceTag camera) {
    record({"wb_camera_get_width", "", {camera}, {}});
    return robot_double::g_script.camera_width;
}

int wb_camera_get_height(DeviceTag camera) {
    record({"wb_camera_get_height", "", {camera}, {}});
    return robot_double::g_script.camera_height;
}

const unsigned char* wb_camera_get_image(DeviceTag camera) {
    record({"wb_camera_get_image", "", {camera}, {}});
    // When frames are scripted the grey frame is never built, since scripted ignores the fallback
    // for a non-empty list.
    if (robot_double::g_script.frames.empty() && robot_double::g_grey.empty()) {
        // Made on first use only: a test may announce a camera far larger than it ever shows.
        const auto w = static_cast<std::size_t>(robot_double::g_script.camera_width);
        const auto h = static_cast<std::size_t>(robot_double::g_script.camera_height);
        // Four bytes per pixel, every byte 128.
        robot_double::g_grey.assign(w * h * 4 + 1, 128);
    }
    return robot_double::scripted(robot_double::g_script.frames, &robot_double::g_grey)->data();
}

DisplayImageRef wb_display_image_new(DeviceTag display, int width, int height, const void* pixels,
                                     int format) {
    // The id is the image's position in g_images plus one, which matches the index
    // wb_display_image_delete uses.
    robot_double::Image image;
    image.id = static_cast<int>(robot_double::g_images.size()) + 1;
    image.width = width;
    image.height = height;
    image.format = format;
    const auto* bytes = static_cast<const unsigned char*>(pixels);
    // Always copies width × height × 4 bytes, whatever the format argument says.
    image.pixels.assign(
        bytes, bytes + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    robot_double::g_images.push_back(std::move(image));
    robot_double::g_handles.push_back({robot_double::g_images.back().id});
    record({"wb_display_image_new", "", {display, width, height, format}, {}});
    return &robot_double::g_handles.back();
}

void wb_display_image_paste(DeviceTag display, DisplayImageRef image, int x, int y, int blend) {
    // Records the handle's id rather than its address, so tests compare small stable numbers.
    record({"wb_display_image_paste", "", {display, image->id, x, y, blend}, {}});
}

void wb_display_image_delete(DeviceTag display, DisplayImageRef image) {
    // The image stays in the list and is only flagged, so ids keep matching positions and a test
    // can still inspect the pixels.
    robot_double::g_images[static_cast<std::size_t>(image->id - 1)].deleted = true;
    record({"wb_display_image_delete", "", {display, image->id}, {}});
}

void wb_gps_enable(DeviceTag gps, int period_ms) {
    record({"wb_gps_enable", "", {gps, period_ms}, {}});
}

const double* wb_gps_get_values(DeviceTag gps) {
    record({"wb_gps_get_values", "", {gps}, {}});
    // After step n this returns the nth scripted position, clamped to the last one, or the origin
    // when none are scripted.
    return robot_double::scripted(robot_double::g_script.positions, &robot_double::g_position)
        ->data();
}

void wb_motor_set_position(DeviceTag motor, double position) {
    record({"wb_motor_set_position", "", {motor}, {position}});
}

void wb_motor_set_velocity(DeviceTag motor, double velocity) {
    record({"wb_motor_set_velocity", "", {motor}, {velocity}});
}

void wb_distance_sensor_enable(DeviceTag sensor, int period_ms) {
    record({"wb_distance_sensor_enable", "", {sensor, period_ms}, {}});
}

double wb_distance_sensor_get_value(DeviceTag sensor) {
    record({"wb_distance_sensor_get_value", "", {sensor}, {}});
    return robot_double::reading(sensor);
}

void wb_light_sensor_enable(DeviceTag sensor, int period_ms) {
    record({"wb_light_sensor_enable", "", {sensor, period_ms}, {}});
}

double wb_light_sensor_get_value(DeviceTag sensor) {
    record({"wb_light_sensor_get_value", "", {sensor}, {}});
    return robot_double::reading(sensor);
}

}  // extern "C"
