// The studio's page sources (sim/web/studio.{html,css,js}), compiled into linesim.
#pragma once

#include <string>

namespace sim {

const std::string& studio_html_text();
const std::string& studio_css_text();
const std::string& studio_js_text();

}  // namespace sim
