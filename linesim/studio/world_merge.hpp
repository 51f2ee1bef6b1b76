// Saving an edited line back into the world file it came from, so that a save keeps every field
// the editor does not edit (camera, noise, robot, outputs, the other lines, a line's gate).
#pragma once

#include <string>

namespace linesim::studio {

// `base_text` (the file as it is now) with its line `line` (or a new last line when `line` is
// the number of lines) given the start, segments and side markers of the first line of
// `edited_text` (the editor's world text: no markers there, none kept); every other field of
// the file is kept,
// comments aside. Both texts first pass the world's loader; so does the result, with relative
// image paths from `base_dir`. Throws sim::WorldFileError with one line.
std::string merge_edited_line(const std::string& base_text, const std::string& edited_text,
                              std::size_t line, const std::string& base_dir);

}  // namespace linesim::studio
