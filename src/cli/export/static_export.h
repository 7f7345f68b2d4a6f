// The viewer page as the static bundle of `export-wiki` ships it: the model
// comes from the bundle's own 3d.glb, and a script at the top of the head
// stands in for the preview server's live-only routes.
#pragma once

#include <string>
#include <string_view>

namespace brixel {

// The embedded page with both changes made.
std::string static_index_html();

// The same changes on any page text: every "'glb?t='" becomes
// "'./3d.glb?t='", and the script goes right after the first "<head>" (in
// front of the whole page when it has none).
std::string static_page_from(std::string_view page, std::string_view script);

}  // namespace brixel
