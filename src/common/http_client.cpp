/*
 * Sends HTTP requests through libcurl and gathers each reply into an HttpResponse. The request
 * builders fill an HttpRequest, and perform turns it into options on the calling thread's handle,
 * runs the transfer and reads the outcome back. During the transfer curl calls on_header, on_body
 * and, if asked for, before_request, which write to objects on perform's stack. http_exchange
 * gives the reply whatever its status, while http_send and the helpers built on it turn 400 and
 * above into errors. Calls block until the exchange ends, so the request's strings stay put while
 * curl points at them.
 */
#include "common/http_client.h"

#include <curl/curl.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace brixel {
namespace {

void global_init() {
  static std::once_flag once;
  // Threads may make their first request at the same moment; call_once lets one initialise curl
  // while the others wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle per thread: curl keeps its connection cache in it, so
// repeated requests to one server share a keep-alive connection.
class EasyHandle {
 public:
  EasyHandle() {
    global_init();
    handle_ = curl_easy_init();
  }
  ~EasyHandle() {
    if (handle_) curl_easy_cleanup(handle_);
  }
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
  CURL* get() { return handle_; }

 private:
  CURL* handle_;
};

CURL* thread_handle() {
  // Built on a thread's first request and cleaned up when that thread ends, so a handle is not
  // shared between threads and needs no lock.
  thread_local EasyHandle handle;
  return handle.get();
}

// What on_header and on_body write to during one transfer. It points at perform's response and
// owns nothing.
struct Collected {
  HttpResponse* response;
  std::optional<uint64_t> max_body;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  // Tested before appending, so the stored body stays within the bound. With a bound of 100 and 90
  // bytes held, a piece of 20 is dropped whole and the transfer ends.
  if (out->max_body && out->response->body.size() + size * count > *out->max_body) {
    out->too_large = true;
    return 0;  // curl stops the transfer
  }
  out->response->body.append(data, size * count);
  return size * count;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The back also loses CR and LF, because curl hands over header lines with their line ending: "
  // text/html\r\n" becomes "text/html".
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Header lines of every reply pass through here; a status line starts a new
// reply (interim 100s, redirects), so only the final reply's headers stay.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    out->response->headers.clear();
    return size * count;
  }
  auto colon = line.find(':');
  // The blank line that ends the headers has no colon and is skipped. Splitting at the first colon
  // leaves later ones in the value.
  if (colon == std::string_view::npos) return size * count;
  out->response->headers.push_back(
      {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return size * count;
}

// Close-on-exec from the start: a program spawned by another thread meanwhile
// must not inherit the connection.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Asks the request's connection check; a refusal is kept for the error.
struct CheckedConnection {
  const ConnectionCheck* check;
  std::optional<std::string> refusal;
};

int before_request(void* user, char* peer_address, char* local_address, int peer_port, int local_port) {
  auto* checked = static_cast<CheckedConnection*>(user);
  // An exception must not travel through curl's C frames, so a check that throws counts as a
  // refusal.
  try {
    checked->refusal =
        (*checked->check)(ConnectionEnds{peer_address ? peer_address : "", static_cast<uint16_t>(peer_port),
                                         local_address ? local_address : "", static_cast<uint16_t>(local_port)});
  } catch (...) {
    checked->refusal = "the connection could not be checked";
  }
  return checked->refusal ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

// Owns the header lines, which curl reads during the transfer without copying the list, so this
// object must outlive curl_easy_perform. Freeing an empty list does nothing.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

Error transport_error(const std::string& url, CURLcode code, const char* detail) {
  // The general text for the code comes first; curl's detail for this transfer follows in brackets
  // when there is one.
  std::string text = url + ": " + curl_easy_strerror(code);
  if (detail && *detail) text += std::string(" (") + detail + ")";
  return Error(std::move(text));
}

Result<HttpResponse> perform(const HttpRequest& req) {
  CURL* curl = thread_handle();
  if (!curl) return Error(req.url + ": could not create an HTTP client");
  // Clears the options of the thread's previous request, such as NOBODY after a HEAD, but keeps
  // the open connections for reuse.
  curl_easy_reset(curl);

  HttpResponse response;
  Collected collected{&response, req.max_body_bytes};
  char errbuf[CURL_ERROR_SIZE] = {0};
  HeaderList headers;

  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  if (!req.request_target.empty()) curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, req.request_target.c_str());
  // Keeps curl from using signals for its timeouts, which would not suit a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collected);
  if (req.follow_redirects) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  }
  // curl decodes the reply before on_body sees it, so the body bound counts decoded bytes.
  if (req.accept_gzip) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Refused early when the reply announces a larger length.
  if (req.max_body_bytes)
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*req.max_body_bytes));
  // Lives here and not inside the if, because refusal is read after the transfer even when no
  // check was set.
  CheckedConnection checked{&req.connection_check, std::nullopt};
  if (req.connection_check) {
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, before_request);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &checked);
  }

  if (req.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    if (req.method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else {
      // Only replaces the verb; whether a body goes out is decided by the POSTFIELDS options
      // below.
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    // A POST without a body still sets an empty one, since curl would otherwise read the data from
    // its default source, standard input.
    if (req.body || req.method == "POST") {
      // curl reads the body during perform: point at the request's own bytes.
      const char* data = req.body ? req.body->data() : "";
      const size_t size = req.body ? req.body->size() : 0;
      // With the size given, curl does not look for a terminating zero, so a body may contain zero
      // bytes.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data);
    }
  }
  if (!req.content_type.empty()) {
    headers.add("Content-Type: " + req.content_type);
  } else if (req.method != "GET" && req.method != "HEAD") {
    headers.add("Content-Type:");  // curl would otherwise claim a form body
  }
  headers.add("Expect:");  // no 100-continue round trip for larger bodies
  for (const auto& h : req.headers) headers.add(h.name + ": " + h.value);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

  CURLcode code = curl_easy_perform(curl);
  // The refusal comes before the curl code, which would only say that a callback aborted the
  // transfer.
  if (checked.refusal) return Error(req.url + ": " + *checked.refusal);
  // on_body's stop reaches us as a plain write error, hence the flag; FILESIZE_EXCEEDED is the
  // early refusal by announced length. Both need a bound to be set, so max_body_bytes holds a
  // value here.
  if (collected.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return Error(req.url + ": the reply is larger than " + std::to_string(*req.max_body_bytes) + " bytes");
  if (code != CURLE_OK) return transport_error(req.url, code, errbuf);

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  // The effective URL belongs to the handle, so it is copied before the next request can change
  // it.
  response.url = effective ? effective : req.url;
  long redirects = 0;
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
  response.redirected = redirects > 0;
  response.content_type = response.header("Content-Type");
  std::string length = response.header("Content-Length");
  if (!length.empty()) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(length.c_str(), &end, 10);
    // Stored only when the number runs to the end of the text: "12" is kept, "12x" is not. For a
    // gzip reply it can differ from body.size(), which is the decoded size.
    if (end && *end == '\0') response.content_length = n;
  }
  return response;
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    // Equal sizes are required first, so that "Content" does not match "Content-Type" and the
    // comparison stays inside both texts.
    if (h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0) return h.value;
  }
  return "";
}

