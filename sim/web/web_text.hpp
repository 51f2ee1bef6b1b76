// The replay page's sources (sim/web/replay.{html,css,js}), compiled into the binary.
#pragma once

#include <string>

namespace sim {

const std::string& replay_html_text();
const std::string& replay_css_text();
const std::string& replay_js_text();

}  // namespace sim
