// The server certificate checks of HTTPS requests: the certificate options of the easy handle,
// the CA blobs imported into the SSL context, and the caller's handler asked for its verdict
// from OpenSSL's verify callback. OpenSSL is reached through the module's binding.
#include "libssl_api.h"

#include "http_request.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <typeinfo>

#include "orx/exception_mapping.h"
#include "orx/spin_lock.h"
#include "orx/text_conversion.h"
#include "orx/trace_message.h"
#include "request_identity.h"

namespace netloom {

namespace {

orx::SpinLock g_index_lock;
std::atomic<int> g_ex_data_index{-1};

std::mutex g_default_store_mutex;
std::optional<CaStoreLocation> g_default_store;

bool SameBytes(const orx::vector_t<std::uint8_t>& bytes, const std::vector<unsigned char>& der)
{
    return bytes.size() == der.size() && std::equal(der.begin(), der.end(), bytes.begin());
}

}  // namespace

CertificateErrorKind CertificateErrorKindOf(int error) noexcept
{
    // X509_V_ERR codes; 9 (not yet valid) is not among the validity errors.
    switch (error) {
    case 10:  // certificate has expired
    case 13:  // bad notBefore field
    case 14:  // bad notAfter field
        return kCertificateErrorValidity;
    case 4:  // issuer's signature cannot be decrypted
    case 6:  // issuer's public key cannot be decoded
    case 7:  // signature failure
        return kCertificateErrorSignature;
    case 18:  // self-signed certificate
    case 19:  // self-signed certificate in the chain
    case 24:  // invalid CA certificate
    case 27:  // certificate not trusted
        return kCertificateErrorTrust;
    default:
        return kCertificateErrorOther;
    }
}

int RequestSslExDataIndex()
{
    const int index = g_ex_data_index.load();
    if (index >= 0)
        return index;
    orx::SpinLockGuard guard(g_index_lock);
    if (g_ex_data_index.load() < 0) {
        static char description[] = "QD HttpClient Handle";
        g_ex_data_index.store(
            SSL_CTX_get_ex_new_index(0, description, nullptr, nullptr, nullptr));
    }
    return g_ex_data_index.load();
}

void HttpRequest::CertificateRelease::operator()(x509_st* certificate) const noexcept
{
    X509_free(certificate);
}

std::optional<CaStoreLocation> ConfiguredDefaultCaStore()
{
    std::lock_guard<std::mutex> lock(g_default_store_mutex);
    return g_default_store;
}

void ConfigureDefaultCaStore(std::optional<CaStoreLocation> location)
{
    std::lock_guard<std::mutex> lock(g_default_store_mutex);
    g_default_store = std::move(location);
}

void HttpRequest::SetCertificateOptions()
{
    const bool has_file = !params_.SslCerificatesFile.empty();
    if (has_file &&
        orx::Failed(orx::text::Utf16ToLocal(params_.SslCerificatesFile.begin(),
                                            params_.SslCerificatesFile.end(), ca_file_, 0)))
        throw std::bad_cast();
    const long verify = certificate_handler_ ? 0 : 1;
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, verify);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, verify * 2);
    // The CA blobs are the request's store when it has no CA file.
    const bool blobs_are_store = !ca_blobs_.empty() && !has_file;
    if (blobs_are_store)
        DecodeCaBlobs();

    // A request trusts its own CA material alone; the default store only when it has none.
    const std::optional<CaStoreLocation> default_store = ConfiguredDefaultCaStore();
    const auto path_or_none = [](const std::string& path) {
        return path.empty() ? static_cast<const char*>(nullptr) : path.c_str();
    };
    if (has_file) {
        curl_easy_setopt(easy_, CURLOPT_CAINFO, ca_file_.c_str());
        curl_easy_setopt(easy_, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    } else if (blobs_are_store) {
        curl_easy_setopt(easy_, CURLOPT_CAINFO, static_cast<char*>(nullptr));
        curl_easy_setopt(easy_, CURLOPT_CAPATH, static_cast<char*>(nullptr));
        // In libcurl's own options its rules for reusing connections and TLS sessions tell
        // one request's authorities from another's. A handler judges with them from the
        // context's store instead (ImportCaCertificates).
        const std::string pem = certificate_handler_ ? std::string() : CaBlobsAsPem();
        if (!pem.empty()) {
            curl_blob blob = {const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
            curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
        }
    } else if (default_store) {
        curl_easy_setopt(easy_, CURLOPT_CAINFO, path_or_none(default_store->file));
        curl_easy_setopt(easy_, CURLOPT_CAPATH, path_or_none(default_store->folder));
    }

    if (certificate_handler_) {
        // libcurl would give a later request this connection without a handshake: the handler
        // of that request would never be asked. Nor is the TLS session kept, which a
        // resumption would take past the handler as well.
        curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        // The request's authorities go into this connection's store, never into one that
        // libcurl keeps for other transfers.
        curl_easy_setopt(easy_, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &HttpRequest::ImportCaCertificates);
        curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
    }
}

void HttpRequest::DecodeCaBlobs()
{
    orx::ITracer* tracer = GetTracer();
    std::uint32_t number = 0;
    for (const std::vector<std::uint8_t>& blob : ca_blobs_) {
        const unsigned char* next = blob.data();
        CertificatePtr certificate(d2i_X509(nullptr, &next, static_cast<long>(blob.size())));
        const long left = static_cast<long>(blob.data() + blob.size() - next);
        if (!certificate) {
            ORX_TRACE(tracer, orx::kTraceError)
                << kHttpTraceTag << " Req " << Id() << " #" << number
                << ": cert parse failure: " << static_cast<std::uint32_t>(ERR_get_error());
        } else if (left != 0) {
            ORX_TRACE(tracer, orx::kTraceError)
                << kHttpTraceTag << " Req " << Id() << " #" << number << ": cert parse failure: "
                << "extra trailing bytes are present, count = " << static_cast<std::int32_t>(left);
        }
        // A blob that does not decode keeps its place, and its number, as none.
        blob_authorities_.push_back(certificate && left == 0 ? std::move(certificate)
                                                             : CertificatePtr());
        ++number;
    }
}

std::string HttpRequest::CaBlobsAsPem() const
{
    const std::unique_ptr<BIO, int (*)(BIO*)> pem(BIO_new(BIO_s_mem()), &BIO_free);
    if (!pem)
        throw std::bad_alloc();
    for (const CertificatePtr& certificate : blob_authorities_)
        if (certificate && PEM_write_bio_X509(pem.get(), certificate.get()) != 1)
            throw std::bad_alloc();
    char* data = nullptr;
    const long size = BIO_get_mem_data(pem.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

CURLcode HttpRequest::ImportCaCertificates(CURL*, void* ssl_context, void* request)
{
    auto* context = static_cast<SSL_CTX*>(ssl_context);
    auto* self = static_cast<HttpRequest*>(request);
    if (!context)
        return CURLE_FAILED_INIT;
    if (self->transfer_over_.load())
        return CURLE_ABORTED_BY_CALLBACK;
    // Every handshake judges its own chain: nothing of an earlier connection carries over.
    self->certificates_.clear();
    self->error_seen_ = false;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       &HttpRequest::VerifyCallback);
    const int index = RequestSslExDataIndex();
    if (index < 0 || SSL_CTX_set_ex_data(context, index, self) != 1)
        return CURLE_FAILED_INIT;
    // libcurl loads no authorities while it verifies nothing itself; the handler's verdict is
    // to reflect the request's all the same.
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    if (!self->ca_file_.empty() &&
        X509_STORE_load_locations(store, self->ca_file_.c_str(), nullptr) != 1)
        ORX_TRACE(self->GetTracer(), orx::kTraceError)
            << kHttpTraceTag << "Req " << self->Id() << ": can't load CA file \""
            << self->ca_file_ << "\"";
    std::uint32_t number = 0;
    for (const CertificatePtr& certificate : self->blob_authorities_) {
        const int added = certificate ? X509_STORE_add_cert(store, certificate.get()) : 1;
        if (added != 1)
            ORX_TRACE(self->GetTracer(), orx::kTraceError)
                << kHttpTraceTag << " Req" << self->Id() << " #" << number
                << ": cert import failure: " << added;
        ++number;
    }
    return CURLE_OK;
}

int HttpRequest::VerifyCallback(int preverify, x509_store_ctx_st* store)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store,
                                                             SSL_get_ex_data_X509_STORE_CTX_idx()));
    SSL_CTX* context = ssl ? SSL_get_SSL_CTX(ssl) : nullptr;
    auto* self = context ? static_cast<HttpRequest*>(
                               SSL_CTX_get_ex_data(context, RequestSslExDataIndex()))
                         : nullptr;
    return self ? self->VerifyServerCertificate(preverify, store) : 0;
}

