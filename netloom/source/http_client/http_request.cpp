/*
 * Runs one HTTP request on a libcurl easy handle, from its setup to its completion callback. The
 * constructor chooses a proxy and sets the handle's options, Start enters the request in its
 * owner's list and gives the handle to the backend, and libcurl then calls the static functions to
 * move bodies, headers and progress. OnComplete takes the outcome and either retries through a
 * proxy or goes to Finish, which schedules the callback on the facade or, without one, ends the
 * request at once. ReleaseAndSignal is the common end: it drops the streams and the callback and
 * sets the event that Wait and Cancel wait for. The recursive request mutex guards the request's
 * state, the stream mutex separates libcurl's callbacks from the release of the streams, and a
 * third mutex guards the progress counters.
 */
#include "http_request.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/text_conversion.h"
#include "orx/trace_message.h"
#include "ascii_case.h"
#include "credential_ids.h"
#include "local_text.h"
#include "orx/trace_operands.h"
#include "request_identity.h"

namespace netloom {

namespace {

// The source name and one of these numbers travel with each error raised here. The numbers are
// fixed and distinct, so they tell the failing step apart and need no change when code moves.
constexpr const char* kRequestSource = "http_client/http_request";
constexpr std::int32_t kInvalidTypeLine = 142;
constexpr std::int32_t kBodySizeLine = 151;
constexpr std::int32_t kEasyInitLine = 118;
constexpr std::int32_t kTaskRefusedLine = 512;


// The request whose completion callback runs on this thread.
thread_local const HttpRequest* t_delivering = nullptr;

orx::string8_t ToUtf8(const orx::string_t& text)
{
    orx::string8_t utf8;
    orx::text::Utf16ToUtf8(text.begin(), text.end(), utf8, 0);
    return utf8;
}

// The length is tested first because the line is not null-terminated and line[name_length] must
// lie inside it. The colon makes the whole name match: "cookie" accepts "Cookie: a=1" but not
// "Cookie2: a=1".
bool NameIs(const char* line, std::size_t length, const char* name)
{
    const std::size_t name_length = std::strlen(name);
    return length > name_length && line[name_length] == ':' &&
           StartsWithAsciiIgnoringCase(line, length, name);
}

bool IsSecretHeader(const char* line, std::size_t length)
{
    for (const char* name : {"authorization", "proxy-authorization", "cookie", "set-cookie"})
        if (NameIs(line, length, name))
            return true;
    return false;
}

// The status line of a response in any HTTP version ("HTTP/1.1 302 Found", "HTTP/2 200"): its
// status code, or nullopt for any other line.
std::optional<std::uint16_t> StatusOfLine(const char* line, std::size_t length)
{
    constexpr const char kStart[] = "HTTP/";
    constexpr std::size_t kStartLength = sizeof(kStart) - 1;
    // The digit after the slash keeps an ordinary header whose text merely starts with "HTTP/"
    // from passing as a status line.
    if (length <= kStartLength || std::memcmp(line, kStart, kStartLength) != 0 ||
        !std::isdigit(static_cast<unsigned char>(line[kStartLength])))
        return std::nullopt;
    const char* end = line + length;
    const char* code = static_cast<const char*>(std::memchr(line, ' ', length));
    std::uint16_t status = 0;
    // At most three digits are read, so the value stays below 1000 and fits the type: "HTTP/1.1
    // 302 Found" gives 3, 30, 302. A status line without a code gives 0 and not nullopt, so it
    // still starts a new response in ReadHeader.
    for (const char* digit = code ? code + 1 : end;
         digit < end && digit < code + 4 && std::isdigit(static_cast<unsigned char>(*digit));
         ++digit)
        status = static_cast<std::uint16_t>(status * 10 + (*digit - '0'));
    return status;
}

bool IsEndOfHeaders(const char* line, std::size_t length)
{
    return (length == 2 && line[0] == '\r' && line[1] == '\n') || (length == 1 && line[0] == '\n');
}

// Whether the URL names the scheme "https" (in any case).
bool IsHttpsUrl(const orx::string_t& url)
{
    return StartsWithAsciiIgnoringCase(url.data(), url.size(), "https://");
}

// A response header line: the name before the first ':', the value after it and its blanks.
void AddHeaderLine(const char* line, std::size_t length, HttpResponseParams* response)
{
    const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
    // A line without a colon is not a header and is dropped.
    if (!colon)
        return;
    const char* value = colon + 1;
    const char* end = line + length;
    while (value < end && *value == ' ')
        ++value;
    // The bound on value keeps an empty value empty: "Age:\r\n" yields "Age" and "", while "Age:
    // 10\r\n" yields "Age" and "10".
    while (end > value && (end[-1] == '\r' || end[-1] == '\n'))
        --end;
    HttpHeaderItem item;
    item.Name = orx::string8_t(line, static_cast<std::uint32_t>(colon - line));
    item.Value = orx::string8_t(value, static_cast<std::uint32_t>(end - value));
    response->HeaderFields.push_back(std::move(item));
}

// curl's text, or its header lines with their secrets hidden, without one trailing line feed.
orx::string8_t CurlLineText(bool plain_text, const char* data, std::size_t size)
{
    std::string text = plain_text ? std::string(data, size) : HeadersForTrace(data, size);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return orx::string8_t(text.data(), static_cast<std::uint32_t>(text.size()));
}

// Every byte as two lowercase hexadecimal digits.
orx::string8_t HexDump(const char* data, std::size_t size)
{
    constexpr char kHexDigits[] = "0123456789abcdef";
    orx::string8_t hex;
    hex.resize(static_cast<std::uint32_t>(size * 2));
    for (std::size_t i = 0; i < size; ++i) {
        // The byte must be unsigned before it is shifted: a negative char would give a negative
        // index into the digits. The byte 0xAF becomes "af".
        const auto byte = static_cast<unsigned char>(data[i]);
        hex[static_cast<std::uint32_t>(2 * i)] = kHexDigits[byte >> 4];
        hex[static_cast<std::uint32_t>(2 * i + 1)] = kHexDigits[byte & 15];
    }
    return hex;
}

}  // namespace

orx::string8_t RequestUrlForTrace(const orx::string_t& url)
{
    orx::string8_t text = ToUtf8(url);
    const std::string_view view(text.c_str(), text.size());
    const std::size_t scheme_end = view.find("://");
    const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    // The authority ends at the first '/', '?' or '#', so an '@' or ':' in the path or the query
    // is not taken for user information.
    const std::size_t authority_end = view.find_first_of("/?#", authority);
    const std::string_view part =
        view.substr(authority, authority_end == std::string_view::npos
                                   ? std::string_view::npos
                                   : authority_end - authority);
    // The last '@' ends the user information, so a password that itself contains an '@' is hidden
    // whole.
    const std::size_t at = part.rfind('@');
    if (at == std::string_view::npos)
        return text;
    const std::size_t colon = part.substr(0, at).find(':');
    if (colon == std::string_view::npos)
        return text;
    orx::string8_t shown(text.c_str(), static_cast<std::uint32_t>(authority + colon + 1));
    shown.append("***", 3);
    const std::size_t rest = authority + at;
    shown.append(text.c_str() + rest, static_cast<std::uint32_t>(text.size() - rest));
    return shown;
}

// Works line by line because libcurl may pass a whole block of request headers in one call. The
// name of a secret header and its line end are kept: "Cookie: a=1\r\n" becomes "Cookie: ***\r\n".
std::string HeadersForTrace(const char* data, std::size_t size)
{
    std::string shown;
    shown.reserve(size);
    std::size_t start = 0;
    while (start < size) {
        const char* line = data + start;
        const char* newline = static_cast<const char*>(std::memchr(line, '\n', size - start));
        // The length includes the line feed; a last line without one takes the rest of the data,
        // so the loop always moves forward and ends at size.
        const std::size_t length = newline ? static_cast<std::size_t>(newline - line) + 1
                                           : size - start;
        if (IsSecretHeader(line, length)) {
            const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
            shown.append(line, static_cast<std::size_t>(colon - line) + 1);
            shown.append(" ***");
            std::size_t tail = length;
            while (tail > 0 && (line[tail - 1] == '\r' || line[tail - 1] == '\n'))
                --tail;
            shown.append(line + tail, length - tail);
        } else {
            shown.append(line, length);
        }
        start += length;
    }
    return shown;
}

// One operation of a request, run on the processor facade's pool.
class HttpRequest::Task : public orx::IRunnable {
public:
    using Interfaces = orx::InterfaceList<orx::IRunnable>;
    using CreationPolicy = orx::SimpleObjectFactory;

