/*
 * Runs HTTP transfers on one curl multi handle. Send configures an easy handle and queues it, and
 * Poll lets curl work, turns finished transfers into answers and only then completes their
 * exchanges. The exchange is shared with the caller's handle, whose cancelled flag is picked up at
 * the next Poll or WaitForActivity. A transfer that curl accepted has to leave the multi handle
 * before it is destroyed, which is why removals go through Remove or the client's destructor.
 */
#include "platform/http/CurlHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace platform::http {

namespace {

// Each client's constructor calls this, but curl's process-wide setup must run once, before other
// curl use.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Errors in turning the received bytes into a body; everything else that stops a transfer
// before an HTTP answer is complete counts as a connection error.
HttpResult ResultOf(CURLcode code) {
  // A body over the size limit lands in the write error case, because OnData refuses the bytes.
  switch (code) {
    case CURLE_OK:
      return HttpResult::Success;
    case CURLE_WRITE_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED:
      return HttpResult::DataProcessingError;
    default:
      return HttpResult::ConnectionError;
  }
}

}  // namespace

struct CurlHttpClient::Impl {
  struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::shared_ptr<HttpExchange> exchange;
    std::string received;
    size_t maxBody = 0;
    bool overflow = false;
    bool startFailed = false;  // never reached curl; reported from the next Poll
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The easy handle goes first, since curl keeps a pointer to the header list instead of copying
    // it.
    ~Transfer() {
      if (easy)
        curl_easy_cleanup(easy);
      if (headers)
        curl_slist_free_all(headers);
    }
  };

  static size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Checked before appending, so received never grows past the limit: with a limit of 100 and 80
    // bytes held, a block of 30 is refused whole. Curl hands over decoded bytes, so the limit
    // applies to the unpacked size.
    if (t->received.size() + bytes > t->maxBody) {
      t->overflow = true;
      return 0;  // makes curl stop with a write error
    }
    t->received.append(data, bytes);
    return bytes;
  }

  // Destroys the transfer, so the reference is dead afterwards. One that failed to start was never
  // added to the multi handle and is only erased.
  void Remove(Transfer& t) {
    if (!t.startFailed)
      curl_multi_remove_handle(multi, t.easy);
    std::erase_if(transfers, [&](const auto& p) { return p.get() == &t; });
  }

  void DropCancelled() {
    // Collected first, because Remove erases from the vector being walked.
    std::vector<Transfer*> cancelled;
    for (auto& t : transfers)
      if (t->exchange->cancelled)
        cancelled.push_back(t.get());
    for (auto* t : cancelled)
      Remove(*t);
  }

  CurlHttpClientOptions options;
  CURLM* multi = nullptr;
  std::vector<std::unique_ptr<Transfer>> transfers;
  uint64_t nextId = 0;
};

CurlHttpClient::CurlHttpClient(CurlHttpClientOptions options) : impl_(std::make_unique<Impl>()) {
  GlobalInit();
  impl_->options = std::move(options);
  impl_->multi = curl_multi_init();
}

CurlHttpClient::~CurlHttpClient() {
  for (auto& t : impl_->transfers) {
    if (!t->startFailed)
      curl_multi_remove_handle(impl_->multi, t->easy);
    // Callbacks are cleared so that none runs during destruction; handles that outlive the client
    // still become done, with an error.
    t->exchange->onDone = nullptr;
    t->exchange->Complete({HttpResult::ConnectionError, 0, {}, "Request aborted"});
  }
  // Frees the easy handles before the multi handle they were used with.
  impl_->transfers.clear();
  if (impl_->multi)
    curl_multi_cleanup(impl_->multi);
}

