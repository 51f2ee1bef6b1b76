/*
 * Fills an HTML template in one forward pass, splicing the style, the escaped data and the script
 * in place of their marks.
 */
#include "sim/recorders/page_template.hpp"

namespace sim {

std::string fill_page(const std::string& html, const std::string& css, const std::string& data,
                      const std::string& js) {
    std::string safe;
    safe.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        safe += data[i];
        // Only "</" is changed, by inserting a backslash. Inside a JSON string "\/" reads back as
        // "/", so the data keeps its meaning.
        if (data[i] == '<' && i + 1 < data.size() && data[i + 1] == '/') {
            safe += '\\';
        }
    }
    const std::string marks[3] = {"/*@style*/", "@run-data", "/*@script*/"};
    const std::string* parts[3] = {&css, &safe, &js};
    std::string out;
    out.reserve(html.size() + css.size() + safe.size() + js.size());
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        // Each mark is searched for only after the previous one. A missing mark stops the filling
        // there, and the rest of the template is copied unchanged, later marks included.
        const std::size_t at = html.find(marks[i], from);
        if (at == std::string::npos) {
            break;
        }
        out.append(html, from, at - from);
        out += *parts[i];
        from = at + marks[i].size();
    }
    out.append(html, from, std::string::npos);
    return out;
}

}  // namespace sim