    orx::result_t Run(std::int32_t) override
    {
        (request_.get()->*operation_)();
        return orx::sOk;
    }

protected:
    // The cast down to Made holds only because requests are created through Create, whose factory
    // makes that type.
    Task(HttpRequest* request, Operation operation)
        : request_(static_cast<Made*>(request)), operation_(operation)
    {
    }
    ~Task() = default;

private:
    // The counted reference keeps the request alive while the task waits in the pool or runs, even
    // if the caller has let go of it.
    const orx::objptr_t<Made> request_;
    const Operation operation_;
};

// Marks the thread while the request's completion callback runs on it.
class HttpRequest::DeliveryMark {
public:
    // The previous mark is saved and put back, so a delivery nested inside another request's
    // callback leaves the outer mark right when it ends.
    explicit DeliveryMark(const HttpRequest* request)
        : outer_(std::exchange(t_delivering, request))
    {
    }
    DeliveryMark(const DeliveryMark&) = delete;
    DeliveryMark& operator=(const DeliveryMark&) = delete;
    ~DeliveryMark() { t_delivering = outer_; }

private:
    const HttpRequest* const outer_;
};

orx::objptr_t<HttpRequest::Made> HttpRequest::Create(orx::IServiceLocator* locator,
                                                     const HttpRequestSetup& setup)
{
    orx::objptr_t<Made> request;
    *request.Ref() = orx::SimpleObjectFactory::New<HttpRequest>(locator, setup);
    return request;
}

HttpRequest::HttpRequest(orx::IServiceLocator* locator, const HttpRequestSetup& setup)
    : ObjectRootEx(locator),
      owner_(setup.owner),
      client_(setup.owner ? setup.owner->Client() : nullptr),
      type_(setup.requestType),
      url_(setup.url),
      params_(setup.params),
      request_body_(setup.requestBody),
      response_body_(setup.responseBody),
      callback_(setup.callback),
      backend_(setup.backend),
      facade_(setup.facade),
      cipher_list_(setup.cipherList),
      ca_blobs_(setup.caBlobs),
      connection_reuse_(setup.connectionReuse),
      certificate_handler_(setup.certificateHandler),
      provider_(setup.proxyProvider),
      prompt_(setup.proxyPrompt),
      async_prompt_(setup.asyncProxyPrompt),
      client_tag_(setup.clientTag),
      proxies_(GetAllocator()),
      fixed_proxy_(GetAllocator())
{
    // Traced before Setup can throw, so a request that fails to build still leaves its description
    // in the trace.
    TraceCreation();
    const CurlProxySettings proxy = ChooseFirstProxy();
    ORX_TRACE(GetTracer(), orx::kTraceInfo)
        << kHttpTraceTag << "Req " << Id() << ": using proxy: " << CurlProxyText(proxy);
    // The destructor does not run for an object whose constructor throws, so the list and the
    // handle are freed here. libcurl accepts null for both.
    try {
        Setup(proxy);
    } catch (...) {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(easy_);
        throw;
    }
    // Comes after Setup, so a request that cannot be built leaves the caller's response stream
    // untouched.
    RewindStreams();
}

HttpRequest::~HttpRequest()
{
    // The holder of an open prompt may outlive the request, so it is detached before the members
    // go.
    if (pending_holder_)
        pending_holder_->Detach();
    for (ProxyServerEntry& entry : proxies_)
        orx::WipeWithZ(entry.password);
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
}

orx::AddressText HttpRequest::Id() const
{
    return RequestId(this);
}

// The record refers to the request's own params_ and not to a copy, so it may be used only while
// the request lives.
HttpRequestInfo HttpRequest::Info() const
{
    HttpRequestInfo info;
    info.Url = url_;
    info.RequestType = type_;
    // The callbacks read the parameters; nothing writes through this reference.
    info.RequestParams = SerObjectRef<HttpRequestParams>(
        const_cast<HttpRequestParams*>(&params_), orx::DescriptorOf<HttpRequestParams>(), nullptr);
    return info;
}

void HttpRequest::TraceCreation()
{
    // The type is checked only later, in Setup, so an unknown value must be printable here.
    const char* type_name = HttpRequestTypeText(type_);
    ORX_TRACE(GetTracer(), orx::kTraceImportant)
        << kHttpTraceTag << "New request (Req " << Id() << "): "
        << (type_name ? type_name : "UNKNOWN") << " \"" << RequestUrlForTrace(url_) << "\" [hdrs: "
        << params_.HeaderFields.size() << ", timeouts: " << params_.ConnectionTimeOut << "/"
        << params_.RequestTimeOut << ", redirs: "
        << static_cast<std::uint32_t>(params_.MaximumRedirectsCount)
        << ", auth: " << (params_.AuthorizationSettings.empty() ? "no" : "yes")
        << ", certpath: \"" << ToUtf8(params_.SslCerificatesFile) << "\"], IOs: "
        << orx::AddressText(request_body_.get()) << "/" << orx::AddressText(response_body_.get())
        << ", ciphers: " << cipher_list_ << ", cert-hndl "
        << (certificate_handler_ ? "" : "not ") << "set"
        << ", ca blobs: " << static_cast<std::uint32_t>(ca_blobs_.size());
}

void HttpRequest::Setup(const CurlProxySettings& proxy)
{
    easy_ = curl_easy_init();
    orx::Check(easy_ != nullptr, kRequestSource, kEasyInitLine);
    // libcurl copies string options, so the temporary local text may go at the end of the
    // statement.
    curl_easy_setopt(easy_, CURLOPT_URL, ToLocalText(url_).c_str());

    switch (type_) {
    case kHttpGet:
        break;
    case kHttpPost:
    case kHttpPut: {
        std::uint64_t size = 0;
        // A POST or PUT without a body stream sends an empty body.
        if (request_body_)
            orx::ThrowIfFailed(request_body_->GetSize(&size), kRequestSource, kBodySizeLine);
        if (type_ == kHttpPost) {
            // POST with null POSTFIELDS makes libcurl fetch the body through ReadBody, and the
            // explicit size gives it the content length. POSTREDIR keeps the method on 301 and
            // 302, where libcurl would otherwise switch to GET.
            curl_easy_setopt(easy_, CURLOPT_POST, 1L);
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
            curl_easy_setopt(easy_, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_301 |
                                                                         CURL_REDIR_POST_302));
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        } else {
            // UPLOAD turns the request into a PUT whose body also comes from ReadBody; the size, 0
            // without a stream, is announced in advance.
            curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        }
        break;
    }
    case kHttpDelete:
        // Only the method word changes; the rest of the transfer is handled as for a GET.
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    case kHttpHead:
        // NOBODY makes libcurl send HEAD and expect no body, whatever length the headers announce.
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
        break;
    default:
        throw orx::InvalidArgumentException(kRequestSource, kInvalidTypeLine, orx::eInvalidArg)
            << "Invalid request type";
    }

