/*
 * Serves the studio web app over HTTP on 127.0.0.1. Every request first passes the Host and token
 * checks; the routes then list, read, check and save world files under the served folder, list
 * rule sets and their violations, generate tracks, draw floor and camera pictures, and start runs
 * as LiveRun children that the page controls and watches as a server-sent event stream. Studio
 * owns an Impl holding the server, the token, the runs by id and a one-world cache. serve()
 * listens on the calling thread while a watcher thread decides when to stop every run and then the
 * server. run_studio and run_live are the two ways in.
 */
#include "linesim/studio/studio_server.hpp"

#include <dirent.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "linesim/common/files.hpp"
#include "linesim/common/stop_signals.hpp"
#include "linesim/run/run_folder.hpp"
#include "linesim/run/run_plan.hpp"
#include "linesim/run/world_overrides.hpp"
#include "linesim/studio/live_run.hpp"
#include "linesim/studio/request_guard.hpp"
#include "linesim/studio/world_merge.hpp"
#include "linesim/studio/world_views.hpp"
#include "linesim/tracks/rules.hpp"
#include "sim/field_error.hpp"
#include "sim/recorders/json_text.hpp"
#include "sim/web/studio_text.hpp"
#include "sim/web/web_text.hpp"
#include "sim/world_file.hpp"

namespace linesim::studio {
namespace {

// Once this many are kept the listing stops growing, though the remaining names are still visited.
constexpr int kMaxListed = 500;  // world files listed
constexpr int kMaxDepth = 4;     // folders deep
// At most one event per 16 ms step of a run at real time, so that the page can draw 60 a second.
constexpr auto kEventEvery = std::chrono::milliseconds(15);

std::string json_string(const std::string& s) {
    std::string out;
    sim::append_json_string(out, s);
    return out;
}

// The page gets {"error": message} with the message escaped as a JSON string.
void send_error(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content("{\"error\":" + json_string(message) + "}", "application/json");
}

std::string content_type(const std::string& path) {
    // The extension is what follows the last dot; anything but html, png or json is sent as plain
    // text.
    const std::size_t dot = path.find_last_of('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (ext == "html") {
        return "text/html; charset=utf-8";
    }
    if (ext == "png") {
        return "image/png";
    }
    if (ext == "json") {
        return "application/json";
    }
    return "text/plain; charset=utf-8";
}

void list_worlds(const std::string& root, const std::string& rel, int depth,
                 std::vector<std::string>& out) {
    // An unreadable folder is skipped without an error.
    DIR* d = opendir((root + (rel.empty() ? "" : "/" + rel)).c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        names.emplace_back(e->d_name);
    }
    closedir(d);
    // Sorted so that the list comes out in the same order every time.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name[0] == '.' || name == "node_modules" || name == "build" ||
            static_cast<int>(out.size()) >= kMaxListed) {
            continue;
        }
        const std::string path = rel.empty() ? name : rel + "/" + name;
        struct stat st {};
        // Symlinks are neither followed nor listed, so the listing never leaves the root.
        if (lstat((root + "/" + path).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
            continue;
        }
        // The top-level run folder is not searched; depth 0 is the root, so files are found at
        // most four folders below it.
        if (S_ISDIR(st.st_mode) && depth < kMaxDepth && !(rel.empty() && name == "run")) {
            list_worlds(root, path, depth + 1, out);
        } else if (S_ISREG(st.st_mode) && name.size() > 5 &&
                   name.compare(name.size() - 5, 5, ".yaml") == 0) {
            out.push_back(path);
        }
    }
}

// A world file's text, refused when it is larger than any world file the loader reads.
std::string read_world_text(const std::string& path, const std::string& rel) {
    struct stat st {};
    // The size is checked before reading, so an oversized file is never read.
    if (stat(path.c_str(), &st) != 0 || st.st_size > static_cast<off_t>(sim::kMaxWorldFileBytes)) {
        throw Refused(rel + ": not a readable world file");
    }
    return read_text_file(path);
}

const RuleSet& rule_set_of(const std::string& name) {
    const RuleSet* rules = find_rule_set(name);
    if (rules == nullptr) {
        throw Refused("no rule set " + name + "; expected one of " + rule_set_names());
    }
    return *rules;
}

std::string page_text() {
    std::string html = sim::studio_html_text();
    const auto put = [&html](const std::string& mark, const std::string& text) {
        // Only the first occurrence of a mark is replaced; a missing mark leaves the page
        // unchanged.
        const std::size_t at = html.find(mark);
        if (at != std::string::npos) {
            html.replace(at, mark.size(), text);
        }
    };
    put("/*STUDIO_CSS*/", sim::studio_css_text());
    put("//STUDIO_JS", sim::draw_js_text() + sim::studio_js_text());
    return html;
}

}  // namespace

