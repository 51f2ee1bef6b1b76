// The compare page's sources (linesim/compare/web/compare.{html,css,js}), compiled into the
// binary.
#pragma once

#include <string>

namespace linesim {

const std::string& compare_html_text();
const std::string& compare_css_text();
const std::string& compare_js_text();

}  // namespace linesim