    for (const HttpHeaderItem& item : params_.HeaderFields) {
        // curl drops a line with nothing after the colon; "Name;" is its form for a header
        // sent with an empty value.
        orx::string8_t line = item.Name;
        if (item.Value.empty()) {
            line.push_back(';');
        } else {
            line.append(": ", 2);
            line.append(item.Value);
        }
        // On failure the old list is still intact, so headers_ changes only after a successful
        // append and the constructor's handler can free what was built.
        curl_slist* grown = curl_slist_append(headers_, line.c_str());
        if (!grown)
            throw std::bad_alloc();
        headers_ = grown;
    }
    // libcurl keeps the pointer and does not copy the list, so headers_ must live as long as the
    // handle may use it; the destructor cleans up the handle first.
    if (headers_)
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);

    if (params_.MaximumRedirectsCount == 0) {
        // With redirects off, a 3xx answer is itself the final response.
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    } else {
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        // No limit still means a bounded chain: a redirect loop must end.
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS,
                         params_.MaximumRedirectsCount == HttpRequestParams::kUnlimitedRedirects
                             ? kRedirectCap
                             : static_cast<long>(params_.MaximumRedirectsCount));
        // A request made over TLS stays on TLS: it follows no redirect to plain HTTP.
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR,
                         IsHttpsUrl(url_) ? "https" : "http,https");
    }

    SetAuthorization();

    ApplyProxyOptions(easy_, proxy);

    // Sets the lowest version allowed; newer TLS versions remain possible.
    curl_easy_setopt(easy_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    SetCertificateOptions();
    if (!cipher_list_.empty())
        curl_easy_setopt(easy_, CURLOPT_SSL_CIPHER_LIST, cipher_list_.c_str());

    // The streams are reached through the request, which lets them go when it ends.
    curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &HttpRequest::ReadBody);
    // libcurl holds plain pointers to the request and takes no reference, so no transfer may run
    // once the request is destroyed.
    curl_easy_setopt(easy_, CURLOPT_READDATA, static_cast<void*>(this));
    if (request_body_) {
        // libcurl rewinds the body through this function when it has to send it again, for example
        // after a redirect or an authentication refusal.
        curl_easy_setopt(easy_, CURLOPT_SEEKFUNCTION, &HttpRequest::SeekBody);
        curl_easy_setopt(easy_, CURLOPT_SEEKDATA, static_cast<void*>(this));
    }
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpRequest::ReadHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, static_cast<void*>(this));
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpRequest::WriteBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, static_cast<void*>(this));
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &HttpRequest::StoreProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, static_cast<void*>(this));
    // libcurl calls the progress function only when this option is 0, and that function is also a
    // way to stop a transfer that has been given up.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    if (!connection_reuse_)
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    // The debug function is called only in verbose mode. Its data is the tracer and not the
    // request, so TraceCurl derives the request's id from the handle.
    curl_easy_setopt(easy_, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &HttpRequest::TraceCurl);
    curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, static_cast<void*>(GetTracer()));
    // A transfer that stays below the byte rate for this many seconds is ended by libcurl with a
    // time-out error.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
}