// Everything behind Studio. Runs are only ever added to `runs`, never removed, so LiveRun pointers
// from run_of stay valid while the Studio lives.
struct Studio::Impl {
    StudioOptions options;
    std::string token;
    int port = 0;
    httplib::Server server;
    mutable std::mutex mutex;
    std::map<int, std::unique_ptr<LiveRun>> runs;
    int next_run = 1;
    // Set by request threads and read by the watcher thread in serve.
    std::atomic<bool> replay_fetched{false};
    std::atomic<bool> watched{false};  // a page has opened a live view
    // The last world built for a floor or camera view, by its text: the page asks for several
    // views of one world.
    std::mutex world_mutex;
    std::string world_text;
    std::shared_ptr<const sim::World> world;

    // One world is cached: the same text reuses it, other text replaces it. The shared_ptr lets a
    // request keep a world that another request has just replaced.
    std::shared_ptr<const sim::World> world_of(const std::string& text) {
        const std::lock_guard lock(world_mutex);
        if (!world || text != world_text) {
            world = std::make_shared<const sim::World>(parse_page_world(text, options.root));
            world_text = text;
        }
        return world;
    }

    LiveRun* run_of(const httplib::Request& req) {
        const std::lock_guard lock(mutex);
        // atoi gives 0 for a missing or non-numeric id; ids start at 1, so that finds no run.
        const auto it = runs.find(std::atoi(req.get_param_value("id").c_str()));
        return it == runs.end() ? nullptr : it->second.get();
    }

    int start_run_here(std::vector<std::string> args, const std::string& folder,
                       const std::string& output_file, const std::string& remove_when_done) {
        LiveRunRequest r;
        r.program = options.program;
        r.args = std::move(args);
        r.folder = folder;
        r.output_file = output_file;
        r.remove_when_done = remove_when_done;
        // The child is started before the lock is taken, so other requests are not held up; a
        // throw here leaves the table and next_run unchanged.
        auto run = std::make_unique<LiveRun>(std::move(r));
        const std::lock_guard lock(mutex);
        const int id = next_run++;
        runs[id] = std::move(run);
        return id;
    }

    void routes();
};

