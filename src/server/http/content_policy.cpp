/*
 * Writes the Content-Security-Policy header for several kinds of document and works out the script
 * hashes that the scripted page's policy needs. The scan goes from one "<" to the next, steps over
 * comments, reads the attributes of each script start tag and hashes the text up to the closing
 * tag. The policy must be built from the same page text that is sent, since a browser blocks an
 * inline script whose digest is not listed.
 */
#include "server/http/content_policy.h"

#include <openssl/evp.h>
#include <strings.h>

#include <algorithm>

#include "common/base64.h"

namespace brixel {

namespace {

constexpr const char* kPolicyHeader = "Content-Security-Policy";

// `at` must not exceed the text's size, or the unsigned subtraction wraps. The length test keeps
// strncasecmp inside the view, which need not end in a null byte.
bool starts_with_nocase(std::string_view text, size_t at, std::string_view word) {
  return text.size() - at >= word.size() && strncasecmp(text.data() + at, word.data(), word.size()) == 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

struct ScriptTag {
  // Stays npos when the page ends inside the tag.
  size_t end = std::string_view::npos;  // just past its '>'
  bool has_src = false;
};

// The attributes of a start tag whose name ends at `at`, up to its '>'.
ScriptTag read_attributes(std::string_view page, size_t at) {
  ScriptTag tag;
  size_t i = at;
  while (i < page.size()) {
    while (i < page.size() && (is_space(page[i]) || page[i] == '/')) ++i;
    if (i >= page.size()) break;
    if (page[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    const size_t name_start = i;
    while (i < page.size() && !is_space(page[i]) && page[i] != '=' && page[i] != '>' && page[i] != '/') ++i;
    const std::string_view name = page.substr(name_start, i - name_start);
    if (name.size() == 3 && strncasecmp(name.data(), "src", 3) == 0) tag.has_src = true;
    while (i < page.size() && is_space(page[i])) ++i;
    // An attribute without a value, such as "async", ends here, and the loop goes on with the next
    // name.
    if (i >= page.size() || page[i] != '=') continue;
    ++i;
    while (i < page.size() && is_space(page[i])) ++i;
    if (i < page.size() && (page[i] == '"' || page[i] == '\'')) {
      // A quoted value may hold ">", so the scan jumps to the matching quote: in data-x="a>b" the
      // tag does not end after the a.
      const size_t close = page.find(page[i], i + 1);
      if (close == std::string_view::npos) break;
      i = close + 1;
    } else {
      while (i < page.size() && !is_space(page[i]) && page[i] != '>') ++i;
    }
  }
  return tag;
}

// The HTML parser turns CR LF and lone CR into LF before a script sees its
// text, and the browser hashes what the script sees.
std::string parsed_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      out += raw[i];
      continue;
    }
    out += '\n';
    // The LF of a CR LF pair is skipped because one was already written: "a\r\nb\rc" becomes
    // "a\nb\nc".
    if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
  }
  return out;
}

std::string hash_source(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  return "'sha256-" + base64_text(std::string_view(reinterpret_cast<const char*>(digest), size)) + "'";
}

}  // namespace

void add_project_file_headers(Reply& reply) {
  reply.add_header("X-Content-Type-Options", "nosniff");
  reply.add_header(kPolicyHeader, "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:");
}

std::vector<std::string> inline_script_hashes(std::string_view page) {
  std::vector<std::string> hashes;
  size_t at = 0;
  while ((at = page.find('<', at)) != std::string_view::npos) {
    // A script inside a comment never runs, so it gets no hash.
    if (page.substr(at).starts_with("<!--")) {
      const size_t close = page.find("-->", at + 4);
      if (close == std::string_view::npos) break;
      at = close + 3;
      continue;
    }
    // 7 is the length of "<script". The character after it must end the name, so that "<scripts>"
    // is not taken for a script tag.
    const size_t name_end = at + 7;
    if (!starts_with_nocase(page, at, "<script") || name_end >= page.size() ||
        !(is_space(page[name_end]) || page[name_end] == '/' || page[name_end] == '>')) {
      ++at;
      continue;
    }
    const ScriptTag tag = read_attributes(page, name_end);
    if (tag.end == std::string_view::npos) break;
    size_t close = tag.end;
    while (close < page.size() && !starts_with_nocase(page, close, "</script")) close = page.find('<', close + 1);
    // The search gives npos when no "<" is left; the clamp then makes the script run to the end of
    // the page.
    close = std::min(close, page.size());
    if (!tag.has_src) {
      std::string hash = hash_source(parsed_text(page.substr(tag.end, close - tag.end)));
      if (std::find(hashes.begin(), hashes.end(), hash) == hashes.end()) hashes.push_back(std::move(hash));
    }
    // Scanning resumes at "</script", which fails the start tag test and is passed over.
    at = close;
  }
  return hashes;
}

std::string page_policy(std::string_view page) {
  // The script-src directive is left open here so that the hashes join it; the semicolon after the
  // loop closes it.
  std::string policy = "default-src 'self' data: blob:; script-src 'self' blob: 'unsafe-eval'";
  for (const std::string& hash : inline_script_hashes(page)) policy += " " + hash;
  policy += "; style-src 'self' 'unsafe-inline'";
  return policy;
}

void add_page_policy(Reply& reply, std::string_view policy) { reply.add_header(kPolicyHeader, std::string(policy)); }

void add_no_script_page_policy(Reply& reply) {
  reply.add_header(kPolicyHeader, "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'");
}

}  // namespace brixel