// The descriptor's id alone decides which record the pointer is cast to, so the two must belong
// together. Without settings or a descriptor, or with an unknown id, the request goes out without
// credentials.
void HttpRequest::SetAuthorization()
{
    HttpAuthorizationSettings* settings = params_.AuthorizationSettings.get();
    const orx::MetaInfo* descriptor = params_.AuthorizationSettings.descriptor();
    if (!settings || !descriptor)
        return;
    switch (descriptor->serialization_id) {
    case kBasicAuthorizationId: {
        const auto& basic = *static_cast<const HttpProxyBasicAuthorization*>(settings);
        curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        if (!basic.UserName.empty()) {
            curl_easy_setopt(easy_, CURLOPT_USERNAME, basic.UserName.c_str());
            curl_easy_setopt(easy_, CURLOPT_PASSWORD, basic.Password.c_str());
        }
        return;
    }
    case kNtlmAuthorizationId:
    case kNegotiateAuthorizationId: {
        // The Negotiate record is laid out as the NTLM one.
        const auto& ntlm = *static_cast<const HttpProxyNtlmAuthorization*>(settings);
        if (descriptor->serialization_id == kNtlmAuthorizationId) {
            curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NTLM));
        } else {
            const CURLcode accepted =
                curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NEGOTIATE));
            // A libcurl built without Negotiate rejects the option. The request then goes on
            // without credentials, and the server's refusal becomes its outcome.
            if (accepted != CURLE_OK) {
                ORX_TRACE(GetTracer(), orx::kTraceError)
                    << kHttpTraceTag << "Req " << Id()
                    << ": Negotiate auth is unsupported by CURL, error code:"
                    << static_cast<int>(accepted);
                return;
            }
        }
        const orx::string8_t local_user = ToLocalText(NtlmUserText(ntlm));
        // Unlike in the Basic case, an empty name is set too: libcurl starts Negotiate only when
        // some user name is set, and an empty one stands for the login of the current user.
        curl_easy_setopt(easy_, CURLOPT_USERNAME, local_user.c_str());
        if (!local_user.empty()) {
            const LocalSecret password(ToLocalText(ntlm.Password));
            curl_easy_setopt(easy_, CURLOPT_PASSWORD, password.c_str());
        }
        return;
    }
    default:
        return;
    }
}

