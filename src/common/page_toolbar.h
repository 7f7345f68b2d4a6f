// The page's 3D toolbar as the program names it: the flags the server keeps
// for /state's toolbar_flags, with the value each has before any toggle, and
// the camera views `view` takes. The page keeps the same names in its own
// tables (page/core/toolbar-flags.js, page/viewer/camera-presets.js); a unit
// test holds these to what the asset build writes out of those, so a flag or
// preset renamed, added or dropped on one side only fails the tests.
#pragma once

#include <string_view>

namespace brixel {

struct ToolbarFlag {
  std::string_view name;
  bool on;  // before any toggle
};

inline constexpr ToolbarFlag kToolbarFlags[] = {{"ground", true}, {"wireframe", false}, {"axes", false}};

// "home" (the viewer's own framing), then the page's camera presets.
inline constexpr std::string_view kViews[] = {"home", "front",  "back",      "left", "right",
                                              "top",  "bottom", "isometric", "iso"};

}  // namespace brixel