Error http_status_error(const HttpResponse& response, std::string_view requested_url) {
  std::string text = response.url + ": status code " + std::to_string(response.status);
  if (response.redirected) text += " (redirected from " + std::string(requested_url) + ")";
  return Error(std::move(text));
}

Result<HttpResponse> http_exchange(const HttpRequest& request) { return perform(request); }

Result<HttpResponse> http_send(const HttpRequest& request) {
  auto response = perform(request);
  if (!response) return response;
  // A redirect that was not followed has a status below 400 and so comes back as a reply.
  if (response->status >= 400) return http_status_error(*response, request.url);
  return response;
}

Result<nlohmann::json> parse_json_reply(std::string_view body) {
  try {
    return nlohmann::json::parse(body.begin(), body.end());
  } catch (const nlohmann::json::exception& e) {
    return Error(std::string("Failed to read JSON: ") + e.what());
  }
}

HttpRequest get_request(const std::string& url, std::chrono::milliseconds timeout) {
  HttpRequest req;
  req.url = url;
  req.timeout = timeout;
  return req;
}

HttpRequest post_json_request(const std::string& url, const nlohmann::json& body, std::chrono::milliseconds timeout) {
  HttpRequest req = post_empty_request(url, timeout);
  // Compact output that leaves non-ASCII text unescaped. Bytes that are not UTF-8 are replaced by
  // U+FFFD, where the default handler would throw.
  req.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  req.content_type = "application/json";
  return req;
}

HttpRequest post_empty_request(const std::string& url, std::chrono::milliseconds timeout) {
  HttpRequest req = get_request(url, timeout);
  req.method = "POST";
  return req;
}

Result<HttpResponse> http_get(const std::string& url, std::chrono::milliseconds timeout) {
  return http_send(get_request(url, timeout));
}

Result<nlohmann::json> http_get_json(const std::string& url, std::chrono::milliseconds timeout) {
  auto response = http_get(url, timeout);
  if (!response) return std::move(response).error();
  // A parse failure carries the parser's text without the URL, unlike the transport and status
  // errors above.
  return parse_json_reply(response->body);
}

Result<HttpResponse> http_post_json(const std::string& url, const nlohmann::json& body,
                                    std::chrono::milliseconds timeout) {
  return http_send(post_json_request(url, body, timeout));
}

Result<HttpResponse> http_post_empty(const std::string& url, std::chrono::milliseconds timeout) {
  return http_send(post_empty_request(url, timeout));
}

std::string server_address(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace brixel