// Prepares the streams for an attempt: the request body is read from its start, and the response
// stream is emptied so that nothing of an earlier, longer answer remains. Failures are not
// reported, so a stream that cannot seek does not stop the request.
void HttpRequest::RewindStreams()
{
    std::int64_t position = 0;
    if (request_body_)
        request_body_->Seek(orx::kSeekFromStart, 0, &position);
    if (response_body_) {
        response_body_->SetSize(0);
        response_body_->Seek(orx::kSeekFromStart, 0, &position);
    }
}

// Needs an owner and a backend. The lock is held until the backend has the handle, so an
// OnComplete on another thread waits until the start is done.
void HttpRequest::Start()
{
    std::lock_guard<std::recursive_mutex> lock(request_mutex_);
    owner_->AddLiveRequest(this);
    try {
        attempts_ = 1;
        // The flags must be reset before the backend gets the handle: with transfer_over_ still
        // set, the first callback would end the transfer.
        BeginTransfer();
        backend_->AddRequest(easy_, this);
    } catch (...) {
        // Ended before it began: leaves the owner's list, and a later Cancel or Wait returns.
        ReleaseAndSignal();
        throw;
    }
}

// For an owner that goes away first: afterwards the request no longer calls it, GetProgress
// answers 0, and ReleaseAndSignal skips the removal from its list.
void HttpRequest::DetachClient()
{
    std::lock_guard<std::recursive_mutex> lock(request_mutex_);
    owner_ = nullptr;
    client_.store(nullptr);
}

orx::result_t HttpRequest::result() const
{
    std::lock_guard<std::recursive_mutex> lock(request_mutex_);
    return result_;
}

HttpResponseParams HttpRequest::response() const
{
    std::lock_guard<std::recursive_mutex> lock(request_mutex_);
    return response_;
}

// Answers 1 while the request still has its owner, so 0 after its end or after DetachClient. A
// null pointer asks for that answer alone.
std::uint8_t HttpRequest::GetProgress(HttpProgressInfo* progress)
{
    std::lock_guard<std::recursive_mutex> lock(request_mutex_);
    if (progress)
        *progress = Progress();
    return owner_ ? 1 : 0;
}

orx::result_t HttpRequest::OnComplete(orx::result_t result, HttpResponseParams* response)
{
    // A cancelled transfer may still be inside one of libcurl's callbacks: from here on they
    // end it without touching the request's streams and response, and one that is past its
    // check has let go of them when the lock is taken.
    {
        std::lock_guard<std::mutex> lock(stream_mutex_);
        transfer_over_.store(true);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(request_mutex_);
        try {
            // Ended before libcurl answered a refusal once more than the bound allows: the
            // refusal is the outcome.
            if (result != orx::eOperationCancelled && rounds_used_up_) {
                ORX_TRACE(GetTracer(), orx::kTraceWarning)
                    << kHttpTraceTag << "Req " << Id()
                    << ": no more authentication rounds after " << attempts_;
                // Ending the transfer from ReadHeader makes libcurl report an error; the caller is
                // given the 401 or 407 as an ordinary response. A cancellation is excluded above,
                // so it stays one.
                result = orx::sOk;
                if (response)
                    response->StatusCode = refusal_status_;
            }
            result_ = result;
            if (orx::Succeeded(result) && response) {
                // The header fields are not copied, because ReadHeader has already collected them
                // in response_.
                response_.DataContentType = response->DataContentType;
                response_.StatusCode = response->StatusCode;
                // Through a proxy the address is the proxy's, not the server's.
                const bool direct = proxies_.empty() && fixed_proxy_.get().Host.empty();
                response_.ServerAddress = direct ? response->ServerAddress : orx::string8_t();
            }
            // Cancel takes backend_ away, so a cancelled request is not retried. After a
            // successful retry the request is still under way and must not reach Finish.
            if (backend_ && RetryThroughProxy())
                return orx::sOk;
        } catch (...) {
            // An error in the steps above is traced and the request still finishes with the stored
            // result; otherwise its waiters would never return.
            orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
        }
    }
    Finish();
    return orx::sOk;
}