void Studio::Impl::routes() {
    // Runs before every route, "/" included, so even the page itself needs the token in its URL.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!host_allowed(req.get_header_value("Host"), port)) {
            send_error(res, 403, "refused: the Host must be 127.0.0.1 or localhost");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!token_matches(req.get_param_value("token"), token)) {
            send_error(res, 403, "refused: no valid token; open the URL linesim studio printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            try {
                std::rethrow_exception(ep);
            } catch (const Missing& e) {
                send_error(res, 404, e.what());
            } catch (const Refused& e) {
                send_error(res, 403, e.what());
            } catch (const sim::WorldFileError& e) {
                send_error(res, 422, e.what());
            } catch (const std::exception& e) {
                send_error(res, 500, e.what());
            }
        });

    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(page_text(), "text/html; charset=utf-8");
    });
    server.Get("/api/files", [this](const httplib::Request&, httplib::Response& res) {
        std::vector<std::string> files;
        // Paths come out relative to the root, as /api/file and /files take them.
        list_worlds(options.root, "", 0, files);
        std::string out = "{\"files\":[";
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            sim::append_json_string(out, files[i]);
        }
        res.set_content(out + "]}", "application/json");
    });
    server.Get("/api/file", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string path = resolve_in_root(options.root, req.get_param_value("path"), false);
        res.set_content(read_world_text(path, req.get_param_value("path")),
                        "text/plain; charset=utf-8");
    });
    server.Post("/api/file", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string rel = req.get_param_value("path");
        // The name must end in ".yaml" with at least one character before it.
        if (rel.size() < 6 || rel.compare(rel.size() - 5, 5, ".yaml") != 0) {
            throw Refused(rel + ": world files are saved as .yaml");
        }
        const std::string path = resolve_in_root(options.root, rel, true);
        // The saved file's folder is the base for the world's relative paths, as when the file is
        // loaded later.
        const std::string dir = path.substr(0, path.find_last_of('/'));
        std::string text = req.body;
        if (req.has_param("base")) {
            // A track opened from a file: its line goes back into that file's own fields.
            const std::string base =
                resolve_in_root(options.root, req.get_param_value("base"), false);
            text = merge_edited_line(read_world_text(base, req.get_param_value("base")), text,
                                     static_cast<std::size_t>(std::max(
                                         0, std::atoi(req.get_param_value("line").c_str()))),
                                     dir);
        }
        // Saved only when the world's loader takes it, as `linesim check` will.
        parse_page_world(text, dir);
        write_file_atomic(path, text);
        res.set_content("{\"saved\":" + json_string(rel) + "}", "application/json");
    });
    server.Post("/api/check", [this](const httplib::Request& req, httplib::Response& res) {
        // A world the loader refuses throws here, and the exception handler answers with its
        // message.
        res.set_content(track_json(parse_page_world(req.body, options.root)), "application/json");
    });
    server.Get("/api/rules", [](const httplib::Request&, httplib::Response& res) {
        std::string out = "{\"rules\":[";
        for (const RuleSet& r : rule_sets()) {
            // The first object follows '[' directly; later ones get a comma.
            out += out.back() == '[' ? "{\"name\":" : ",{\"name\":";
            sim::append_json_string(out, r.name);
            out += ",\"summary\":";
            sim::append_json_string(out, r.summary);
            out += '}';
        }
        res.set_content(out + "]}", "application/json");
    });
    // The rule set's violations, as `linesim check --rules NAME` lists them.
    server.Post("/api/rules", [this](const httplib::Request& req, httplib::Response& res) {
        const RuleSet& rules = rule_set_of(req.get_param_value("name"));
        const auto violations = check_rules(rules, parse_page_world(req.body, options.root));
        std::string out = "{\"violations\":[";
        for (const Violation& v : violations) {
            out += out.back() == '[' ? "{\"line\":" : ",{\"line\":";
            out += std::to_string(v.line);
            for (const auto& [key, value] :
                 {std::pair{",\"s_m\":", v.s_m}, std::pair{",\"x_m\":", v.x_m},
                  std::pair{",\"z_m\":", v.z_m}}) {
                out += key;
                sim::append_json_number(out, value);
            }
            out += ",\"rule\":";
            sim::append_json_string(out, v.rule);
            out += ",\"text\":";
            sim::append_json_string(out, violation_text(v));
            out += '}';
        }
        res.set_content(out + "]}", "application/json");
    });
    // A track of the rule set, as `linesim tracks --rules NAME --seed S` writes it (track `index`).
    server.Get("/api/generate", [](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.get_param_value("rules");
        const TrackOptions track = generator_options(rule_set_of(name));
        const std::string seed = req.get_param_value("seed"), index = req.get_param_value("index");
        for (const std::string* v : {&seed, &index}) {
            // Digits only and at most nine of them, so neither stoull nor stoi can overflow:
            // 999999999 fits an int, and a minus sign is refused.
            if (v->size() > 9 || v->find_first_not_of("0123456789") != std::string::npos) {
                throw Refused("seed and index: expected whole numbers, got " + *v);
            }
        }
        // An empty seed means 1, an empty index 0.
        const std::uint64_t s = seed.empty() ? 1 : std::stoull(seed);
        const int i = index.empty() ? 0 : std::stoi(index);
        try {
            res.set_content(
                track_world_yaml(generate_track(s, i, track), track,
                                 "linesim studio: linesim tracks --rules " + name + " --seed " +
                                     std::to_string(s) + ", track " + std::to_string(i)),
                "text/plain; charset=utf-8");
        } catch (const TrackError& e) {
            // Generation failures answer 422 like world file errors, not 500.
            throw sim::WorldFileError(e.what());
        }
    });
    server.Post("/api/floor", [this](const httplib::Request& req, httplib::Response& res) {
        const auto world = world_of(req.body);
        // Width in pixels, 800 unless given.
        const int px = req.has_param("px") ? std::atoi(req.get_param_value("px").c_str()) : 800;
        const std::vector<std::uint8_t> png = floor_png(*world, px);
        res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    server.Post("/api/camera", [this](const httplib::Request& req, httplib::Response& res) {
        const auto world = world_of(req.body);
        const std::size_t line =
            static_cast<std::size_t>(std::max(0, std::atoi(req.get_param_value("line").c_str())));
        sim::Pose2 pose = world->desc().robot_start;
        // A line index past the last line shows the view from the robot's start; s is used as
        // given, atof giving 0 when it is missing.
        if (line < world->desc().lines.size()) {
            pose = pose_on_line(world->desc().lines[line],
                                std::atof(req.get_param_value("s").c_str()));
        }
        const std::vector<std::uint8_t> png = camera_png(*world, pose);
        res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    server.Post("/api/run", [this](const httplib::Request& req, httplib::Response& res) {
        std::vector<std::string> args{"run", "--quiet"};
        std::string world_file, temp;
        // The world comes either from a file under the root, named by path, or from the page's
        // edited text in the body.
        if (req.has_param("path") && !req.get_param_value("path").empty()) {
            world_file = resolve_in_root(options.root, req.get_param_value("path"), false);
        } else {
            parse_page_world(req.body, options.root);  // refused here with its one line
            // The name starts with a dot, so list_worlds never lists these files; mkstemp replaces
            // the X's with a unique suffix and creates the file.
            char name[] = "/.studio-world-XXXXXX";
            std::string pattern = options.root + name;
            const int fd = mkstemp(pattern.data());
            if (fd < 0) {
                throw std::runtime_error("cannot write the page's world into " + options.root);
            }
            close(fd);
            write_file(pattern, req.body);
            // temp is handed to the LiveRun as remove_when_done, so the file goes when the run
            // ends.
            world_file = temp = pattern;
        }
        for (const char* key : {"seed", "duration"}) {
            const std::string v = req.get_param_value(key);
            if (!v.empty()) {
                // Digits and dots only: "12" and "2.5" pass, "-1" and "1e3" are refused.
                if (v.find_first_not_of("0123456789.") != std::string::npos) {
                    throw Refused(std::string(key) + ": expected a number, got " + v);
                }
                args.push_back(std::string("--") + key);
                args.push_back(v);
            }
        }
        // The controller's command line and the settings, checked as `linesim run` checks them
        // (the world with the settings applied through the world's loader, the controller
        // found) before anything starts; passed on in the one-argument form.
        PlanRequest plan;
        // The name by which errors refer to the world.
        plan.source.name = temp.empty() ? req.get_param_value("path") : "the edited track";
        plan.source.path = world_file;
        plan.source.text = read_world_text(world_file, plan.source.name);
        plan.source.base_dir = world_file.substr(0, world_file.find_last_of('/'));
        plan.controller = req.get_param_value("controller");
        std::vector<std::string> settings;
        for (std::size_t i = 0; i < req.get_param_value_count("set"); ++i) {
            const std::string set = req.get_param_value("set", i);
            if (!set.empty()) {
                settings.push_back(set);
            }
        }
        try {
            for (const std::string& set : settings) {
                plan.settings.push_back(parse_override(set));
            }
            plan_run(plan);
        } catch (const std::exception& e) {
            // Removed here because no LiveRun exists yet to remove it.
            if (!temp.empty()) {
                unlink(temp.c_str());
            }
            // Any failure in the settings or the plan is answered 422 through the exception
            // handler.
            throw sim::WorldFileError(e.what());
        }
        if (!plan.controller.empty()) {
            args.push_back("--controller=" + plan.controller);
        }
        for (const std::string& set : settings) {
            args.push_back("--set=" + set);
        }
        // Each run gets a new folder under root/run, with the child's output in a log file named
        // after the folder.
        const std::string folder = make_new_run_folder(options.root + "/run");
        args.push_back("--out");
        args.push_back(folder);
        args.push_back(world_file);
        const int id = start_run_here(args, folder, folder + ".log", temp);
        // The page's name for the folder: the path with the root and its slash cut off.
        const std::string rel = folder.substr(options.root.size() + 1);
        res.set_content("{\"id\":" + std::to_string(id) + ",\"folder\":" + json_string(rel) + "}",
                        "application/json");
    });
    server.Get("/api/runs", [this](const httplib::Request&, httplib::Response& res) {
        const std::lock_guard lock(mutex);
        std::string out = "{\"runs\":[";
        bool first = true;
        for (const auto& [id, run] : runs) {
            const std::string& f = run->folder();
            const std::string rel =
                f.rfind(options.root + "/", 0) == 0 ? f.substr(options.root.size() + 1) : f;
            out += first ? "{\"id\":" : ",{\"id\":";
            out += std::to_string(id) + ",\"folder\":";
            sim::append_json_string(out, rel);
            out += '}';
            first = false;
        }
        res.set_content(out + "]}", "application/json");
    });
    server.Post("/api/control", [this](const httplib::Request& req, httplib::Response& res) {
        LiveRun* run = run_of(req);
        if (run == nullptr) {
            send_error(res, 404, "no such run");
            return;
        }
        const std::string action = req.get_param_value("action");
        if (action == "pause") {
            run->set_paused(true);
        } else if (action == "resume") {
            run->set_paused(false);
        } else if (action == "step") {
            run->step_once();
        } else if (action == "stop") {
            run->stop();
        } else if (action == "pace") {
            // atof gives 0, full speed, for a missing or non-numeric value; set_pace clamps
            // negatives to 0.
            run->set_pace(std::atof(req.get_param_value("value").c_str()));
        } else {
            send_error(res, 400, "action: expected pause, resume, step, stop or pace");
            return;
        }
        res.set_content("{}", "application/json");
    });
    server.Get("/api/live", [this](const httplib::Request& req, httplib::Response& res) {
        LiveRun* run = run_of(req);
        if (run == nullptr) {
            send_error(res, 404, "no such run");
            return;
        }
        const std::string rel = run->folder().rfind(options.root + "/", 0) == 0
                                    ? run->folder().substr(options.root.size() + 1)
                                    : run->folder();
        // Tells serve that a page watches, so it lingers after the run ends for the replay to be
        // fetched.
        watched = true;
        // Shared because the provider is kept and called long after this handler returns; each
        // stream has its own cursor, so every watcher gets every step.
        auto cursor = std::make_shared<StreamCursor>();
        auto done = std::make_shared<bool>(false);
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream", [run, cursor, done, rel](std::size_t, httplib::DataSink& sink) {
                // The call after the one that saw the run finished ends the stream cleanly.
                if (*done) {
                    sink.done();
                    return true;
                }
                // The sleep spaces events at least 15 ms apart; next_event then waits up to 500 ms
                // for news.
                std::this_thread::sleep_for(kEventEvery);
                std::string event = run->next_event(*cursor, std::chrono::milliseconds(500));
                if (event.empty()) {
                    event = "{\"steps\":[]}";  // keeps the connection's liveness known
                }
                // The folder goes right after the opening brace: {"steps":[]} becomes
                // {"folder":"...","steps":[]}.
                event.insert(1, "\"folder\":" + json_string(rel) + ",");
                const std::string text = "data: " + event + "\n\n";
                // A failed write, as when the page has closed, ends the connection.
                if (!sink.write(text.data(), text.size())) {
                    return false;
                }
                if (run->finished()) {
                    *done = true;
                }
                return true;
            });
    });
    // Files under the folder: the replay pages of the runs, world files, pictures.
    server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string rel = req.matches[1];
        const std::string path = resolve_in_root(options.root, rel, false);
        // Fetching a replay page lets serve stop without lingering once its run is over.
        if (rel.size() > 11 && rel.compare(rel.size() - 11, 11, "replay.html") == 0) {
            replay_fetched = true;
        }
        res.set_content(read_text_file(path), content_type(path).c_str());
    });
}

