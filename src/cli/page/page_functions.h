// The page's window functions that the command-line snippets call, by the
// names of the page's contract table (src/assets/page/contract.js). A snippet
// names a page function only through PageFunction, which takes no name
// outside this list; a unit test holds the list to the table the asset build
// writes out, so a renamed or removed page function fails the tests instead
// of reaching the user as "... helper not in shell".
#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>

namespace brixel {

inline constexpr std::string_view kPageFunctions[] = {
    "measureBetween",
    "inspectFeature",
    "inspectClear",
    "kindCensus",
    "clearHighlight",
    "highlightGroup",
    "highlightGroupWithFit",
    "toggleGroup",
    "promoteComponent",
    "fitCameraToComponent",
    "listNets",
    "showNets",
    "hideNets",
    "selectNet",
    "selectNetNamed",
};

class PageFunction {
 public:
  // Only at compile time, so a name outside kPageFunctions does not build.
  consteval PageFunction(const char* name) : name_(name) {
    if (std::find(std::begin(kPageFunctions), std::end(kPageFunctions), name_) == std::end(kPageFunctions))
      throw "not a page function: add it to kPageFunctions and the page's contract table";
  }
  constexpr std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

}  // namespace brixel