void HttpRequest::Finish()
{
    std::lock_guard<std::recursive_mutex> lock(request_mutex_);
    orx::ITracer* tracer = GetTracer();
    const HttpProgressInfo progress = Progress();
    if (orx::Failed(result_)) {
        ORX_TRACE(tracer, orx::kTraceImportant)
            << kHttpTraceTag << "Req " << Id() << " failed: "
            << orx::PaddedHexId{static_cast<std::uint32_t>(result_)};
    } else {
        ORX_TRACE(tracer, orx::kTraceImportant)
            << kHttpTraceTag << "Req " << Id()
            << " succeeded: " << static_cast<std::uint32_t>(response_.StatusCode)
            << ", content-type: " << response_.DataContentType
            << ", hdrs: " << response_.HeaderFields.size() << ", bytes "
            << "(cur/tot): " << orx::Decimal64(progress.UploadProcessedSize) << "/"
            << orx::Decimal64(progress.UploadFullSize) << " sent, "
            << orx::Decimal64(progress.DownloadCurrentSize) << "/"
            << orx::Decimal64(progress.DownloadFullSize) << " rcvd";
    }
    if (!callback_) {
        // Nobody is to be called, so the request ends on this thread and no task is scheduled.
        ReleaseAndSignal();
        return;
    }
    try {
        ScheduleTask(&HttpRequest::DeliverCompletion);
    } catch (...) {
        // If the pool refuses the task, the callback is never called, but the request still ends
        // and Wait returns.
        orx::TraceCurrentException(tracer, orx::kTraceError, kHttpTraceTag);
        ReleaseAndSignal();
    }
}

// The request mutex is held during the callback. It is recursive, so the callback may ask this
// request for its result or progress, while other threads that ask must wait until it returns.
void HttpRequest::DeliverCompletion()
{
    std::lock_guard<std::recursive_mutex> lock(request_mutex_);
    if (callback_) {
        const HttpRequestInfo info = Info();
        const DeliveryMark mark(this);
        // The callback's own failures are its business.
        if (orx::Failed(result_))
            callback_->OnFailed(&info, result_);
        else
            callback_->OnSucceeded(&info, &response_, response_body_.get());
    }
    ReleaseAndSignal();
}

// Called with the request mutex held. The event is set last, so whoever is woken finds the
// streams, the callback and the owner already let go. A second call finds them empty and does no
// harm.
void HttpRequest::ReleaseAndSignal()
{
    orx::objptr_t<orx::IIO> request_body;
    orx::objptr_t<orx::IIO> response_body;
    {
        // The pointers are moved out under the lock, but the references are dropped after it, so a
        // stream's own clean-up does not run with the mutex held. The lock order is request mutex,
        // then stream mutex; the reverse could deadlock.
        std::lock_guard<std::mutex> lock(stream_mutex_);
        request_body = std::move(request_body_);
        response_body = std::move(response_body_);
    }
    request_body = nullptr;
    response_body = nullptr;
    callback_ = nullptr;
    client_.store(nullptr);
    if (IHttpRequestOwner* owner = std::exchange(owner_, nullptr))
        owner->RemoveLiveRequest(this);
    done_.Set();
}

// Finish calls this under the request mutex. DeliverCompletion takes the same mutex first, so it
// cannot run on another thread before pending_task_ is stored.
void HttpRequest::ScheduleTask(Operation operation)
{
    orx::objptr_t<orx::IRunnable> task;
    *task.Ref() = orx::SimpleObjectFactory::New<Task>(this, operation);
    orx::objptr_t<orx::IAsyncOperation> handle;
    orx::ThrowIfFailed(facade_->AddTask(task.get(), handle.Ref()), kRequestSource,
                       kTaskRefusedLine);
    pending_task_ = std::move(handle);
}

bool HttpRequest::DeliveringOnThisThread() const { return t_delivering == this; }

// Uses a mutex of its own, so libcurl's frequent progress calls do not wait for a callback that
// holds the request mutex.
HttpProgressInfo HttpRequest::Progress() const
{
    std::lock_guard<std::mutex> lock(progress_mutex_);
    return progress_;
}

orx::result_t HttpRequest::Wait()
{
    // Inside its own completion the request is ending already; waiting would never end.
    if (DeliveringOnThisThread())
        return orx::sOk;
    // The event is set from inside the delivery task, so the task itself may still be running; the
    // second wait lasts until it has returned.
    done_.Wait();
    return WaitForPendingTask([](orx::IAsyncOperation* task) { return task->Wait(); });
}

// The limit applies to each of the two waits on its own, so a call with 500 may last longer than
// 500 milliseconds.
orx::result_t HttpRequest::WaitFor(std::uint32_t milliseconds)
{
    if (DeliveringOnThisThread())
        return orx::sOk;
    if (!done_.WaitFor(milliseconds))
        return orx::eOperationTimeout;
    return WaitForPendingTask(
        [milliseconds](orx::IAsyncOperation* task) { return task->WaitFor(milliseconds); });
}

