// Makes the run that the browser test replays: the controller on the default world for a few
// seconds, in the folder given, with the replay page, trajectory.csv and summary.json, plus
// masks.bin, the display's content after each step as the world received it (the
// straightforward twin of the page's compressed copy):
//   width, height, count as little-endian uint32, then count displays of width x height BGRA
//   words, step 0 (the start) first.
//   replay_fixture <folder, made if missing> [seconds]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "controller/line_follower.hpp"
#include "sim/recorders/recorder.hpp"
#include "sim/robot_session.hpp"
#include "sim/world_file.hpp"

namespace {

// The display after each step: the content of the last paste made in it or before.
class DisplayLog final : public sim::Recorder {
  public:
    void on_step(const sim::StepEvent& e) override {
        while (static_cast<std::int64_t>(steps_.size()) < e.step) {
            steps_.push_back(current_);
        }
    }
    void on_display(const sim::DisplayEvent& e) override {
        width_ = e.width;
        height_ = e.height;
        current_.assign(e.pixels, e.pixels + static_cast<std::size_t>(e.width) * e.height);
    }
    bool write(const std::string& path, int width, int height) {
        steps_.push_back(current_);  // the last step's
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            return false;
        }
        const std::uint32_t head[3] = {static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height),
                                       static_cast<std::uint32_t>(steps_.size())};
        std::fwrite(head, sizeof head, 1, f);
        const std::vector<std::uint32_t> black(static_cast<std::size_t>(width) * height,
                                               0xFF000000u);
        for (const auto& d : steps_) {
            const auto& px = d.empty() ? black : d;
            std::fwrite(px.data(), 4, px.size(), f);
        }
        return std::fclose(f) == 0;
    }

  private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint32_t> current_;
    std::vector<std::vector<std::uint32_t>> steps_{{}};  // step 0: the display as it starts
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2) {
        mkdir(argv[1], 0755);  // may be there already
    }
    if (argc < 2 || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: replay_fixture <folder> [seconds]\n");
        return 2;
    }
    const std::string seconds = argc > 2 ? argv[2] : "4";
    std::string yaml = sim::default_world_text();
    yaml.replace(yaml.find("duration: 60"), 12, "duration: " + seconds);
    yaml +=
        "\noutput: {replay: replay.html, trajectory: trajectory.csv, summary: summary.json, "
        "top_view: top_view.png}\n";
    sim::WorldDesc desc = sim::parse_world(yaml, "default.yaml", ".");
    const int width = desc.display_width_px > 0 ? desc.display_width_px : desc.camera_width_px;
    const int height = desc.display_height_px > 0 ? desc.display_height_px : desc.camera_height_px;
    sim::preload_world(std::move(desc));
    DisplayLog log;
    sim::add_session_recorder(&log);
    if (std::freopen("console.txt", "w", stdout) == nullptr) {
        return 1;
    }
    const int status = line_follower_main();
    std::fflush(stdout);
    if (status != 0 || !log.write("masks.bin", width, height)) {
        std::fprintf(stderr, "replay_fixture: the run failed\n");
        return 1;
    }
    return 0;
}
