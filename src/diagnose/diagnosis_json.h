// The diagnosis as JSON text, schema version 1: compact, members in a fixed order, optional
// members only when they hold something. Key names, codes and suggestion texts are a contract
// with the clients that read the report.
#pragma once

#include "diagnose/diagnosis.h"
#include "parser/procedure_lookup.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// `failure_location` and `copy_location` are the source locations of the Diagnosis's failure and
// copy spans (absent ones are written as null where the schema has a place for them). `source`,
// the diagnosed text, names the lines of the statements passed over as changing only the screen:
// "warnings", after "messages", holds "line {n}: {the line}: changes only the screen, passed over"
// for each, written only when there is one.
std::string diagnosis_to_json(const Diagnosis& diagnosis, const std::optional<SourceLocation>& failure_location,
                              const std::optional<SourceLocation>& copy_location, std::string_view source = {});

}  // namespace vorpane
