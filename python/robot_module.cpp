// The Python module `linesim`: every robot operation of robot_api/robot_api.h, one to one,
// named without the `wb_` prefix (wb_robot_step -> linesim.robot_step), on the built-in world
// that this module links. A script that imports it is a controller process like line_follower:
// it reads ROBOT_WORLD, writes nothing to stdout itself and prints the run's summary on stderr
// at robot_cleanup.
//
// Where C would be handed a pointer that may not be read or freed twice, Python gets objects
// that cannot be misused into a crash:
// - the camera frame is a read-only view of the world's own pixels (no copy). Each view holds
//   a share of the session, so a view kept past the next step, or past robot_cleanup, still
//   reads allocated memory: that of a later frame, or of the session's last one.
// - a display image is an object that releases itself when collected; pasting or deleting it
//   after display_image_delete raises instead of touching freed memory.
// - wrong arguments raise TypeError or ValueError (a tag that names no device of the kind the
//   operation wants, a buffer of the wrong size), and an operation before robot_init raises
//   RuntimeError, where C would go on with a neutral value.
// A world that cannot be loaded prints its one line on stderr and raises WorldError, a
// SystemExit with status 2, so an uncaught one ends the script as line_follower ends.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "robot_api/robot_api.h"
#include "sim/devices/device_table.hpp"
#include "sim/recorders/output_paths.hpp"
#include "sim/robot_session.hpp"

namespace py = pybind11;

namespace {

enum class Kind : unsigned char {
    none,
    camera,
    display,
    gps,
    motor,
    distance_sensor,
    light_sensor
};

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::camera:
            return "the camera";
        case Kind::display:
            return "the display";
        case Kind::gps:
            return "the position sensor (gps)";
        case Kind::motor:
            return "a motor";
        case Kind::distance_sensor:
            return "a distance sensor (ps0 .. ps7, tof)";
        case Kind::light_sensor:
            return "a light sensor (ls0 .. ls7)";
        case Kind::none:
            break;
    }
    return "no device";
}

// What each tag names, learnt at import from the device table and the robot's own tags, so the
// module repeats neither the world's device list nor its numbering.
Kind g_kinds[65536];

void learn_device_kinds() {
    for (const sim::DeviceEntry& d : sim::kDevices) {
        Kind k = Kind::none;
        switch (d.kind) {
            case sim::DeviceKind::motor:
                k = Kind::motor;
                break;
            case sim::DeviceKind::camera:
                k = Kind::camera;
                break;
            case sim::DeviceKind::display:
                k = Kind::display;
                break;
            case sim::DeviceKind::gps:
                k = Kind::gps;
                break;
            case sim::DeviceKind::proximity:
            case sim::DeviceKind::tof:
                k = Kind::distance_sensor;
                break;
            case sim::DeviceKind::light:
                k = Kind::light_sensor;
                break;
        }
        g_kinds[wb_robot_get_device(std::string(d.name).c_str())] = k;
    }
    g_kinds[0] = Kind::none;
}

// The tag argument of an operation that acts on a device of kind `want`.
DeviceTag device_arg(const char* op, long long tag, Kind want) {
    if (tag < 0 || tag > 65535) {
        throw py::value_error(std::string(op) + ": a device tag is 0 .. 65535 (a value from " +
                              "robot_get_device), got " + std::to_string(tag));
    }
    const Kind k = g_kinds[tag];
    if (k != want) {
        throw py::value_error(std::string(op) + ": device tag " + std::to_string(tag) + " names " +
                              kind_name(k) + ", not " + kind_name(want) +
                              (tag == 0 ? " (robot_get_device gives 0 for an unknown name)" : ""));
    }
    return static_cast<DeviceTag>(tag);
}

void require_session(const char* op) {
    if (sim::current_simulation() == nullptr) {
        throw std::runtime_error(std::string(op) +
                                 ": the robot is not attached; call robot_init() first");
    }
}

