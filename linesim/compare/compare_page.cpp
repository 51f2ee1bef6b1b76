/*
 * Builds the compare page from two run folders. compare_page checks each is a folder, reads its
 * replay.html and Robot.m, takes the JSON run data out of the page with replay_data_of, and
 * refuses runs whose "floor" data differ. robot_m_rows and first_difference find the first Robot.m
 * row where the runs part, and both runs' data, folder names and that row go into one JSON object
 * for fill_page.
 */
#include "linesim/compare/compare_page.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "linesim/compare/web_text.hpp"
#include "sim/recorders/page_template.hpp"
#include "sim/web/web_text.hpp"

namespace linesim {
namespace {

bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    // A stream that fails while reading counts as unreadable; an empty file reads as "".
    return !in.bad();
}

void append_json_string(std::string& out, const std::string& s) {
    out += '"';
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void append_json_number(std::string& out, double v) {
    char buf[64];
    // to_chars gives the shortest text that reads back as the same double.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The value of top-level key `key` in the replay data: the text from after `"key":` to the end
// of its object or string, found by matching brackets outside strings.
std::string member(const std::string& json, const std::string& key) {
    const std::string mark = "\"" + key + "\":";
    const std::size_t at = json.find(mark);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at + mark.size();
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = from; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
                // A string value ends at its closing quote: for "world":"line \"A\"" the result is
                // "line \"A\"" with its quotes.
                if (depth == 0) {
                    return json.substr(from, i + 1 - from);
                }
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // An object or array value ends where the bracket depth returns to 0; brackets inside
            // strings do not count.
            if (--depth == 0) {
                return json.substr(from, i + 1 - from);
            }
        }
    }
    return "";
}

// The world's name as the replay data gives it (a JSON string), for messages.
std::string world_name(const std::string& data) {
    const std::string quoted = member(data, "world");
    // Quotes stripped, escapes left as they are; "?" when the key is missing.
    return quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : "?";
}

}  // namespace

std::vector<std::string> robot_m_rows(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!inside) {
            // Only lines between one starting "A = [" and the next starting "];" count, so text
            // without that block gives no rows.
            inside = line.rfind("A = [", 0) == 0;
        } else if (line.rfind("];", 0) == 0) {
            break;
        } else {
            rows.push_back(line);
        }
    }
    return rows;
}

std::optional<Divergence> first_difference(const std::vector<std::string>& a,
                                           const std::vector<std::string>& b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The shorter run's missing rows compare as "", so a run that stopped earlier differs at
        // its first missing row.
        const std::string ra = i < a.size() ? a[i] : "";
        const std::string rb = i < b.size() ? b[i] : "";
        if (ra != rb) {
            // The row's first number is its robot time.
            const std::string& timed = ra.empty() ? rb : ra;
            // Rows count from 1; strtod gives 0 when the row starts with no number. With A of 3
            // rows and B of A's first 2, the result is row 3, timed by A's third row, with b_row
            // "".
            return Divergence{i + 1, std::strtod(timed.c_str(), nullptr), ra, rb};
        }
    }
    return std::nullopt;
}

std::string replay_data_of(const std::string& html, const std::string& source) {
    const std::string open = "<script type=\"application/json\" id=\"run-data\">";
    const std::size_t at = html.find(open);
    // A missing opening tag carries npos into end, so one check covers a missing opening or
    // closing tag.
    const std::size_t end = at == std::string::npos ? at : html.find("</script>", at);
    if (end == std::string::npos) {
        throw CompareError(source + " holds no run data (is it a replay page?)");
    }
    // The text between the tags is returned as it stands, unparsed.
    return html.substr(at + open.size(), end - at - open.size());
}

std::string compare_page(const std::string& a, const std::string& b) {
    std::string data[2], rows[2];
    const std::string folders[2] = {a, b};
    for (int k = 0; k < 2; ++k) {
        struct stat st {};
        if (stat(folders[k].c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            throw CompareError(folders[k] + " is not a run folder (no such folder)");
        }
        std::string html;
        if (!read_file(folders[k] + "/replay.html", html)) {
            throw CompareError(folders[k] +
                               "/replay.html cannot be read: compare needs runs made "
                               "with their replay page (without --no-replay)");
        }
        data[k] = replay_data_of(html, folders[k] + "/replay.html");
        if (!read_file(folders[k] + "/Robot.m", rows[k])) {
            throw CompareError(folders[k] + "/Robot.m cannot be read: is " + folders[k] +
                               " a run folder?");
        }
    }
    // One world: the same floor, drawn with the same lines, at the same place.
    const std::string floor_a = member(data[0], "floor");
    // Worlds are told apart by the exact text of their "floor" data; a run without it is refused
    // too.
    if (floor_a.empty() || floor_a != member(data[1], "floor")) {
        throw CompareError(a + " and " + b + " ran on different worlds (" + world_name(data[0]) +
                           ", " + world_name(data[1]) + "); compare two runs of one world");
    }
    const auto diverge = first_difference(robot_m_rows(rows[0]), robot_m_rows(rows[1]));

    // Each run's data goes in as raw JSON text under "a" and "b".
    std::string d = "{\"a\":" + data[0] + ",\"b\":" + data[1] + ",\"a_folder\":";
    append_json_string(d, a);
    d += ",\"b_folder\":";
    append_json_string(d, b);
    d += ",\"divergence\":";
    if (diverge) {
        d += "{\"row\":" + std::to_string(diverge->row) + ",\"time_s\":";
        append_json_number(d, diverge->time_s);
        d += ",\"a_row\":";
        append_json_string(d, diverge->a_row);
        d += ",\"b_row\":";
        append_json_string(d, diverge->b_row);
        d += "}";
    } else {
        // null when every row matches, including when neither run has rows.
        d += "null";
    }
    d += "}";
    // The folder names come from the command line: fill_page keeps them from closing the script.
    return sim::fill_page(compare_html_text(), compare_css_text(), d,
                          sim::draw_js_text() + compare_js_text());
}

}  // namespace linesim
