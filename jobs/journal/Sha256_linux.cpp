#include "jobs/journal/Sha256.h"

#include <openssl/evp.h>

#include <new>

struct TSha256::State {
    EVP_MD_CTX *digest = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(digest); }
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