// Python's own buffered streams go out before the world writes to the same descriptors (its
// summary, warnings, or its exit on a world it cannot build).
void flush_python_streams() {
    py::module_ sys = py::module_::import("sys");
    for (const char* name : {"stdout", "stderr"}) {
        py::object stream = sys.attr(name);
        if (!stream.is_none()) {
            stream.attr("flush")();
        }
    }
}

// The pixels of one session's camera frame, shared with the session so they outlive it.
struct FramePixels {
    const unsigned char* pixels;
    py::ssize_t width, height;
    std::shared_ptr<const void> session;
};

// The views handed out for the current session: one memoryview and one NumPy array over the
// frame, rebuilt only when the session (and so the frame's memory) changes. Allocated once and
// never destroyed: Python objects must not be released after the interpreter has ended.
struct CurrentViews {
    const void* session = nullptr;
    py::object view;
    py::object array;
};
CurrentViews* g_views = new CurrentViews;

py::object& frame_view(long long tag) {
    require_session("camera_get_image");
    const DeviceTag camera = device_arg("camera_get_image", tag, Kind::camera);
    // Called every time: the world renders the frame when it is first asked for after a step.
    const unsigned char* pixels = wb_camera_get_image(camera);
    std::shared_ptr<const void> session = sim::share_session();
    if (g_views->session != session.get() || !g_views->view) {
        static const unsigned char kNoPixel = 0;
        FramePixels frame;
        frame.pixels = pixels != nullptr ? pixels : &kNoPixel;
        frame.width = pixels != nullptr ? wb_camera_get_width(camera) : 0;
        frame.height = pixels != nullptr ? wb_camera_get_height(camera) : 0;
        frame.session = std::move(session);
        g_views->session = frame.session.get();
        g_views->view = py::memoryview(py::cast(std::move(frame)));
        g_views->array = py::none();
    }
    return g_views->view;
}

// A display image made by display_image_new; released when deleted or collected.
struct PyDisplayImage {
    DisplayImageRef ref = nullptr;
    int width = 0, height = 0;
    PyDisplayImage() = default;
    PyDisplayImage(const PyDisplayImage&) = delete;
    PyDisplayImage& operator=(const PyDisplayImage&) = delete;
    ~PyDisplayImage() {
        if (ref != nullptr) {
            wb_display_image_delete(0, ref);
        }
    }
};

DisplayImageRef live_image(const char* op, const PyDisplayImage& image) {
    if (image.ref == nullptr) {
        throw py::value_error(std::string(op) + ": the image was deleted");
    }
    return image.ref;
}

std::unique_ptr<PyDisplayImage> display_image_new(long long tag, int width, int height,
                                                  const py::object& pixels, int format) {
    const char* op = "display_image_new";
    require_session(op);
    const DeviceTag display = device_arg(op, tag, Kind::display);
    if (format != DISPLAY_IMAGE_BGRA) {
        throw py::value_error(std::string(op) + ": format " + std::to_string(format) +
                              " is not supported; the only format is DISPLAY_IMAGE_BGRA (" +
                              std::to_string(DISPLAY_IMAGE_BGRA) + ")");
    }
    if (width < 1 || height < 1) {
        throw py::value_error(std::string(op) + ": width and height must be at least 1, got " +
                              std::to_string(width) + " x " + std::to_string(height));
    }
    if (!PyObject_CheckBuffer(pixels.ptr())) {
        throw py::type_error(std::string(op) +
                             ": pixels must be a bytes-like object (bytes, bytearray, "
                             "memoryview, NumPy array), got " +
                             std::string(py::str(pixels.get_type().attr("__name__"))));
    }
    Py_buffer buffer;
    if (PyObject_GetBuffer(pixels.ptr(), &buffer, PyBUF_C_CONTIGUOUS) != 0) {
        PyErr_Clear();
        throw py::value_error(std::string(op) +
                              ": pixels must be one contiguous block (row after row); a "
                              "NumPy slice needs numpy.ascontiguousarray first");
    }
    const long long expected = 4LL * width * height;
    const long long got = buffer.len;
    if (got != expected) {
        PyBuffer_Release(&buffer);
        throw py::value_error(std::string(op) + ": pixels must hold width x height x 4 = " +
                              std::to_string(expected) + " bytes (blue, green, red, alpha), got " +
                              std::to_string(got));
    }
    auto image = std::make_unique<PyDisplayImage>();
    image->ref = wb_display_image_new(display, width, height, buffer.buf, format);
    image->width = width;
    image->height = height;
    PyBuffer_Release(&buffer);
    if (image->ref == nullptr) {
        throw std::bad_alloc();
    }
    return image;
}

