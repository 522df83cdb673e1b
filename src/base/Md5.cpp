/*
 * Computes an MD5 digest through OpenSSL's EVP interface and writes it as lower-case hex.
 */
#include "base/Md5.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace vz {

std::string md5_hex(std::string_view bytes) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    // When the context cannot be made or any step fails, the result is an empty string.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &digest_length) != 1) {
        return {};
    }
    std::string hex;
    hex.reserve(digest_length * 2);
    char pair[3];
    for (unsigned int i = 0; i < digest_length; ++i) {
        // Each digest byte becomes two hex digits, so 16 bytes give 32 characters; snprintf writes
        // a terminating NUL into the third char, which is not appended.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex.append(pair, 2);
    }
    return hex;
}

} // namespace vz