Studio::Studio(StudioOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    char real[PATH_MAX];
    // The root is kept as its realpath, which resolve_in_root's prefix checks need.
    if (realpath(impl_->options.root.c_str(), real) == nullptr) {
        throw std::runtime_error(impl_->options.root + ": no such folder");
    }
    struct stat st {};
    if (stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw std::runtime_error(impl_->options.root + ": not a folder");
    }
    impl_->options.root = real;
    impl_->token = new_token();
    impl_->routes();
    // SO_REUSEADDR alone: the library's default adds SO_REUSEPORT, with which a second
    // server could share a port in use instead of being told it is taken.
    impl_->server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Only what the page sends: no request body larger than a world file.
    impl_->server.set_payload_max_length(sim::kMaxWorldFileBytes + 1);
    if (impl_->options.port == 0) {
        // bind_to_any_port returns the port it took; bind_to_port only says whether it worked, so
        // -1 marks a failure for the check below.
        impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    } else if (impl_->server.bind_to_port("127.0.0.1", impl_->options.port)) {
        impl_->port = impl_->options.port;
    } else {
        impl_->port = -1;
    }
    if (impl_->port <= 0) {
        throw std::runtime_error(
            "cannot listen on 127.0.0.1:" + std::to_string(impl_->options.port) +
            " (in use?); choose another --port");
    }
}