// Owned by the module for the whole process (never released, like g_views).
PyObject* g_world_error = nullptr;

void robot_init() {
    if (sim::current_simulation() != nullptr) {
        throw std::runtime_error(
            "robot_init: the robot is already attached; call robot_cleanup() first");
    }
    sim::WorldDesc desc;
    try {
        desc = sim::world_from_environment();
        sim::check_outputs_writable(desc);
    } catch (const sim::WorldFileError& e) {
        py::module_ sys = py::module_::import("sys");
        sys.attr("stderr").attr("write")(std::string(e.what()) + "\n");
        py::object error = py::handle(g_world_error)(2);
        error.attr("message") = e.what();
        PyErr_SetObject(g_world_error, error.ptr());
        throw py::error_already_set();
    }
    sim::preload_world(std::move(desc));
    flush_python_streams();
    wb_robot_init();
}

void robot_cleanup() {
    if (sim::current_simulation() == nullptr) {
        return;
    }
    flush_python_streams();
    wb_robot_cleanup();
    // Views the script still holds keep their own share of the session.
    g_views->session = nullptr;
    g_views->view = py::object();
    g_views->array = py::object();
}

}  // namespace

PYBIND11_MODULE(linesim, m) {
    m.doc() =
        "The robot operations of robot_api/robot_api.h on the built-in world, one to one: "
        "wb_robot_step is robot_step, wb_camera_get_image is camera_get_image, and so on. "
        "ROBOT_WORLD names the world file (the default world when unset).";
    learn_device_kinds();

    g_world_error = PyErr_NewExceptionWithDoc(
        "linesim.WorldError",
        "The world could not be loaded; its one-line message (also in .message) went to "
        "stderr. A SystemExit with status 2, so an uncaught one ends the script like "
        "line_follower.",
        PyExc_SystemExit, nullptr);
    if (g_world_error == nullptr) {
        throw py::error_already_set();
    }
    m.attr("WorldError") = py::handle(g_world_error);
    m.attr("DISPLAY_IMAGE_BGRA") = static_cast<int>(DISPLAY_IMAGE_BGRA);

    py::class_<FramePixels>(m, "CameraFrame", py::buffer_protocol(),
                            "The camera's pixels, as camera_get_image's memoryview sees them.")
        .def_buffer([](FramePixels& f) {
            return py::buffer_info(const_cast<unsigned char*>(f.pixels), 1,
                                   py::format_descriptor<std::uint8_t>::format(), 3,
                                   {f.height, f.width, py::ssize_t{4}},
                                   {f.width * 4, py::ssize_t{4}, py::ssize_t{1}}, true);
        });

    py::class_<PyDisplayImage>(m, "DisplayImage",
                               "An image made by display_image_new, for display_image_paste.")
        .def_readonly("width", &PyDisplayImage::width)
        .def_readonly("height", &PyDisplayImage::height)
        .def_property_readonly("deleted", [](const PyDisplayImage& i) { return i.ref == nullptr; });

    // --- the robot ---
    m.def("robot_init", &robot_init,
          "Attaches to the robot: loads the world ROBOT_WORLD names (the default world when "
          "unset) and installs the stop-signal handlers (Ctrl-C or SIGTERM make the next "
          "robot_step return -1). Raises WorldError for a world that cannot be loaded.");
    m.def(
        "robot_step",
        [](int duration_ms) {
            if (duration_ms < 0) {
                throw py::value_error("robot_step: duration_ms must be 0 or more, got " +
                                      std::to_string(duration_ms));
            }
            require_session("robot_step");
            return wb_robot_step(duration_ms);
        },
        py::arg("duration_ms"),
        "Advances the robot by duration_ms milliseconds and refreshes the enabled sensors. "
        "Returns -1 when the run is over (the world's duration elapsed, or a stop signal came); "
        "any other value means go on.");
    m.def("robot_cleanup", &robot_cleanup,
          "Detaches from the robot: prints the run's summary on stderr and writes the world's "
          "outputs. Also done at exit if the script did not. A second call does nothing.");
    m.def(
        "robot_get_device",
        [](const std::string& name) {
            if (name.find('\0') != std::string::npos) {
                throw py::value_error("robot_get_device: the name contains a NUL character");
            }
            return wb_robot_get_device(name.c_str());
        },
        py::arg("name"),
        "The tag (an int) of the named device, or 0 with a warning on stderr when the robot "
        "has none: 'camera', 'display', 'gps', 'left wheel motor', 'right wheel motor', "
        "'ps0' .. 'ps7', 'ls0' .. 'ls7', 'tof'.");
    m.def(
        "robot_get_time",
        [] {
            require_session("robot_get_time");
            return wb_robot_get_time();
        },
        "Robot time [s] since the run started.");

    // --- camera ---
    m.def(
        "camera_enable",
        [](long long tag, int period_ms) {
            require_session("camera_enable");
            wb_camera_enable(device_arg("camera_enable", tag, Kind::camera), period_ms);
        },
        py::arg("tag"), py::arg("period_ms"),
        "Starts taking a frame every period_ms milliseconds (0 or less: stops).");
    m.def(
        "camera_get_width",
        [](long long tag) {
            require_session("camera_get_width");
            return wb_camera_get_width(device_arg("camera_get_width", tag, Kind::camera));
        },
        py::arg("tag"), "Frame width in pixels.");
    m.def(
        "camera_get_height",
        [](long long tag) {
            require_session("camera_get_height");
            return wb_camera_get_height(device_arg("camera_get_height", tag, Kind::camera));
        },
        py::arg("tag"), "Frame height in pixels.");
    m.def(
        "camera_get_image", [](long long tag) { return frame_view(tag); }, py::arg("tag"),
        "The current frame as a read-only memoryview of shape (height, width, 4), bytes blue, "
        "green, red, alpha, without a copy. Its content is the current frame until the next "
        "robot_step; the same view then shows the next frame once this is called again.");
    m.def(
        "camera_get_image_array",
        [](long long tag) {
            py::object& view = frame_view(tag);
            if (g_views->array.is_none()) {
                py::module_ numpy;
                try {
                    numpy = py::module_::import("numpy");
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_ImportError)) {
                        throw;
                    }
                    throw py::import_error(
                        "camera_get_image_array needs NumPy (Debian: python3-numpy); "
                        "camera_get_image gives a memoryview without it");
                }
                g_views->array = numpy.attr("asarray")(view);
            }
            return g_views->array;
        },
        py::arg("tag"),
        "The current frame as a read-only NumPy array of shape (height, width, 4) and dtype "
        "uint8 over the same pixels as camera_get_image (no copy); channels blue, green, red, "
        "alpha.");

    // --- display ---
    m.def("display_image_new", &display_image_new, py::arg("tag"), py::arg("width"),
          py::arg("height"), py::arg("pixels"), py::arg("format") = int{DISPLAY_IMAGE_BGRA},
          "Makes an image of width x height pixels from any contiguous bytes-like object of "
          "exactly width * height * 4 bytes (blue, green, red, alpha): bytes, bytearray, "
          "memoryview, a NumPy uint8 array of shape (height, width, 4). The pixels are copied.");
    m.def(
        "display_image_paste",
        [](long long tag, const PyDisplayImage& image, int x, int y, int blend) {
            const char* op = "display_image_paste";
            require_session(op);
            wb_display_image_paste(device_arg(op, tag, Kind::display), live_image(op, image), x, y,
                                   blend);
        },
        py::arg("tag"), py::arg("image"), py::arg("x"), py::arg("y"), py::arg("blend") = 0,
        "Draws the image with its top-left corner at (x, y), clipped to the display; blend 0 "
        "copies the pixels as they are.");
    m.def(
        "display_image_delete",
        [](long long tag, PyDisplayImage& image) {
            const char* op = "display_image_delete";
            device_arg(op, tag, Kind::display);
            wb_display_image_delete(static_cast<DeviceTag>(tag), live_image(op, image));
            image.ref = nullptr;
        },
        py::arg("tag"), py::arg("image"),
        "Releases the image (also done when it is collected); what was pasted stays.");

    // --- position sensor ---
    m.def(
        "gps_enable",
        [](long long tag, int period_ms) {
            require_session("gps_enable");
            wb_gps_enable(device_arg("gps_enable", tag, Kind::gps), period_ms);
        },
        py::arg("tag"), py::arg("period_ms"),
        "Starts taking a reading every period_ms milliseconds (0 or less: stops).");
    m.def(
        "gps_get_values",
        [](long long tag) {
            require_session("gps_get_values");
            const double* v = wb_gps_get_values(device_arg("gps_get_values", tag, Kind::gps));
            return py::make_tuple(v[0], v[1], v[2]);
        },
        py::arg("tag"),
        "The position [m] of the latest reading as a tuple (x, y, z), y the height; NaNs "
        "before the first reading.");

    // --- motors ---
    m.def(
        "motor_set_position",
        [](long long tag, double position) {
            require_session("motor_set_position");
            wb_motor_set_position(device_arg("motor_set_position", tag, Kind::motor), position);
        },
        py::arg("tag"), py::arg("position"),
        "Target position [rad]; float('inf') selects pure speed control, the only mode here.");
    m.def(
        "motor_set_velocity",
        [](long long tag, double velocity) {
            require_session("motor_set_velocity");
            wb_motor_set_velocity(device_arg("motor_set_velocity", tag, Kind::motor), velocity);
        },
        py::arg("tag"), py::arg("velocity"),
        "Wheel speed [rad/s], held to the motor's limit, acting from the next step on.");

    // --- distance and light sensors ---
    m.def(
        "distance_sensor_enable",
        [](long long tag, int period_ms) {
            const char* op = "distance_sensor_enable";
            require_session(op);
            wb_distance_sensor_enable(device_arg(op, tag, Kind::distance_sensor), period_ms);
        },
        py::arg("tag"), py::arg("period_ms"), "Starts taking a reading every period_ms ms.");
    m.def(
        "distance_sensor_get_value",
        [](long long tag) {
            const char* op = "distance_sensor_get_value";
            require_session(op);
            return wb_distance_sensor_get_value(device_arg(op, tag, Kind::distance_sensor));
        },
        py::arg("tag"), "The raw reading (NaN before the first).");
    m.def(
        "light_sensor_enable",
        [](long long tag, int period_ms) {
            const char* op = "light_sensor_enable";
            require_session(op);
            wb_light_sensor_enable(device_arg(op, tag, Kind::light_sensor), period_ms);
        },
        py::arg("tag"), py::arg("period_ms"), "Starts taking a reading every period_ms ms.");
    m.def(
        "light_sensor_get_value",
        [](long long tag) {
            const char* op = "light_sensor_get_value";
            require_session(op);
            return wb_light_sensor_get_value(device_arg(op, tag, Kind::light_sensor));
        },
        py::arg("tag"), "The raw reading (NaN before the first).");

    // A script that ends without robot_cleanup (an exception, a forgotten call) still gets the
    // summary and the world's outputs, and the signal handlers from before robot_init back.
    py::module_::import("atexit").attr("register")(py::cpp_function(&robot_cleanup));
}
