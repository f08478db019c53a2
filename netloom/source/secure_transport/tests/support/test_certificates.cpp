/*
 * Makes X.509 identities in memory with libcrypto, each a fresh key and a certificate signed by
 * its issuer or by itself. Make does all the work: it takes the issuer back out of its DER form,
 * builds and signs the certificate, and encodes both objects as DER and PEM. SharedPki builds its
 * set once through MakeAuthority and MakeIssued, issuers before what they issue. BlobList and
 * RangeOf only give views of bytes that others own.
 */
#include "test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace netloom_test {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Throws instead of using a test assertion, so the helpers can return values; the owning pointers
// free what was made so far.
void Require(bool holds, const char* what)
{
    if (!holds)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

Key NewKey(KeyKind kind)
{
    Key key(kind == KeyKind::kEc ? EVP_EC_gen("P-256") : EVP_RSA_gen(1024));
    Require(key != nullptr, "key generation");
    return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The extension texts are resolved against these two certificates: "hash" takes the subject's
    // public key, "keyid:always" the issuer's key identifier.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Require(extension != nullptr, "extension");
    // The certificate takes a copy at the end of its list (-1), so the extension is still ours to
    // free.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Key ParseKey(const std::vector<std::uint8_t>& der)
{
    // The decoder moves the pointer it is given past the object, hence a separate variable.
    const unsigned char* next = der.data();
    Key key(d2i_AutoPrivateKey(nullptr, &next, static_cast<long>(der.size())));
    Require(key != nullptr, "issuer key");
    return key;
}

Certificate ParseCertificate(const std::vector<std::uint8_t>& der)
{
    const unsigned char* next = der.data();
    Certificate certificate(d2i_X509(nullptr, &next, static_cast<long>(der.size())));
    Require(certificate != nullptr, "issuer certificate");
    return certificate;
}

template <class Write>
std::string PemOf(Write write)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    Require(bio && write(bio.get()) == 1, "PEM");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO and has no terminating zero, so it is copied by length before
    // the BIO goes.
    return std::string(data, static_cast<std::size_t>(length));
}

Identity Make(const std::string& name, KeyKind kind, const Identity* issuer, bool is_authority)
{
    // Counts through the whole program, so that no two certificates of one issuer share a serial
    // number.
    static long serial = 1;
    Key key = NewKey(kind);
    Certificate certificate(X509_new());
    Require(certificate != nullptr, "certificate");
    // The field counts from zero: 2 means version 3, the one that has extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    // Offsets in seconds from now: valid from an hour ago until a day ahead.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    // Must come before the extensions, since the subject key identifier is a hash of this key.
    X509_set_pubkey(certificate.get(), key.get());

    Certificate issuer_certificate;
    Key issuer_key;
    if (issuer) {
        issuer_certificate = ParseCertificate(issuer->certificate);
        issuer_key = ParseKey(issuer->key);
    }
    // Without an issuer the certificate signs itself, so its issuer name equals its subject, and
    // its own key is used below.
    X509* signer = issuer ? issuer_certificate.get() : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    AddExtension(certificate.get(), signer, NID_basic_constraints,
                 is_authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    AddExtension(certificate.get(), signer, NID_key_usage,
                 is_authority ? "critical,keyCertSign,cRLSign"
                              : "critical,digitalSignature,keyEncipherment");
    // Goes before the authority key identifier: in a self-signed certificate that one is copied
    // from this extension.
    AddExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    AddExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
    // Signed last, because the signature covers the names, the key and the extensions. X509_sign
    // returns the signature's size, and 0 on failure.
    Require(X509_sign(certificate.get(), issuer ? issuer_key.get() : key.get(), EVP_sha256()) > 0,
            "signature");

    Identity identity;
    unsigned char* der = nullptr;
    // With a null pointer the encoder allocates the buffer itself, which OPENSSL_free must
    // release.
    int length = i2d_X509(certificate.get(), &der);
    Require(length > 0, "certificate DER");
    identity.certificate.assign(der, der + length);
    OPENSSL_free(der);
    // Back to null so that the next call allocates again; otherwise it would write into the freed
    // buffer.
    der = nullptr;
    length = i2d_PrivateKey(key.get(), &der);
    Require(length > 0, "key DER");
    identity.key.assign(der, der + length);
    OPENSSL_free(der);
    identity.certificate_pem =
        PemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
    identity.key_pem = PemOf([&](BIO* bio) {
        // No cipher and no passphrase: the key's PEM is unencrypted.
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return identity;
}

}  // namespace

Identity MakeAuthority(const std::string& name, KeyKind kind)
{
    return Make(name, kind, nullptr, true);
}

Identity MakeIssued(const std::string& name, const Identity& issuer, KeyKind kind,
                    bool is_authority)
{
    return Make(name, kind, &issuer, is_authority);
}

const TestPki& SharedPki()
{
    // Made on the first call. If a step throws, the static stays unmade and the next call tries
    // again.
    static const TestPki pki = [] {
        TestPki made;
        made.authority = MakeAuthority("Test Authority");
        made.server = MakeIssued("server.test", made.authority);
        made.client = MakeIssued("client.test", made.authority);
        made.intermediate = MakeIssued("Test Intermediate", made.authority, KeyKind::kEc, true);
        made.server_of_intermediate = MakeIssued("deep.server.test", made.intermediate);
        made.stranger_authority = MakeAuthority("Stranger Authority");
        made.stranger_server = MakeIssued("stranger.test", made.stranger_authority);
        made.rsa_authority = MakeAuthority("RSA Authority", KeyKind::kRsa);
        made.rsa_server = MakeIssued("rsa.server.test", made.rsa_authority, KeyKind::kRsa);
        return made;
    }();
    return pki;
}

orx::ConstByteRange RangeOf(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.data(), bytes.data() + bytes.size()};
}

// Keeps only pointers to the bytes: resizing or destroying one of the vectors leaves its range
// dangling.
BlobList::BlobList(std::vector<const std::vector<std::uint8_t>*> blobs)
{
    for (const std::vector<std::uint8_t>* blob : blobs)
        ranges_.push_back(RangeOf(*blob));
}

netloom::DerBlobList BlobList::list() const
{
    // Points into ranges_, so this object must outlive the list as well; without blobs, begin
    // equals end.
    return {ranges_.data(), ranges_.data() + ranges_.size()};
}

}  // namespace netloom_test