Studio::~Studio() = default;

int Studio::port() const {
    return impl_->port;
}

std::string Studio::url() const {
    // The token travels as a query parameter, which the pre-routing check reads on every request.
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

int Studio::start_run(std::vector<std::string> args, const std::string& folder,
                      const std::string& output_file, const std::string& remove_when_done) {
    return impl_->start_run_here(std::move(args), folder, output_file, remove_when_done);
}

void Studio::serve(const volatile std::sig_atomic_t* stop_requested, int run_id, double linger_s) {
    std::atomic<bool> quit{false};
    // The watcher polls every 50 ms; the listener blocks this thread below, so only the watcher
    // can end it with server.stop().
    std::thread watcher([&] {
        std::chrono::steady_clock::time_point ended{};
        while (!quit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (stop_requested != nullptr && *stop_requested) {
                break;
            }
            // With run_id below 0, only the stop flag ends serving.
            if (run_id >= 0) {
                LiveRun* run = nullptr;
                {
                    const std::lock_guard lock(impl_->mutex);
                    const auto it = impl_->runs.find(run_id);
                    run = it == impl_->runs.end() ? nullptr : it->second.get();
                }
                if (run == nullptr || run->finished()) {
                    const auto now = std::chrono::steady_clock::now();
                    // The first poll that finds the run over records the time, so linger_s counts
                    // from then.
                    if (ended == std::chrono::steady_clock::time_point{}) {
                        ended = now;
                    }
                    // It stops at once if no page opened the live view or a replay was fetched;
                    // otherwise it waits up to linger_s for that fetch.
                    if (!impl_->watched || impl_->replay_fetched ||
                        std::chrono::duration<double>(now - ended).count() >= linger_s) {
                        break;
                    }
                }
            }
        }
        // Every run ends as with Ctrl-C and leaves its folder complete, then the server stops.
        std::vector<LiveRun*> all;
        {
            const std::lock_guard lock(impl_->mutex);
            for (auto& [id, run] : impl_->runs) {
                all.push_back(run.get());
            }
        }
        // Every run is asked to stop before any is waited for, so they end together rather than
        // one after another.
        for (LiveRun* run : all) {
            run->stop();
        }
        for (LiveRun* run : all) {
            run->wait();
        }
        // Makes listen_after_bind return on the serving thread.
        impl_->server.stop();
    });
    impl_->server.listen_after_bind();
    // If the listener returned by itself, quit ends the watcher's loop, which still stops and
    // waits for every run before the join returns.
    quit = true;
    watcher.join();
}

int Studio::run_exit_status(int run_id) const {
    const std::lock_guard lock(impl_->mutex);
    const auto it = impl_->runs.find(run_id);
    // An unknown id reports 1.
    return it == impl_->runs.end() ? 1 : it->second->exit_status();
}

namespace {

std::string self_program() {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the returned length is used.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        throw std::runtime_error("cannot find the linesim program (/proc/self/exe)");
    }
    return std::string(buf, static_cast<std::size_t>(n));
}

// Seconds the server stays after a watched run ends, for the page to open the run's replay.
constexpr double kLinger_s = 10;

}  // namespace

