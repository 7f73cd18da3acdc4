#include "hash/Sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>

namespace {

// OpenSSL frees its state from an exit handler, and so does every thread
// that used it when that thread ends. A run's worker that ends while the
// process exits (the run's pool has just let it go) then frees its part a
// second time. The process leaves OpenSSL's state to the system instead;
// this must come before any other use of OpenSSL.
void StartOpenSsl() {
    static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    if (!started)
        throw std::bad_alloc();
}

} // namespace

struct TSha256::State {
    State() : digest((StartOpenSsl(), EVP_MD_CTX_new())) {}
    ~State() { EVP_MD_CTX_free(digest); }
    EVP_MD_CTX *digest;
};

TSha256::TSha256() : state_(std::make_unique<State>()) {
    if (!state_->digest || EVP_DigestInit_ex(state_->digest, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

TSha256::TSha256(const TSha256 &other) : state_(std::make_unique<State>()) {
    if (!state_->digest || EVP_MD_CTX_copy_ex(state_->digest, other.state_->digest) != 1)
        throw std::bad_alloc();
}

TSha256::~TSha256() = default;

void TSha256::Add(const void *bytes, std::size_t size) {
    EVP_DigestUpdate(state_->digest, bytes, size);
}

void TSha256::Finish(unsigned char (&hash)[kBytes]) {
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->digest, hash, &length);
}
