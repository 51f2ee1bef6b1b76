// The replay page's sources (sim/web/replay.{html,css,js}) and the drawing it shares with the
// compare page and the studio (sim/web/draw.js, put before each page's own script), compiled
// into the binary.
#pragma once

#include <string>

namespace sim {

const std::string& replay_html_text();
const std::string& replay_css_text();
const std::string& replay_js_text();
const std::string& draw_js_text();

}  // namespace sim