int run_live(const std::string& out_folder) {
    // The words after "run" on this process's command line, --live left out.
    const std::string cmdline = read_text_file("/proc/self/cmdline");
    std::vector<std::string> run_args;
    bool after_run = false;
    // The words of /proc/self/cmdline are NUL-separated. For "linesim run --live -d 5 w.yaml" the
    // kept words are -d, 5 and w.yaml.
    for (std::size_t i = 0; i < cmdline.size();) {
        std::size_t end = cmdline.find('\0', i);
        if (end == std::string::npos) {
            end = cmdline.size();
        }
        const std::string word = cmdline.substr(i, end - i);
        if (after_run && word != "--live") {
            run_args.push_back(word);
        }
        // Set after the test, so "run" itself is not kept; i > 0 keeps the program's own name from
        // counting as "run".
        after_run = after_run || (i > 0 && word == "run");
        i = end + 1;
    }
    StudioOptions o;
    o.root = ".";
    o.program = self_program();
    Studio studio(o);
    std::vector<std::string> args{"run"};
    args.insert(args.end(), run_args.begin(), run_args.end());
    std::string folder = out_folder;
    const bool default_folder = folder.empty();
    if (default_folder) {
        // Without --out a new folder under run/ is made and passed on; with it, the child already
        // finds --out in run_args.
        folder = make_new_run_folder("run");
        args.push_back("--out");
        args.push_back(folder);
    } else {
        prepare_run_folder(folder);
    }
    char real[PATH_MAX];
    // The real path is passed as the run's folder, so the page can show it relative to the
    // resolved root.
    if (realpath(folder.c_str(), real) == nullptr) {
        throw std::runtime_error(folder + ": cannot be found");
    }
    // #run=1: the run started below is this Studio's first, and ids begin at 1.
    std::printf("live: %s#run=1\n", studio.url().c_str());
    std::fflush(stdout);
    int id = 0;
    int status = 0;
    {
        const StopOnSignals stop;
        id = studio.start_run(args, real, "", "");
        studio.serve(StopOnSignals::flag(), id, kLinger_s);
        // Read after serve, which returns only once every run has been waited for.
        status = studio.run_exit_status(id);
    }
    if (default_folder && status == 0) {
        // As linesim run does: run/latest names the newest run that succeeded.
        const std::string name = folder.substr(folder.find_last_of('/') + 1);
        // The link is made under a temporary name and renamed over run/latest, so run/latest
        // changes in one step; a leftover temporary link is removed first.
        unlink("run/latest.tmp");
        if (symlink(name.c_str(), "run/latest.tmp") == 0) {
            std::rename("run/latest.tmp", "run/latest");
        }
    }
    return status;
}

int run_studio(const std::string& dir, int port) {
    StudioOptions o;
    // Without DIR the current folder is served.
    o.root = dir.empty() ? "." : dir;
    o.port = port;
    o.program = self_program();
    Studio studio(o);
    std::printf("studio: %s\n", studio.url().c_str());
    std::printf("studio: serving %s on 127.0.0.1 only; Ctrl-C stops it and every run it started\n",
                o.root.c_str());
    std::fflush(stdout);
    const StopOnSignals stop;
    // Serves until the stop flag is set; the command then returns 0 however its runs ended.
    studio.serve(StopOnSignals::flag());
    return 0;
}

}  // namespace linesim::studio
