/*
 * Turns a command line described by tables into typed values, or into the text and status to
 * finish with. Chained setters build the declarations; parse_arguments picks the subcommand and
 * hands the remaining words to a CommandParser, which converts values as it meets them, then
 * checks conflicts and required arguments, and fills in defaults last. The first error or help
 * request stops the parse: the steps return an optional outcome, and an empty one means carry on.
 * Help, usage lines and suggestions are generated from the same specs that drive the parsing.
 * Callers then read the values by id through the Matches accessors.
 */
#include "cli_parser.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

#include "common/utf8.h"

namespace brixel {

// ---- declarations -----------------------------------------------------------

ArgSpec ArgSpec::positional_arg(std::string id, ArgKind kind) {
  // Optional unless require() is chained: display then shows `[NAME]` rather than `<NAME>`.
  // Positionals are filled in the order they stand in the command's table.
  ArgSpec a;
  a.id = std::move(id);
  a.kind = kind;
  a.positional = true;
  return a;
}

ArgSpec ArgSpec::option(std::string id, ArgKind kind) {
  ArgSpec a;
  a.id = std::move(id);
  a.kind = kind;
  return a;
}

// An option whose kind is Flag; take() refuses a value for it, and its presence is recorded as an
// entry without values.
ArgSpec ArgSpec::flag(std::string id) { return option(std::move(id), ArgKind::Flag); }

ArgSpec& ArgSpec::help(std::string text) {
  help_text = std::move(text);
  return *this;
}
ArgSpec& ArgSpec::long_help(std::string text) {
  long_help_text = std::move(text);
  return *this;
}
// Checked before defaults are applied, so a default does not satisfy it: the user still has to
// give the argument.
ArgSpec& ArgSpec::require() {
  required = true;
  return *this;
}
// Kept as text and converted at the end of the parse like a typed word, so it must be valid for
// the kind. For a Choice that means the name, not its index. An empty text still counts as a
// default.
ArgSpec& ArgSpec::default_text(std::string text) {
  default_value = std::move(text);
  return *this;
}
// Stored as text so that help can print it and apply_defaults can run it through the same range
// checks as user input.
ArgSpec& ArgSpec::default_number(uint64_t value) {
  default_value = std::to_string(value);
  return *this;
}
ArgSpec& ArgSpec::short_flag(char c) {
  short_name = c;
  return *this;
}
// The word after the option is then taken as its value whatever it looks like, even `--`, `--help`
// or the name of another option.
ArgSpec& ArgSpec::allow_hyphen_values() {
  hyphen_values = true;
  return *this;
}
// One occurrence then keeps taking words until one looks like an option. It also swallows words
// meant as positionals, so those must come earlier on the line or after `--`.
ArgSpec& ArgSpec::values_until_next_option() {
  many_per_occurrence = true;
  return *this;
}
// Takes ids, not long names. Declaring the conflict on one of the two arguments is enough, since
// check_conflicts looks both ways. Repeated calls add to the list.
ArgSpec& ArgSpec::conflicts_with(std::initializer_list<const char*> ids) {
  for (const char* id : ids) conflicts.emplace_back(id);
  return *this;
}
// The order matters: convert stores the position of the matched name, so reordering the list
// changes the numbers that readers of the matches receive.
ArgSpec& ArgSpec::choice_values(std::vector<ChoiceValue> values) {
  choices = std::move(values);
  return *this;
}

// The spelling after `--`, derived from the id: `max_size` is typed as `--max-size`. Matches are
// still looked up by the id with its underscore.
std::string ArgSpec::long_name() const {
  std::string name = id;
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// The placeholder in help and messages: `max_size` becomes `MAX_SIZE`, keeping the underscore. The
// cast to unsigned char is needed because toupper is undefined for negative char values.
std::string ArgSpec::value_name() const {
  std::string name = id;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// ---- matches ------------------------------------------------------------------

uint64_t Matches::number(const std::string& id) const { return std::get<uint64_t>(args.at(id).values.front()); }

// The presence test comes first because number() requires an entry with at least one value: `at`
// throws for an unknown id, and front() on an empty list is undefined. A flag has no values, so it
// must not be read this way.
std::optional<uint64_t> Matches::optional_number(const std::string& id) const {
  if (!present(id)) return std::nullopt;
  return number(id);
}

std::optional<double> Matches::optional_float(const std::string& id) const {
  if (!present(id)) return std::nullopt;
  return std::get<double>(args.at(id).values.front());
}

// Same preconditions as number(), and the stored alternative must be a string: std::get throws for
// an argument converted to a number.
std::string Matches::text(const std::string& id) const { return std::get<std::string>(args.at(id).values.front()); }

std::optional<std::string> Matches::optional_text(const std::string& id) const {
  if (!present(id)) return std::nullopt;
  return text(id);
}

// An absent argument gives an empty list here; use optional_list where "not given" must be told
// apart from a list.
std::vector<std::string> Matches::list(const std::string& id) const {
  std::vector<std::string> out;
  auto it = args.find(id);
  if (it == args.end()) return out;
  for (const auto& v : it->second.values) out.push_back(std::get<std::string>(v));
  return out;
}

std::optional<std::vector<std::string>> Matches::optional_list(const std::string& id) const {
  if (!present(id)) return std::nullopt;
  return list(id);
}

namespace {

// ---- value conversion -------------------------------------------------------

struct Converted {
  // Empty means the word was refused, and then reason applies.
  std::optional<ArgValue> value;
  std::string reason;  // why the word was refused
};

Converted refuse(std::string reason) { return {std::nullopt, std::move(reason)}; }

// Decimal digits only, no other base; a plus sign always allowed, a minus only
// where the kind allows it (and then only for zero, since the range starts there).
Converted parse_decimal(std::string_view word, bool allow_minus, uint64_t max) {
  // Tested before word[0] is read.
  if (word.empty()) return refuse("cannot parse integer from empty string");
  bool negative = false;
  size_t i = 0;
  if (word[0] == '+' || (allow_minus && word[0] == '-')) {
    negative = word[0] == '-';
    i = 1;
  }
  // A lone sign has no digits and would otherwise pass as zero.
  if (i == word.size()) return refuse("invalid digit found in string");
  uint64_t value = 0;
  bool too_large = false;
  for (; i < word.size(); ++i) {
    char c = word[i];
    if (c < '0' || c > '9') return refuse("invalid digit found in string");
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. The limit is 18446744073709551615, so for a next
    // digit of 6 the bound is 1844674407370955160: a value of 1844674407370955161 is flagged,
    // while with digit 5 it still fits. The loop goes on after that, so a later non-digit is
    // reported in preference to the size; the wrapped value is discarded.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) too_large = true;
    value = value * 10 + digit;
  }
  if (too_large) return refuse("number too large to fit in target type");
  std::string range = " is not in 0..=" + std::to_string(max);
  // The original word is quoted because value has lost its sign: `-5` gives "-5 is not in
  // 0..=65535" for a port, while `-0` passes as zero.
  if (negative && value != 0) return refuse(std::string(word) + range);
  // Prints the parsed number rather than the word, so `+070000` is reported as 70000.
  if (value > max) return refuse(std::to_string(value) + range);
  return {ArgValue(value), {}};
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Moves i past the digits and returns how many there were, so the caller can continue at the first
// other character.
size_t count_digits(std::string_view s, size_t& i) {
  size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i - start;
}

// Plain decimal notation or inf/infinity/nan; strtod alone would also take
// hexadecimal forms and leading blanks.
Converted parse_float(const std::string& word) {
  size_t i = 0;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) i = 1;
  std::string_view rest = std::string_view(word).substr(i);
  bool ok = ascii_iequals(rest, "inf") || ascii_iequals(rest, "infinity") || ascii_iequals(rest, "nan");
  if (!ok) {
    // Digits before and after the point are counted together: `1.` and `.5` pass, a lone `.` has
    // none and is refused.
    size_t digits = count_digits(word, i);
    if (i < word.size() && word[i] == '.') {
      ++i;
      digits += count_digits(word, i);
    }
    ok = digits > 0;
    // An exponent needs a mantissa before it and at least one digit after its optional sign, so
    // `e5` and `1e+` are refused.
    if (ok && i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
      ++i;
      if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
      ok = count_digits(word, i) > 0;
    }
    // The whole word must be used up; without this `1.5x` would be accepted and strtod would
    // silently stop at the x.
    ok = ok && i == word.size();
  }
  if (!ok) return refuse("invalid float literal");
  // Out-of-range magnitudes come back as infinity, which is what we want.
  return {ArgValue(std::strtod(word.c_str(), nullptr)), {}};
}

// The integer kinds share one uint64_t representation, so the maximum passed here is what lets a
// reader narrow the value to the kind's own type without loss. Port and U32 accept a minus sign so
// that `-5` gets a range message; for U64 and Size it is an invalid digit.
Converted convert(const ArgSpec& spec, const std::string& word) {
  switch (spec.kind) {
    case ArgKind::Port:
      return parse_decimal(word, true, std::numeric_limits<uint16_t>::max());
    case ArgKind::U32:
      return parse_decimal(word, true, std::numeric_limits<uint32_t>::max());
    case ArgKind::U64:
      return parse_decimal(word, false, std::numeric_limits<uint64_t>::max());
    case ArgKind::Size:
      return parse_decimal(word, false, std::numeric_limits<size_t>::max());
    case ArgKind::Float:
      return parse_float(word);
    case ArgKind::Text:
    case ArgKind::TextList:
      if (!is_valid_utf8(word)) return refuse("invalid UTF-8");
      return {ArgValue(word), {}};
    case ArgKind::Path:
      if (word.empty()) return refuse("a path must not be empty");
      return {ArgValue(word), {}};
    case ArgKind::Choice:
      for (size_t i = 0; i < spec.choices.size(); ++i) {
        // Exact, case-sensitive match; the stored value is the index, read back with number().
        if (spec.choices[i].name == word) return {ArgValue(static_cast<uint64_t>(i)), {}};
      }
      // No reason is needed because record() lists the possible values instead.
      return refuse("");
    case ArgKind::Flag:
      break;
  }
  return refuse("takes no value");
}

// ---- suggestions --------------------------------------------------------------

// Jaro similarity: robust for short words, rewards shared letters in order.
double jaro(std::string_view a, std::string_view b) {
  // Both special cases keep the divisions by the lengths below from dividing by zero.
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Equal letters match when at most this far apart: for two words of 4 letters, 4 / 2 - 1 = 1.
  // The subtraction is guarded because the type is unsigned and a half of 0 would wrap.
  size_t window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_hit(a.size()), b_hit(b.size());
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    size_t lo = i > window ? i - window : 0;
    size_t hi = std::min(i + window + 1, b.size());
    for (size_t j = lo; j < hi; ++j) {
      // A letter of b can be matched once, so repeated letters in a do not score twice against it.
      if (!b_hit[j] && a[i] == b[j]) {
        a_hit[i] = b_hit[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  size_t transposed = 0;
  // Walks the matched letters of both words in step and counts the places where they differ. Both
  // sides have the same number of hits, so k finds a partner for each hit in a.
  for (size_t i = 0, k = 0; i < a.size(); ++i) {
    if (!a_hit[i]) continue;
    while (!b_hit[k]) ++k;
    if (a[i] != b[k]) ++transposed;
    ++k;
  }
  double m = static_cast<double>(matches);
  // Averages the matched share of a, that of b, and the share of matches in order. For `prot` and
  // `port` all 4 letters match and 2 places differ, giving (1 + 1 + 3/4) / 3, about 0.92.
  return (m / a.size() + m / b.size() + (m - transposed / 2.0) / m) / 3.0;
}

// The closest candidates, best first, at most three.
std::vector<std::string> similar(std::string_view word, const std::vector<std::string>& candidates) {
  std::vector<std::pair<double, std::string>> scored;
  for (const auto& c : candidates) {
    double score = jaro(word, c);
    if (score > 0.7) scored.emplace_back(score, c);
  }
  // The stable sort keeps equal scores in candidate order, so the same typo gives the same tip
  // each time.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<std::string> out;
  for (size_t i = 0; i < scored.size() && i < 3; ++i) out.push_back(scored[i].second);
  return out;
}

std::string quoted_list(const std::vector<std::string>& names, std::string_view prefix = "") {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "'";
    out += prefix;
    out += names[i];
    out += "'";
  }
  return out;
}

// Expects a non-empty list, which the callers check; the prefix goes inside the quotes, as in
// '--port'.
std::string similar_tip(const std::vector<std::string>& found, std::string_view what, std::string_view prefix = "") {
  if (found.size() == 1) return "a similar " + std::string(what) + " exists: " + quoted_list(found, prefix);
  return "some similar " + std::string(what) + "s exist: " + quoted_list(found, prefix);
}

// ---- help and usage -----------------------------------------------------------

bool is_option_word(std::string_view word) { return word.size() >= 2 && word[0] == '-'; }

// The one spelling of an argument used by usage lines, help rows and error messages alike:
// `<FILE>` or `[FILE]` for a positional, `--max-size <MAX_SIZE>` for an option with a value.
std::string display(const ArgSpec& a) {
  if (a.positional) return a.required ? "<" + a.value_name() + ">" : "[" + a.value_name() + "]";
  std::string s = "--" + a.long_name();
  if (a.kind != ArgKind::Flag) {
    s += " <" + a.value_name() + ">";
    if (a.many_per_occurrence) s += "...";
  }
  return s;
}

// Optional options collapse into [OPTIONS], while required ones are spelled out ahead of the
// positionals, whatever the table order. The built-in help option does not count, so a command
// without optional options shows no [OPTIONS].
std::string usage_line(const std::string& prog, const CommandSpec& cmd) {
  std::string line = prog + " " + cmd.name;
  bool optional_options = false;
  for (const auto& a : cmd.args) optional_options |= !a.positional && !a.required;
  if (optional_options) line += " [OPTIONS]";
  for (const auto& a : cmd.args)
    if (!a.positional && a.required) line += " " + display(a);
  for (const auto& a : cmd.args)
    if (a.positional) line += " " + display(a);
  return line;
}

std::string root_usage(const std::string& prog) { return prog + " <COMMAND>"; }
std::string help_usage(const std::string& prog) { return prog + " help [COMMAND]"; }

constexpr const char* kHelpAbout = "Print this message or the help of the given subcommand";

// Decides whether `--help` differs from `-h`. A description on a single choice value is enough,
// since the short layout lists just the names.
bool has_long_help(const CommandSpec& cmd) {
  for (const auto& a : cmd.args) {
    if (!a.long_help_text.empty()) return true;
    for (const auto& c : a.choices)
      if (!c.help.empty()) return true;
  }
  return false;
}

// Quotes make an empty default or one with blanks visible: an empty text prints as [default: ""].
std::string default_shown(const std::string& value) {
  bool blank = value.empty() || value.find_first_of(" \t") != std::string::npos;
  return "[default: " + (blank ? "\"" + value + "\"" : value) + "]";
}

std::string choice_names(const ArgSpec& a) {
  std::string out;
  for (size_t i = 0; i < a.choices.size(); ++i) {
    if (i) out += ", ";
    out += a.choices[i].name;
  }
  return out;
}

struct HelpRow {
  std::string name;                     // with its leading indent
  std::vector<std::string> paragraphs;  // long layout: one block each
};

// Four spaces stand in for a missing `-p, `, so the long names line up in one column.
std::string option_name(const ArgSpec& a) {
  std::string s = "  ";
  s += a.short_name ? std::string("-") + a.short_name + ", " : std::string("    ");
  return s + display(a);
}

// Builds the text of one help row. The long layout makes separate blocks of the description,
// default and choices; the short layout joins them into one paragraph, because render_rows prints
// just the first paragraph there.
HelpRow arg_row(const ArgSpec& a, bool long_layout) {
  HelpRow row{a.positional ? "  " + display(a) : option_name(a), {}};
  if (long_layout) {
    std::string text = a.long_help_text.empty() ? a.help_text : a.long_help_text;
    // Splits the text at blank lines. When no further one is found, end - start is a huge count
    // and substr returns the rest of the text; an empty text adds no block.
    for (size_t start = 0; !text.empty();) {
      size_t end = text.find("\n\n", start);
      row.paragraphs.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 2;
    }
    if (a.default_value) row.paragraphs.push_back(default_shown(*a.default_value));
    bool described =
        std::any_of(a.choices.begin(), a.choices.end(), [](const ChoiceValue& c) { return !c.help.empty(); });
    if (described) {
      std::string block = "Possible values:";
      for (const auto& c : a.choices) block += "\n- " + c.name + (c.help.empty() ? "" : ": " + c.help);
      row.paragraphs.push_back(block);
    } else if (!a.choices.empty()) {
      row.paragraphs.push_back("[possible values: " + choice_names(a) + "]");
    }
  } else {
    std::string text = a.help_text;
    auto append = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    if (a.default_value) append(default_shown(*a.default_value));
    if (!a.choices.empty()) append("[possible values: " + choice_names(a) + "]");
    if (!text.empty()) row.paragraphs.push_back(text);
  }
  return row;
}

// Short layout: name and text side by side. Long layout: text indented below
// the name, blocks and rows separated by empty lines.
void render_rows(std::string& out, const std::vector<HelpRow>& rows, size_t width, bool long_layout) {
  for (size_t r = 0; r < rows.size(); ++r) {
    const HelpRow& row = rows[r];
    if (long_layout) {
      if (r) out += "\n";
      out += row.name + "\n";
      for (size_t p = 0; p < row.paragraphs.size(); ++p) {
        if (p) out += "\n";
        size_t start = 0;
        const std::string& block = row.paragraphs[p];
        while (true) {
          size_t end = block.find('\n', start);
          out += "          " + block.substr(start, end - start) + "\n";
          if (end == std::string::npos) break;
          start = end + 1;
        }
      }
    } else {
      out += row.name;
      if (!row.paragraphs.empty()) {
        // width must be at least the length of the name, or the unsigned subtraction wraps.
        // Callers get it from column_width over sections that include these rows.
        out += std::string(width - row.name.size(), ' ') + row.paragraphs.front();
      }
      out += "\n";
    }
  }
}

// Takes several sections so that they can share one text column; the extra 2 is the gap after the
// longest name.
size_t column_width(const std::vector<std::vector<HelpRow>*>& sections) {
  size_t width = 0;
  for (const auto* rows : sections)
    for (const auto& row : *rows) width = std::max(width, row.name.size());
  return width + 2;
}

std::string command_help(const std::string& prog, const CommandSpec& cmd, bool long_request) {
  // With nothing longer to show, `--help` falls back to the short layout and prints the same as
  // `-h`.
  bool long_layout = long_request && has_long_help(cmd);
  std::vector<HelpRow> positionals, options;
  for (const auto& a : cmd.args) (a.positional ? positionals : options).push_back(arg_row(a, long_layout));
  std::string help_text = "Print help";
  if (has_long_help(cmd)) help_text += long_layout ? " (see a summary with '-h')" : " (see more with '--help')";
  // Added by hand because help is not in the command's table; the parser recognises it before
  // looking there.
  options.push_back(HelpRow{"  -h, --help", {help_text}});

  size_t width = column_width({&positionals, &options});
  std::string out = cmd.about + "\n\nUsage: " + usage_line(prog, cmd) + "\n";
  if (!positionals.empty()) {
    out += "\nArguments:\n";
    render_rows(out, positionals, width, long_layout);
  }
  out += "\nOptions:\n";
  render_rows(out, options, width, long_layout);
  return out;
}

std::string root_help(const RootSpec& root, const std::string& prog) {
  std::vector<HelpRow> commands, options;
  for (const auto& c : root.commands) commands.push_back(HelpRow{"  " + c.name, {c.about}});
  // Like the help option, this command is built in: parse_arguments handles it before searching
  // the table.
  commands.push_back(HelpRow{"  help", {kHelpAbout}});
  options.push_back(HelpRow{"  -h, --help", {"Print help"}});
  options.push_back(HelpRow{"  -V, --version", {"Print version"}});
  std::string out = root.about + "\n\nUsage: " + root_usage(prog) + "\n\nCommands:\n";
  render_rows(out, commands, column_width({&commands}), false);
  out += "\nOptions:\n";
  render_rows(out, options, column_width({&options}), false);
  return out;
}

std::string help_command_help(const std::string& prog) {
  std::vector<HelpRow> positionals{HelpRow{"  [COMMAND]", {"The subcommand whose help to print"}}};
  std::vector<HelpRow> options{HelpRow{"  -h, --help", {"Print help"}}};
  size_t width = column_width({&positionals, &options});
  std::string out = std::string(kHelpAbout) + "\n\nUsage: " + help_usage(prog) + "\n\nArguments:\n";
  render_rows(out, positionals, width, false);
  out += "\nOptions:\n";
  render_rows(out, options, width, false);
  return out;
}

// ---- outcomes -----------------------------------------------------------------

ParseOutcome print_out(std::string text) {
  ParseOutcome o;
  o.out = std::move(text);
  return o;
}

// Builds the text in a fixed order: message, one paragraph per tip, usage line, pointer to help.
// The message carries no final newline.
ParseOutcome usage_error(const std::string& message, const std::vector<std::string>& tips, const std::string& usage) {
  ParseOutcome o;
  o.status = 2;
  o.err = "error: " + message + "\n";
  for (const auto& tip : tips) o.err += "\n  tip: " + tip + "\n";
  o.err += "\nUsage: " + usage + "\n\nFor more information, try '--help'.\n";
  return o;
}

// Process arguments are raw bytes and need not be UTF-8, so words are passed through utf8_lossy
// before they go into a message.
std::string shown(std::string_view word) { return "'" + utf8_lossy(word) + "'"; }

// Takes the last component of argv[0]: `/opt/brixel/` loses its trailing slash and gives `brixel`.
// A bare `/` is left whole by the loop, so the part after its slash is empty and the fallback is
// used.
std::string program_name(const std::vector<std::string>& argv, const std::string& fallback) {
  if (argv.empty()) return fallback;
  std::string_view path = argv[0];
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || !is_valid_utf8(last)) return fallback;
  return std::string(last);
}

// ---- the parse of one subcommand's words ------------------------------------

class CommandParser {
 public:
  // Keeps references to all three parameters and pointers into cmd.args, so they must outlive the
  // parser and the table must not change meanwhile.
  CommandParser(const std::string& prog, const CommandSpec& cmd, const std::vector<std::string>& argv)
      : prog_(prog), cmd_(cmd), argv_(argv) {
    matches_.command = cmd.name;
    for (const auto& a : cmd.args)
      if (a.positional) positionals_.push_back(&a);
  }

  // Starts at the first word after the subcommand. run() moves the matches out at the end, so a
  // parser serves for one call.
  ParseOutcome run(size_t start) {
    bool options_ended = false;
    for (i_ = start; i_ < argv_.size(); ++i_) {
      const std::string& word = argv_[i_];
      std::optional<ParseOutcome> stop;
      // Just the first `--` is a separator. After it, words go to positional() even if they start
      // with a hyphen, including a second `--`.
      if (!options_ended && word == "--") {
        options_ended = true;
      } else if (!options_ended && word.rfind("--", 0) == 0) {
        stop = long_option(word);
      } else if (!options_ended && is_option_word(word)) {
        stop = short_flags(word);
      } else {
        stop = positional(word);
      }
      if (stop) return std::move(*stop);
    }
    // Both checks run before the defaults, so they see what the user gave: a default can neither
    // cause a conflict nor stand in for a required argument.
    if (auto stop = check_conflicts()) return std::move(*stop);
    if (auto stop = check_required()) return std::move(*stop);
    apply_defaults();
    ParseOutcome o;
    o.matches = std::move(matches_);
    return o;
  }

 private:
  ParseOutcome error(const std::string& message, const std::vector<std::string>& tips = {}) {
    return usage_error(message, tips, usage_line(prog_, cmd_));
  }

  const ArgSpec* find_long(std::string_view name) const {
    for (const auto& a : cmd_.args)
      if (!a.positional && a.long_name() == name) return &a;
    return nullptr;
  }

  const ArgSpec* find_short(char c) const {
    for (const auto& a : cmd_.args)
      if (!a.positional && a.short_name == c) return &a;
    return nullptr;
  }

  // True for a word this command would recognise as an option. take() uses it to tell a missing
  // value, as in `--port --help`, from an unknown word that may have been meant as the value.
  bool names_option(std::string_view word) const {
    if (word == "--" || word == "--help" || word == "-h") return true;
    // Compares the part before any '='. Without one, the count wraps to a very large number and
    // substr takes the rest of the word.
    if (word.rfind("--", 0) == 0) return find_long(word.substr(2, word.find('=') - 2)) != nullptr;
    return word.size() == 2 && find_short(word[1]) != nullptr;
  }

  ParseOutcome help(bool long_request) { return print_out(command_help(prog_, cmd_, long_request)); }

  // Offers one kind of tip: similar option names first, then the caller's tip, and last the `--`
  // hint, given while a positional is still unfilled.
  ParseOutcome unknown_argument(const std::string& word, std::optional<std::string> tip = std::nullopt) {
    std::vector<std::string> tips;
    if (word.rfind("--", 0) == 0) {
      std::vector<std::string> names{"help"};
      for (const auto& a : cmd_.args)
        if (!a.positional) names.push_back(a.long_name());
      std::string name = word.substr(2, word.find('=') - 2);
      auto found = similar(name, names);
      if (!found.empty()) tips.push_back(similar_tip(found, "argument", "--"));
    }
    if (tips.empty() && tip) tips.push_back(*tip);
    if (tips.empty() && next_positional_ < positionals_.size() && is_option_word(word))
      tips.push_back("to pass " + shown(word) + " as a value, use " + shown("-- " + word));
    return error("unexpected argument " + shown(word) + " found", tips);
  }

  std::optional<ParseOutcome> long_option(const std::string& word) {
    // Splits at the first '=', so `--define=a=b` attaches `a=b`. `--define=` attaches an empty
    // string, which is distinct from no attached value and does not make take() read the next
    // word.
    size_t eq = word.find('=');
    std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    std::optional<std::string> attached;
    if (eq != std::string::npos) attached = word.substr(eq + 1);
    // Handled before the table lookup, so an argument with the id `help` could not be reached.
    if (name == "help") {
      if (attached) return error("unexpected value " + shown(*attached) + " for '--help' found; no more were expected");
      return help(true);
    }
    const ArgSpec* spec = find_long(name);
    if (!spec) return unknown_argument(word);
    return take(*spec, attached);
  }

  std::optional<ParseOutcome> short_flags(const std::string& word) {
    // Reads each letter as an option of its own: `-ab` is `-a -b`. A value comes after '=' or as
    // the next word, so `-p=80` passes on `80` and ends the word there.
    for (size_t k = 1; k < word.size(); ++k) {
      char c = word[k];
      if (c == 'h') return help(false);
      const ArgSpec* spec = find_short(c);
      // For the first letter the whole word is reported, for a later one just that letter, since
      // those before it were accepted.
      if (!spec) return unknown_argument(k == 1 ? word : std::string("-") + c);
      if (k + 1 < word.size() && word[k + 1] == '=') return take(*spec, word.substr(k + 2));
      if (auto stop = take(*spec, std::nullopt)) return stop;
    }
    return std::nullopt;
  }

  std::optional<ParseOutcome> positional(const std::string& word) {
    // Each positional takes one word; a further word has no place left and is an error.
    if (next_positional_ >= positionals_.size()) return unknown_argument(word);
    const ArgSpec& spec = *positionals_[next_positional_++];
    return record(spec, word);
  }

  // Only a TextList may occur again, its values adding up in order. For the other kinds a second
  // occurrence is refused rather than replacing the first.
  std::optional<ParseOutcome> repeated(const ArgSpec& spec) {
    if (spec.kind == ArgKind::TextList || !matches_.present(spec.id)) return std::nullopt;
    return error("the argument '" + display(spec) + "' cannot be used multiple times");
  }

  // One occurrence of an option; a value attached with '=' is taken as it is.
  std::optional<ParseOutcome> take(const ArgSpec& spec, std::optional<std::string> attached) {
    if (auto stop = repeated(spec)) return stop;
    if (spec.kind == ArgKind::Flag) {
      if (attached)
        return error("unexpected value " + shown(*attached) + " for '" + display(spec) +
                     "' found; no more were expected");
      given(spec);
      return std::nullopt;
    }
    if (attached) return record(spec, *attached);
    // Running out of words or meeting a known option means the value was forgotten.
    if (i_ + 1 >= argv_.size() || (!spec.hyphen_values && names_option(argv_[i_ + 1])))
      return error("a value is required for '" + display(spec) + "' but none was supplied");
    const std::string& next = argv_[i_ + 1];
    // An unknown option-like word is reported as such, with the '=' form as a way to pass it: `-5`
    // after `--level` suggests `--level=-5`.
    if (!spec.hyphen_values && is_option_word(next))
      return unknown_argument(
          next, "to pass " + shown(next) + " as a value, use " + shown("--" + spec.long_name() + "=" + next));
    // Marks the word as used; run() continues from i_, and would otherwise read the value again as
    // a positional.
    ++i_;
    if (auto stop = record(spec, next)) return stop;
    // Stops at an option-like word, `--` included, and leaves it for run(). allow_hyphen_values
    // has no effect on these further words.
    while (spec.many_per_occurrence && i_ + 1 < argv_.size() && !is_option_word(argv_[i_ + 1])) {
      ++i_;
      if (auto stop = record(spec, argv_[i_])) return stop;
    }
    return std::nullopt;
  }

  // Notes the first occurrence in order_, which has to happen before the entry is created, as the
  // test would then find it present. The bare subscript creates that entry, with no values for a
  // flag.
  void given(const ArgSpec& spec) {
    if (!matches_.present(spec.id)) order_.push_back(&spec);
    matches_.args[spec.id];
  }

  // Converts first and marks the argument as given once the word is accepted. Options and
  // positionals both end up here.
  std::optional<ParseOutcome> record(const ArgSpec& spec, const std::string& word) {
    Converted c = convert(spec, word);
    if (!c.value) {
      std::string message = "invalid value " + shown(word) + " for '" + display(spec) + "'";
      if (spec.kind != ArgKind::Choice) return error(message + ": " + c.reason);
      std::vector<std::string> names;
      for (const auto& v : spec.choices) names.push_back(v.name);
      std::vector<std::string> tips;
      auto found = similar(utf8_lossy(word), names);
      if (!found.empty()) tips.push_back(similar_tip(found, "value"));
      return error(message + "\n  [possible values: " + choice_names(spec) + "]", tips);
    }
    given(spec);
    matches_.args[spec.id].values.push_back(std::move(*c.value));
    return std::nullopt;
  }

  std::optional<ParseOutcome> check_conflicts() {
    // Compares each given argument with those before it, so the message names the later one first:
    // with `--a --b` it says that '--b' cannot be used with '--a'.
    for (size_t j = 1; j < order_.size(); ++j) {
      for (size_t i = 0; i < j; ++i) {
        const ArgSpec& a = *order_[i];
        const ArgSpec& b = *order_[j];
        auto declares = [](const ArgSpec& x, const ArgSpec& y) {
          return std::find(x.conflicts.begin(), x.conflicts.end(), y.id) != x.conflicts.end();
        };
        if (declares(a, b) || declares(b, a))
          return error("the argument '" + display(b) + "' cannot be used with '" + display(a) + "'");
      }
    }
    return std::nullopt;
  }

  // Collects the missing arguments in table order, so the user sees them in one message instead of
  // one per attempt.
  std::optional<ParseOutcome> check_required() {
    std::string missing;
    for (const auto& a : cmd_.args)
      if (a.required && !matches_.present(a.id)) missing += "\n  " + display(a);
    if (missing.empty()) return std::nullopt;
    return error("the following required arguments were not provided:" + missing);
  }

  void apply_defaults() {
    for (const auto& a : cmd_.args) {
      if (!a.default_value || matches_.present(a.id)) continue;
      Converted c = convert(a, *a.default_value);
      // A default that fails conversion is a mistake in the table, not in the user's input, so the
      // process aborts instead of returning a usage error. It shows up when the command is parsed
      // without that argument.
      if (!c.value) {
        std::fprintf(stderr, "brixel: the default of %s does not parse\n", a.id.c_str());
        std::abort();
      }
      matches_.args[a.id].values.push_back(std::move(*c.value));
    }
  }

  const std::string& prog_;
  const CommandSpec& cmd_;
  const std::vector<std::string>& argv_;
  // Positional specs in table order; next_positional_ is the index of the next one to fill.
  std::vector<const ArgSpec*> positionals_;
  std::vector<const ArgSpec*> order_;  // given arguments, first occurrence order
  size_t next_positional_ = 0;
  // Index of the current word in argv_. take() moves it forward over the values it consumes.
  size_t i_ = 0;
  Matches matches_;
};

// Exact names only; the result points into root and is null if there is no such command.
const CommandSpec* find_command(const RootSpec& root, std::string_view name) {
  for (const auto& c : root.commands)
    if (c.name == name) return &c;
  return nullptr;
}

ParseOutcome unknown_command(const RootSpec& root, const std::string& word, const std::string& usage) {
  std::vector<std::string> names{"help"};
  for (const auto& c : root.commands) names.push_back(c.name);
  std::vector<std::string> tips;
  auto found = similar(utf8_lossy(word), names);
  if (!found.empty()) tips.push_back(similar_tip(found, "subcommand"));
  return usage_error("unrecognized subcommand " + shown(word), tips, usage);
}

// `help`, `help <command>`: the same texts as `--help` of the root or the command.
ParseOutcome help_command(const RootSpec& root, const std::string& prog, const std::vector<std::string>& argv,
                          size_t i) {
  if (i >= argv.size()) return print_out(root_help(root, prog));
  const std::string& word = argv[i];
  // These words ask about the help command itself, and anything after them is ignored.
  if (word == "-h" || word == "--help" || word == "help") return print_out(help_command_help(prog));
  if (is_option_word(word)) return usage_error("unexpected argument " + shown(word) + " found", {}, help_usage(prog));
  const CommandSpec* cmd = find_command(root, word);
  if (!cmd) return unknown_command(root, word, help_usage(prog));
  if (i + 1 < argv.size())
    return usage_error("unexpected argument " + shown(argv[i + 1]) + " found", {}, help_usage(prog));
  return print_out(command_help(prog, *cmd, true));
}

}  // namespace

ParseOutcome parse_arguments(const RootSpec& root, const std::vector<std::string>& argv) {
  const std::string prog = program_name(argv, root.name);
  // With no words at all the root help goes to err with status 2, so a script can tell this from a
  // requested help text.
  if (argv.size() <= 1) {
    ParseOutcome o;
    o.status = 2;
    o.err = root_help(root, prog);
    return o;
  }
  size_t i = 1;
  const std::string& first = argv[i];
  if (first == "--") {
    ++i;  // the next word is the subcommand, whatever it looks like
  } else if (is_option_word(first)) {
    // Only one word is examined before the subcommand, and it is compared whole: `-hV` is an
    // unexpected argument, not two flags.
    size_t eq = first.find('=');
    std::string_view name = std::string_view(first).substr(0, eq);
    bool help = name == "--help" || name == "-h";
    bool version = name == "--version" || name == "-V";
    if ((help || version) && eq != std::string::npos)
      return usage_error("unexpected value " + shown(first.substr(eq + 1)) + " for '" + std::string(name) +
                             "' found; no more were expected",
                         {}, root_usage(prog));
    if (help) return print_out(root_help(root, prog));
    if (version) return print_out(root.name + " " + root.version + "\n");
    std::vector<std::string> tips;
    if (first.rfind("--", 0) == 0) {
      auto found = similar(utf8_lossy(name.substr(2)), {"help", "version"});
      if (!found.empty()) tips.push_back(similar_tip(found, "argument", "--"));
    }
    return usage_error("unexpected argument " + shown(first) + " found", tips, root_usage(prog));
  }
  // Reached when `--` was the last word.
  if (i >= argv.size()) return usage_error("a subcommand is required but one was not provided", {}, root_usage(prog));
  const std::string& name = argv[i];
  // Comes before the table search, so `help` wins over a command of that name.
  if (name == "help") return help_command(root, prog, argv, i + 1);
  const CommandSpec* cmd = find_command(root, name);
  if (!cmd) return unknown_command(root, name, root_usage(prog));
  return CommandParser(prog, *cmd, argv).run(i + 1);
}

}  // namespace brixel