HttpRequestHandle CurlHttpClient::Send(HttpRequest request) {
  auto exchange = std::make_shared<HttpExchange>();
  exchange->id = ++impl_->nextId;
  HttpRequestHandle handle(exchange);

  auto t = std::make_unique<Impl::Transfer>();
  t->exchange = exchange;
  t->maxBody = impl_->options.maxBodyBytes;
  t->easy = curl_easy_init();
  // A transfer that cannot start is reported through Poll like any other failure, so callers
  // see one completion path.
  t->startFailed = !t->easy || !impl_->multi;
  CURL* e = t->easy;
  if (!t->startFailed) {
    // Curl wants milliseconds: 30.0 seconds becomes 30000. Negative limits become 0, which curl
    // takes as no time limit.
    const long timeoutMs = std::lround(std::max(0.0, impl_->options.totalTimeoutSeconds) * 1000.0);
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back as its own 3xx answer, which Classify reports as a protocol error.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals, which affect the whole process, for its timeouts.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!impl_->options.caFile.empty())
      curl_easy_setopt(e, CURLOPT_CAINFO, impl_->options.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "threecard/" THREECARD_VERSION);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnData);
    // This pointer stays good after the unique_ptr moves into the list, because the transfer
    // itself stays put on the heap. OnData and Poll both get back to the transfer through it.
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    if (request.method == HttpMethod::Post) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      // Curl makes its own copy, as request ends with this call. The size has to be set before
      // this option, so that curl copies that many bytes and a body with zero bytes in it is not
      // cut short.
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    } else {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    for (const auto& [name, value] : request.headers)
      t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
    // Bodies go at once; waiting for a 100-continue only adds a round trip.
    t->headers = curl_slist_append(t->headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    t->startFailed = curl_multi_add_handle(impl_->multi, e) != CURLM_OK;
  }
  // Queued even when the start failed, so that Poll finds it and reports the error.
  impl_->transfers.push_back(std::move(t));
  return handle;
}

void CurlHttpClient::Poll() {
  Impl& im = *impl_;
  im.DropCancelled();
  if (im.transfers.empty())
    return;
  int running = 0;
  curl_multi_perform(im.multi, &running);

  std::vector<std::pair<std::shared_ptr<HttpExchange>, HttpResponse>> finished;
  std::vector<Impl::Transfer*> unstarted;
  for (auto& t : im.transfers)
    if (t->startFailed)
      unstarted.push_back(t.get());
  for (auto* t : unstarted) {
    // The exchange pointer is copied out because Remove destroys the transfer that holds it.
    finished.emplace_back(
        t->exchange, HttpResponse{HttpResult::ConnectionError, 0, {}, "Cannot start the transfer"});
    im.Remove(*t);
  }

  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(im.multi, &queued)) {
    if (msg->msg != CURLMSG_DONE)
      continue;
    Impl::Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    if (!t)
      continue;
    // Copied now, since removing the easy handle below invalidates msg.
    const CURLcode code = msg->data.result;
    HttpResponse answer;
    long status = 0;
    // Stays 0 when no response status arrived.
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    answer.responseCode = status;
    answer.text = std::move(t->received);
    answer.result = ResultOf(code);
    if (code == CURLE_OK) {
      answer = Classify(std::move(answer));
    } else if (t->overflow) {
      answer.error = "Response body exceeds " + std::to_string(t->maxBody) + " bytes";
    } else {
      // The buffer holds curl's detailed message for this transfer; when it is empty, the general
      // text for the code is used.
      answer.error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(code);
    }
    finished.emplace_back(t->exchange, std::move(answer));
    im.Remove(*t);
  }
  // Delivered after curl's bookkeeping is done: a callback may send the next request.
  for (auto& [exchange, answer] : finished)
    exchange->Complete(std::move(answer));
}

size_t CurlHttpClient::Pending() const {
  // Cancelled transfers stay in the list until the next DropCancelled, so they are left out here.
  return static_cast<size_t>(std::count_if(impl_->transfers.begin(), impl_->transfers.end(),
                                           [](const auto& t) { return !t->exchange->cancelled; }));
}

void CurlHttpClient::WaitForActivity(int maxMilliseconds) {
  // Done first, so the wait is not spent on requests that were already released.
  impl_->DropCancelled();
  if (!impl_->transfers.empty() && impl_->multi)
    curl_multi_poll(impl_->multi, nullptr, 0, std::max(0, maxMilliseconds), nullptr);
}

}  // namespace platform::http
