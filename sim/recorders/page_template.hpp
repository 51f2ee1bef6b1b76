// The self-contained pages (the replay page, the compare page): a template with places for the
// style, the data and the code, filled in that order.
#pragma once

#include <string>

namespace sim {

// The template `html` with "/*@style*/", "@run-data" and "/*@script*/" replaced, in that order,
// by `css`, `data` and `js`. `data` (JSON) is first made safe inside a script element: every
// "</" becomes "<\/", so nothing in it can close the element early.
std::string fill_page(const std::string& html, const std::string& css, const std::string& data,
                      const std::string& js);

}  // namespace sim