int HttpRequest::VerifyServerCertificate(int preverify, x509_store_ctx_st* store)
{
    orx::ITracer* tracer = GetTracer();
    if (transfer_over_.load())
        return 0;
    try {
        X509* certificate = X509_STORE_CTX_get_current_cert(store);
        if (!certificate) {
            ORX_TRACE(tracer, orx::kTraceError)
                << kHttpTraceTag << "Req " << Id() << ": server certificate is not available";
            return 0;
        }
        const int size = i2d_X509(certificate, nullptr);
        if (size < 0) {
            ORX_TRACE(tracer, orx::kTraceError) << kHttpTraceTag << "Req " << Id()
                                                << ": could not serialize certificate: " << size;
            return 0;
        }
        std::vector<unsigned char> der(static_cast<std::size_t>(size));
        unsigned char* out = der.data();
        i2d_X509(certificate, &out);
        if (certificates_.empty() || !SameBytes(certificates_.back().Der, der)) {
            ServerCertificateEntry entry;
            entry.Der.append(der.begin(), der.end());
            certificates_.push_back(std::move(entry));
        }
        const int error = preverify ? X509_V_OK : X509_STORE_CTX_get_error(store);
        if (!preverify) {
            error_seen_ = true;
            certificates_.back().ErrorKinds.push_back(CertificateErrorKindOf(error));
        }
        const int depth = X509_STORE_CTX_get_error_depth(store);
        ORX_TRACE(tracer, orx::kTraceDebug)
            << kHttpTraceTag << "Req " << Id() << ": verify callback for \"" << [&] {
                   char subject[256] = {};
                   X509_NAME_oneline(X509_get_subject_name(certificate), subject,
                                     sizeof(subject));
                   return orx::string8_t(subject);
               }() << "\", pre/depth/err " << preverify << "/" << depth << "/" << error;
        if (depth != 0)
            return 1;
        if (!preverify && error != X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE)
            return 1;

        const HttpRequestInfo info = Info();
        // The handler sees the server's certificate first; the list itself keeps the order of
        // the checks, so that a second call in the same handshake sees the same order.
        std::vector<ServerCertificateEntry> chain(certificates_.rbegin(), certificates_.rend());
        std::uint8_t verdict = error_seen_ ? 0 : 1;
        const orx::result_t validated = certificate_handler_->Validate(
            client_.load(), &info, chain.data(), chain.data() + chain.size(), &verdict);
        ORX_TRACE(tracer, orx::kTraceInfo)
            << kHttpTraceTag << "Req " << Id() << ": validation result: " << validated << ", "
            << (verdict ? 1 : 0);
        // Cancelled while the handler judged: the server hears nothing of the request.
        return verdict && !transfer_over_.load() ? 1 : 0;
    } catch (...) {
        orx::TraceCurrentException(tracer, orx::kTraceError, kHttpTraceTag);
        return 0;
    }
}

}  // namespace netloom
