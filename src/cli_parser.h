// A small table-driven command-line parser: a root command with subcommands,
// each described by a table of arguments. The parse returns either the matched
// values or the text to print and the exit status; it never exits itself.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brixel {

enum class ArgKind {
  Port,      // 0..65535, decimal with an optional sign
  U32,       // 0..4294967295, decimal with an optional sign
  U64,       // decimal with an optional plus
  Size,      // as U64, range of size_t
  Float,     // decimal float, inf, infinity, nan
  Text,      // valid UTF-8, may be empty
  Path,      // any bytes, not empty
  Flag,      // present or not, takes no value
  Choice,    // one of a fixed list of names
  TextList,  // texts, accumulated over repeated occurrences
};

struct ChoiceValue {
  std::string name;
  std::string help;
};

struct ArgSpec {
  std::string id;  // record field name; long option is id with '_' -> '-'
  ArgKind kind = ArgKind::Text;
  bool positional = false;
  char short_name = 0;  // flags only
  bool required = false;
  std::optional<std::string> default_value;  // typed as if on the command line
  std::string help_text;
  std::string long_help_text;          // paragraphs separated by "\n\n"; shown by --help
  bool hyphen_values = false;          // a following word beginning with '-' is still the value
  bool many_per_occurrence = false;    // list: takes words up to the next option
  std::vector<std::string> conflicts;  // ids; binds both ways
  std::vector<ChoiceValue> choices;

  static ArgSpec positional_arg(std::string id, ArgKind kind);
  static ArgSpec option(std::string id, ArgKind kind);
  static ArgSpec flag(std::string id);

  ArgSpec& help(std::string text);
  ArgSpec& long_help(std::string text);
  ArgSpec& require();
  ArgSpec& default_text(std::string text);
  ArgSpec& default_number(uint64_t value);
  ArgSpec& short_flag(char c);
  ArgSpec& allow_hyphen_values();
  ArgSpec& values_until_next_option();
  ArgSpec& conflicts_with(std::initializer_list<const char*> ids);
  ArgSpec& choice_values(std::vector<ChoiceValue> values);

  std::string long_name() const;
  std::string value_name() const;
};

struct CommandSpec {
  std::string name;
  std::string about;
  std::vector<ArgSpec> args;
};

struct RootSpec {
  std::string name;  // shown in the version line
  std::string version;
  std::string about;
  std::vector<CommandSpec> commands;  // listed in this order
};

// Numbers (all integer kinds, and a choice's index), floats, or texts.
using ArgValue = std::variant<uint64_t, double, std::string>;

struct MatchedArg {
  std::vector<ArgValue> values;  // empty for a flag
};

// The values of one successful parse, looked up by argument id. The getters
// for a value the parse guarantees (required or defaulted) must only be used
// for such arguments.
class Matches {
 public:
  std::string command;
  std::map<std::string, MatchedArg> args;

  bool present(const std::string& id) const { return args.count(id) != 0; }
  bool flag(const std::string& id) const { return present(id); }
  uint64_t number(const std::string& id) const;
  std::optional<uint64_t> optional_number(const std::string& id) const;
  std::optional<double> optional_float(const std::string& id) const;
  std::string text(const std::string& id) const;
  std::optional<std::string> optional_text(const std::string& id) const;
  std::vector<std::string> list(const std::string& id) const;
  std::optional<std::vector<std::string>> optional_list(const std::string& id) const;
};

struct ParseOutcome {
  std::optional<Matches> matches;  // set when the command line is valid
  int status = 0;                  // otherwise: the exit status and what to print
  std::string out;
  std::string err;
};

// argv[0] names the program in usage lines (its last path component when that
// is valid UTF-8, else the root's name).
ParseOutcome parse_arguments(const RootSpec& root, const std::vector<std::string>& argv);

}  // namespace brixel
