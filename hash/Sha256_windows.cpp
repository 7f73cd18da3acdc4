/*
 * Computes SHA-256 through BCrypt. All hash objects share one provider handle, while each owns a
 * hash handle of its own, so a copy carries on separately from the point its source had reached.
 */
#include "hash/Sha256.h"

#include <algorithm>
#include <climits>
#include <new>

#include <windows.h>

#include <bcrypt.h>

namespace {

// The algorithm's provider, opened once for the process.
BCRYPT_ALG_HANDLE Provider() {
    // A failed opening is remembered as null, so every later construction throws as well.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (!BCRYPT_SUCCESS(
                BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            return BCRYPT_ALG_HANDLE(nullptr);
        return opened;
    }();
    return provider;
}

} // namespace

struct TSha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    // When a constructor throws, state_ is still destroyed, possibly before a hash was created;
    // hence the test for null.
    ~State() {
        if (hash)
            BCryptDestroyHash(hash);
    }
};

TSha256::TSha256() : state_(std::make_unique<State>()) {
    if (!Provider() ||
        !BCRYPT_SUCCESS(BCryptCreateHash(Provider(), &state_->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::bad_alloc();
}

TSha256::TSha256(const TSha256 &other) : state_(std::make_unique<State>()) {
    if (!BCRYPT_SUCCESS(BCryptDuplicateHash(other.state_->hash, &state_->hash, nullptr, 0, 0)))
        throw std::bad_alloc();
}

TSha256::~TSha256() = default;

void TSha256::Add(const void *bytes, std::size_t size) {
    // BCrypt takes at most a ULONG's worth at a time.
    auto *at = static_cast<PUCHAR>(const_cast<void *>(bytes));
    // With a 64-bit size, 5 GiB goes as 4294967295 bytes and then 1073741825; a size of zero makes
    // no call.
    while (size > 0) {
        const ULONG piece = ULONG(std::min<std::size_t>(size, ULONG_MAX));
        BCryptHashData(state_->hash, at, piece, 0);
        at += piece;
        size -= piece;
    }
}

void TSha256::Finish(unsigned char (&hash)[kBytes]) {
    BCryptFinishHash(state_->hash, hash, ULONG(kBytes), 0);
}
