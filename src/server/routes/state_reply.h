// The fields of the /state reply, one row each, and its one writer. The page
// reads these names (STATE_FIELDS in page/contract.js); a unit test holds the
// two tables together.
#pragma once

#include <string>
#include <string_view>

namespace brixel {

// Each field's value, already as JSON text.
struct StateTexts {
  std::string_view component_visibility;
  std::string_view components;
  std::string_view glb_mtime_ms;
  std::string_view port;
  std::string_view project_dir;
  std::string_view project_display_name;
  std::string_view project_name;
  std::string_view running;
  std::string_view toolbar_flags;
  std::string_view tsci_port;
  std::string_view version;
};

struct StateField {
  std::string_view name;
  std::string_view StateTexts::*text;
};

// In the names' byte order, as a dump of the whole object writes its keys.
inline constexpr StateField kStateFields[] = {
    {"component_visibility", &StateTexts::component_visibility},
    {"components", &StateTexts::components},
    {"glb_mtime_ms", &StateTexts::glb_mtime_ms},
    {"port", &StateTexts::port},
    {"project_dir", &StateTexts::project_dir},
    {"project_display_name", &StateTexts::project_display_name},
    {"project_name", &StateTexts::project_name},
    {"running", &StateTexts::running},
    {"toolbar_flags", &StateTexts::toolbar_flags},
    {"tsci_port", &StateTexts::tsci_port},
    {"version", &StateTexts::version},
};

// The reply's object, written field by field from the table, without
// building a JSON object on every request.
std::string state_reply_text(const StateTexts& texts);

}  // namespace brixel
