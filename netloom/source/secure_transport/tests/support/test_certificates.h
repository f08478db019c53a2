// Certificates and keys that the secure transport's tests make for themselves with libcrypto:
// certificate authorities, certificates they issue, and self-signed ones, as DER for the
// sessions and PEM for openssl s_server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "netloom/der_blob_list.h"

namespace netloom_test {

enum class KeyKind {
    kEc,   // P-256: quick to make
    kRsa,  // 1024 bits, quicker to make: for the suite without encryption, whose lowest security
           // level allows them
};

struct Identity {
    std::vector<std::uint8_t> certificate;  // DER
    std::vector<std::uint8_t> key;          // DER
    std::string certificate_pem;
    std::string key_pem;
};

// A certificate authority of its own (self-signed, CA:TRUE).
Identity MakeAuthority(const std::string& name, KeyKind kind = KeyKind::kEc);
// A certificate for `name` issued by `issuer` (CA:TRUE when `is_authority`).
Identity MakeIssued(const std::string& name, const Identity& issuer, KeyKind kind = KeyKind::kEc,
                    bool is_authority = false);

// The identities that the tests share, made once per test program: a CA with a server, a client
// and an intermediate CA with a server of its own; a CA that no session trusts, with its server;
// and an RSA CA with an RSA server, for the suite with RSA key exchange.
struct TestPki {
    Identity authority;
    Identity server;
    Identity client;
    Identity intermediate;
    Identity server_of_intermediate;
    Identity stranger_authority;
    Identity stranger_server;
    Identity rsa_authority;
    Identity rsa_server;
};
const TestPki& SharedPki();

// DER blobs as the secure transport's settings take them; the lists point into `blobs`, which
// must outlive them.
class BlobList {
public:
    BlobList() = default;
    explicit BlobList(std::vector<const std::vector<std::uint8_t>*> blobs);
    netloom::DerBlobList list() const;

private:
    std::vector<orx::ConstByteRange> ranges_;
};

orx::ConstByteRange RangeOf(const std::vector<std::uint8_t>& bytes);

}  // namespace netloom_test
