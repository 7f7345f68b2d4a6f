/*
 * Supplies the parts of walkthrough.json that don't depend on the board's contents: project facts,
 * timestamp, provenance header and final text. The package file is read through a filter that
 * keeps two members, and package_facts then turns that value into typed facts. Those facts, a
 * circuit digest and a formatted time go into the header, and the finished document is serialised
 * last.
 */
#include "cli/board/walkthrough_doc.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "common/package_name.h"

namespace brixel {

PackageFacts package_facts(const nlohmann::json& package) {
  PackageFacts facts;
  // A package that is not an object leaves both names empty and the description unset.
  if (!package.is_object()) return facts;
  auto name = package.find("name");
  if (name != package.end() && name->is_string()) facts.package_name = name->get<std::string>();
  facts.project_name = package_name_after_last_dot(facts.package_name);
  auto desc = package.find("description");
  if (desc != package.end() && desc->is_string() && !desc->get_ref<const std::string&>().empty())
    facts.description = desc->get<std::string>();
  return facts;
}

JsonRead read_package_json(const std::filesystem::path& path) {
  // Built on the first call and reused by later ones.
  static const JsonPick pick = pick_members({{"name", &kJsonScalar}, {"description", &kJsonScalar}});
  return read_picked_file(path, pick, kProjectJsonBounds);
}

std::string rfc3339_utc(int64_t unix_seconds, uint32_t nanos) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  if (nanos != 0) {
    // The coarsest exact unit wins: 120000000 gives ".120", 1000 gives ".000001" and 1500 gives
    // ".000001500".
    if (nanos % 1000000 == 0)
      std::snprintf(buf, sizeof buf, ".%03u", nanos / 1000000);
    else if (nanos % 1000 == 0)
      std::snprintf(buf, sizeof buf, ".%06u", nanos / 1000);
    else
      std::snprintf(buf, sizeof buf, ".%09u", nanos);
    out += buf;
  }
  return out + "+00:00";
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1000000000;
  int64_t rem = ns % 1000000000;
  // Division truncates towards zero, so times before 1970 leave a negative remainder, which the
  // unsigned nanos parameter can't carry. For -1 ns, 0 and -1 become second -1 and 999999999 ns.
  if (rem < 0) {
    rem += 1000000000;
    --secs;
  }
  return rfc3339_utc(secs, static_cast<uint32_t>(rem));
}

nlohmann::json walkthrough_meta(std::string_view circuit_sha256, const PackageFacts& facts,
                                std::string_view generated_at) {
  return {
      {"circuit_json_sha256", circuit_sha256}, {"do_not_edit_by_hand", kWalkthroughDoNotEdit},
      {"generated_at", generated_at},          {"generated_by", kWalkthroughGeneratedBy},
      {"package_name", facts.package_name},    {"project_name", facts.project_name},
  };
}

// Invalid UTF-8 in a string is written as the replacement character; the default handler would
// throw.
std::string render_walkthrough(const nlohmann::json& doc) {
  // Objects are std::map (byte order); dump(2) writes ": ", "[]"/"{}" for
  // empty containers, short escapes and \u00xx in lower case, UTF-8 as is.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace brixel
