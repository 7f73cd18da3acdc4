// Checks the system's SHA-256 against the standard's known answers, the
// input handed over whole, in pieces of every size, and from a copy taken
// part-way: on Linux as a test, and built for Windows under Wine by
// scripts/windows-system.sh. Prints what differs and exits 1, or exits 0.

#include "hash/Sha256.h"

#include <cstdio>
#include <algorithm>
#include <string>

namespace {

std::string Hex(const unsigned char (&hash)[TSha256::kBytes]) {
    std::string hex;
    char two[3];
    for (const unsigned char byte : hash) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

// The hash of `input` handed over in pieces of `piece` bytes; from `copyAt`
// on, by a copy of the hash taken there.
std::string HashOf(const std::string &input, std::size_t piece, std::size_t copyAt) {
    TSha256 first;
    std::size_t at = 0;
    for (; at < copyAt && at < input.size(); at += piece)
        first.Add(input.data() + at, std::min(piece, input.size() - at));
    TSha256 copy(first);
    first.Add("spoils the first, not the copy", 30);
    for (; at < input.size(); at += piece)
        copy.Add(input.data() + at, std::min(piece, input.size() - at));
    unsigned char hash[TSha256::kBytes];
    copy.Finish(hash);
    return Hex(hash);
}

} // namespace

int main() {
    const struct {
        std::string input;
        const char *hash;
    } known[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    int failures = 0;
    for (const auto &k : known)
        for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(64),
                                        std::size_t(65536), std::size_t(1) << 24})
            for (const std::size_t copyAt : {std::size_t(0), k.input.size() / 2}) {
                const std::string got = HashOf(k.input, piece, copyAt);
                if (got != k.hash) {
                    std::printf("%zu bytes in pieces of %zu, copied at %zu: %s, not %s\n",
                                k.input.size(), piece, copyAt, got.c_str(), k.hash);
                    ++failures;
                }
            }
    return failures == 0 ? 0 : 1;
}
