// The plug-in's background task (audio thread -> "bg-worker").
// The engine brings the real kinds (build a model, compute a modal model, drop a model or a
// result); until then the plug-in queues nothing.
#pragma once

namespace vrk_h47 {

struct BackgroundTask {};

}  // namespace vrk_h47
