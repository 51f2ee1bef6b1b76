// summary.json, the one JSON object the world writes at the end of a run when its world asks
// for it (output.summary): the run's figures for programs, read through the world's own table
// of its keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/field_error.hpp"
#include "sim/recorders/summary_fields.hpp"

namespace linesim {

// The figures, as sim/recorders/summary_fields.hpp names them.
using RunSummary = sim::SummaryFigures;

// A summary.json that cannot be read; what() is one line. It is read with the world's field
// reader, which throws this.
using SummaryError = sim::FieldError;

// Parses summary.json's text. `source` names it in messages. Throws SummaryError when the text
// is not one JSON object or a key is missing or of the wrong type; unknown keys are ignored, so
// a newer world's extra figures do not break an older reader.
RunSummary parse_summary_json(const std::string& text, const std::string& source);

// Reads and parses the file. Throws SummaryError.
RunSummary read_summary_json(const std::string& path);

}  // namespace linesim
