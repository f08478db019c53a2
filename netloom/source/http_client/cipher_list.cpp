/*
 * Turns a cipher choice given as four ids into an OpenSSL cipher-list word, or into readable text.
 * CipherName looks for a table row with the same four ids, while CipherIdsText looks up each id by
 * its position in a name array, so a choice without a word can still be printed.
 */
#include "cipher_list.h"

#include <string>

namespace netloom {

namespace {

struct CipherRow {
    std::uint8_t keyExchange;
    std::uint8_t authentication;
    std::uint8_t encryption;
    std::uint8_t digest;
    const char* name;
};

// An algorithm left out, as in eNULL; 0 is a different id, named Any below.
constexpr std::uint8_t kNone = 255;

// No two rows share their four ids, so their order does not matter. Key exchange is 0 or 1 in
// each, so a DH or ECDHE choice finds no row.
constexpr CipherRow kCipherTable[] = {
    {0, 0, 0, 0, "DEFAULT"},       {0, kNone, 0, 0, "aNULL"},     {0, 0, kNone, 0, "eNULL"},
    {1, 1, 0, 0, "RSA"},           {0, 1, 0, 0, "aRSA"},          {0, 2, 0, 0, "aDSS"},
    {0, 0, 1, 0, "AES128"},        {0, 0, 2, 0, "AES256"},        {0, 0, 3, 0, "DES"},
    {0, 0, 4, 0, "3DES"},          {0, 0, 5, 0, "RC4"},           {0, 0, 0, 1, "MD5"},
    {0, 0, 0, 2, "SHA"},           {0, 0, 0, 3, "SHA256"},        {0, 0, 0, 4, "SHA384"},
    {1, 1, kNone, 1, "NULL-MD5"},  {1, 1, kNone, 2, "NULL-SHA"},  {1, 1, kNone, 3, "NULL-SHA256"},
    {1, 1, 1, 2, "AES128-SHA"},    {1, 1, 2, 2, "AES256-SHA"},    {1, 1, 1, 3, "AES128-SHA256"},
    {1, 1, 2, 3, "AES256-SHA256"}, {1, 1, 5, 1, "RC4-MD5"},       {1, 1, 5, 2, "RC4-SHA"},
};
static_assert(sizeof(kCipherTable) / sizeof(kCipherTable[0]) == 24);

const char* const kKeyExchangeNames[] = {"Any", "RSA", "DH", "DHE", "ECDH", "ECDHE"};
const char* const kAuthenticationNames[] = {"Any", "RSA", "DSS"};
const char* const kEncryptionNames[] = {"Any", "AES128", "AES256", "DES", "DES3", "RC4"};
const char* const kDigestNames[] = {"Any", "MD5", "SHA", "SHA256", "SHA384"};

template <std::size_t N>
const char* NameOf(const char* const (&names)[N], std::uint8_t id)
{
    // kNone lies past each array, so NULL-SHA, {1, 1, 255, 2}, prints as {RSA,RSA,Unk,SHA}.
    return id < N ? names[id] : "Unk";
}

}  // namespace

const char* CipherName(const HttpsEncryptionInfo& cipher) noexcept
{
    // 0 is no wildcard: {1, 1, 1, 2} gives AES128-SHA, but {1, 1, 1, 0} gives null.
    for (const CipherRow& row : kCipherTable)
        if (row.keyExchange == cipher.KeyExchangeAlgorithmId &&
            row.authentication == cipher.AuthenticationAlgorithmId &&
            row.encryption == cipher.EncryptionAlgorithmId &&
            row.digest == cipher.DigestAlgorithmId)
            return row.name;
    return nullptr;
}

orx::string8_t CipherIdsText(const HttpsEncryptionInfo& cipher)
{
    const std::string text = std::string("{") +
                             NameOf(kKeyExchangeNames, cipher.KeyExchangeAlgorithmId) + "," +
                             NameOf(kAuthenticationNames, cipher.AuthenticationAlgorithmId) +
                             "," + NameOf(kEncryptionNames, cipher.EncryptionAlgorithmId) + "," +
                             NameOf(kDigestNames, cipher.DigestAlgorithmId) + "}";
    return orx::string8_t(text.data(), static_cast<std::uint32_t>(text.size()));
}

}  // namespace netloom