template <class WaitOnTask>
orx::result_t HttpRequest::WaitForPendingTask(WaitOnTask wait)
{
    orx::objptr_t<orx::IAsyncOperation> task;
    {
        // Only the handle is copied under the mutex. Waiting with it held would deadlock, since
        // the task needs the same mutex to deliver.
        std::lock_guard<std::recursive_mutex> lock(request_mutex_);
        task = pending_task_;
    }
    // There is no task if the request had no callback, if the pool refused it, or if Cancel has
    // already taken the handle.
    if (!task)
        return orx::sOk;
    std::lock_guard<std::recursive_mutex> lock(task_wait_mutex_);
    const orx::result_t waited = wait(task.get());
    return orx::Failed(waited) ? waited : orx::sOk;
}

// Taking backend_ and the holder out of the members makes the work happen once: a second call
// finds both empty and only waits. RemoveRequest runs outside the mutex because a completion on
// another thread needs that mutex to finish.
orx::result_t HttpRequest::Cancel()
{
    orx::objptr_t<IHttpProcessingBackend> backend;
    orx::objptr_t<ProxyAuthPromptHolder::Made> holder;
    {
        std::lock_guard<std::recursive_mutex> lock(request_mutex_);
        backend = std::move(backend_);
        holder = std::move(pending_holder_);
    }
    // Answers this request (through OnPromptFailed), outside the request mutex.
    if (holder)
        holder->CancelPrompt();
    holder = nullptr;
    if (backend) {
        ORX_TRACE(GetTracer(), orx::kTraceImportant)
            << kHttpTraceTag << "Req " << Id() << ": cancel";
        backend->RemoveRequest(easy_);
        backend = nullptr;
    }
    Wait();
    orx::objptr_t<orx::IAsyncOperation> task;
    orx::objptr_t<IHttpTaskRunner> facade;
    {
        std::lock_guard<std::recursive_mutex> lock(request_mutex_);
        // Taken only after Wait, which reads pending_task_ to wait for a running delivery.
        task = std::move(pending_task_);
        facade = std::move(facade_);
    }
    // Both go here, outside the request mutex: the facade's last release may wait for its pool.
    return orx::sOk;
}

std::size_t HttpRequest::ReadBody(char* buffer, std::size_t size, std::size_t count,
                                  void* request)
{
    auto* self = static_cast<HttpRequest*>(request);
    // An empty optional means the transfer was given up, and a null pointer inside it means there
    // is no body. The local reference keeps the stream alive during Read, even if the request lets
    // go of it meanwhile.
    const std::optional<orx::objptr_t<orx::IIO>> body = self->StreamInTransfer(self->request_body_);
    if (!body)
        return CURL_READFUNC_ABORT;
    if (!*body)
        return 0;
    const std::size_t wanted = size * count;
    std::size_t done = 0;
    // Short reads are joined until libcurl's buffer is full or the stream ends, because returning
    // 0 tells libcurl that the body is complete.
    while (done < wanted) {
        std::uint32_t read = 0;
        if (orx::Failed((*body)->Read(buffer + done, static_cast<std::uint32_t>(wanted - done),
                                      &read)))
            return CURL_READFUNC_ABORT;
        if (read == 0)
            break;
        done += read;
    }
    return done;
}

int HttpRequest::SeekBody(void* request, curl_off_t offset, int origin)
{
    auto* self = static_cast<HttpRequest*>(request);
    const std::optional<orx::objptr_t<orx::IIO>> body = self->StreamInTransfer(self->request_body_);
    if (!body)
        return CURL_SEEKFUNC_FAIL;
    // CANTSEEK lets libcurl try another way to go on, whereas FAIL ends the transfer with an
    // error.
    if (!*body)
        return CURL_SEEKFUNC_CANTSEEK;
    const std::uint32_t from = origin == SEEK_CUR   ? orx::kSeekFromCurrent
                               : origin == SEEK_END ? orx::kSeekFromEnd
                                                    : orx::kSeekFromStart;
    std::int64_t position = 0;
    return orx::Succeeded((*body)->Seek(from, offset, &position)) ? CURL_SEEKFUNC_OK
                                                                   : CURL_SEEKFUNC_FAIL;
}

std::size_t HttpRequest::WriteBody(char* data, std::size_t size, std::size_t count,
                                   void* request)
{
    auto* self = static_cast<HttpRequest*>(request);
    const std::optional<orx::objptr_t<orx::IIO>> body =
        self->StreamInTransfer(self->response_body_);
    if (!body)
        return 0;
    const std::size_t total = size * count;
    // Without a response stream the data is accepted and dropped, since a smaller count would end
    // the transfer.
    if (!*body)
        return total;
    std::size_t done = 0;
    while (done < total) {
        std::uint32_t written = 0;
        // A write that succeeds with 0 bytes also stops the loop, which would otherwise never end.
        // The short count makes libcurl report a write error.
        if (orx::Failed((*body)->Write(data + done, static_cast<std::uint32_t>(total - done),
                                       &written)) ||
            written == 0)
            break;
        done += written;
    }
    return done;
}

