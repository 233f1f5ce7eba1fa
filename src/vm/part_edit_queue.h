// Pending edits of chart, drawing and pivot-cache parts, keyed by part path, applied by the writer
// when it rewrites the source package. The part-editing subsystem fills in the maps; a new state
// has nothing queued.
#pragma once

namespace vorpane {

struct PartEditQueue {};

}  // namespace vorpane