std::size_t HttpRequest::ReadHeader(char* line, std::size_t size, std::size_t count,
                                    void* request)
{
    auto* self = static_cast<HttpRequest*>(request);
    const std::size_t length = size * count;
    // Nothing here calls out of the request.
    std::lock_guard<std::mutex> lock(self->stream_mutex_);
    // Checked under the same mutex that OnComplete holds to set the flag, so no header is added
    // once OnComplete has gone past that point.
    if (self->transfer_over_.load())
        return 0;
    try {
        if (const std::optional<std::uint16_t> status = StatusOfLine(line, length)) {
            self->CountAuthenticationRound(*status);
            // Only the headers of the last response stay (after redirects, interim responses
            // or a proxy's answer to a tunnel).
            self->response_.HeaderFields.clear();
        } else if (IsEndOfHeaders(line, length)) {
            // A shorter count ends the transfer before libcurl answers the refusal again.
            if (!self->MayAnswerRefusal())
                return 0;
        } else {
            AddHeaderLine(line, length, &self->response_);
        }
    } catch (...) {
        // Out of memory: a shorter count ends the transfer with an error.
        return 0;
    }
    return length;
}

// Run before each transfer. attempts_ is not reset here, because its bound covers the whole
// request and not a single transfer.
void HttpRequest::BeginTransfer()
{
    refused_in_transfer_ = false;
    rounds_used_up_ = false;
    transfer_over_.store(false);
}

// The parameter is a reference so that the member is read only under the lock; the caller gets a
// counted copy and uses it after the lock is gone.
std::optional<orx::objptr_t<orx::IIO>> HttpRequest::StreamInTransfer(
    const orx::objptr_t<orx::IIO>& stream)
{
    std::lock_guard<std::mutex> lock(stream_mutex_);
    if (transfer_over_.load())
        return std::nullopt;
    return stream;
}

// With attempts_ at 1, the answers 407, 407 and 200 in one transfer leave it at 1, 2 and 3: the
// first refusal only sets the flag, and each response that follows a refusal counts.
void HttpRequest::CountAuthenticationRound(std::uint16_t status)
{
    // Another response after a refusal in the same transfer: libcurl answered it on its own.
    if (refused_in_transfer_)
        ++attempts_;
    refused_in_transfer_ = status == kServerAuthRequired || status == kProxyAuthRequired;
    if (refused_in_transfer_)
        refusal_status_ = status;
}

// Asked at the end of each header block. A refusal that arrives with the bound reached sets
// rounds_used_up_, which ends the transfer before its body is read and tells OnComplete to report
// refusal_status_.
bool HttpRequest::MayAnswerRefusal()
{
    if (refused_in_transfer_ && attempts_ >= kMaxProxyAttempts)
        rounds_used_up_ = true;
    return !rounds_used_up_;
}

int HttpRequest::StoreProgress(void* request, curl_off_t download_total, curl_off_t downloaded,
                               curl_off_t upload_total, curl_off_t uploaded)
{
    auto* self = static_cast<HttpRequest*>(request);
    // A nonzero answer ends a transfer that its request has given up.
    if (self->transfer_over_.load())
        return 1;
    std::lock_guard<std::mutex> lock(self->progress_mutex_);
    // libcurl gives 0 for a total it does not know yet, so a full size may be smaller than the
    // amount already processed.
    self->progress_.UploadFullSize = static_cast<std::uint64_t>(upload_total);
    self->progress_.UploadProcessedSize = static_cast<std::uint64_t>(uploaded);
    self->progress_.DownloadFullSize = static_cast<std::uint64_t>(download_total);
    self->progress_.DownloadCurrentSize = static_cast<std::uint64_t>(downloaded);
    return 0;
}

int HttpRequest::TraceCurl(CURL* easy, curl_infotype kind, char* data, std::size_t size,
                           void* tracer_data)
{
    auto* tracer = static_cast<orx::ITracer*>(tracer_data);
    if (!tracer)
        return 0;
    // libcurl is C code, so no exception may pass through it; a failed trace must not disturb the
    // transfer either.
    try {
        switch (kind) {
        case CURLINFO_TEXT:
        case CURLINFO_HEADER_IN:
        case CURLINFO_HEADER_OUT:
            ORX_TRACE(tracer, orx::kTraceDebug)
                << kHttpTraceTag << "Req " << RequestIdOf(easy) << " CURL: "
                << CurlLineText(kind == CURLINFO_TEXT, data, size);
            break;
        case CURLINFO_DATA_IN:
        case CURLINFO_DATA_OUT:
            // Bodies may be binary, so they are written as hexadecimal digits, at a trace level of
            // their own.
            ORX_TRACE(tracer, orx::kTracePrint)
                << kHttpTraceTag << "Req " << RequestIdOf(easy) << " CURL: "
                << HexDump(data, size);
            break;
        default:
            // TLS records are never written out.
            break;
        }
    } catch (...) {
        // A trace line that cannot be built is dropped.
    }
    return 0;
}

}  // namespace netloom
