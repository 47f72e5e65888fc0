// MD5 message digest (RFC 1321), for fingerprints of test results: hash
// whole byte strings and read the digest as 32 lower-case hex digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qarsim_test {

// Running digest state: feed bytes with md5Update, then md5HexDigest.
struct Md5State {
    uint32_t a = 0x67452301u;       // the four chaining words
    uint32_t b = 0xefcdab89u;
    uint32_t c = 0x98badcfeu;
    uint32_t d = 0x10325476u;
    uint64_t length = 0;            // bytes fed so far
    unsigned char block[64] = {};   // the partial block not yet compressed
};

inline uint32_t md5Rotate(uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32u - n));
}

// Compresses one 64-byte block (data, read only) into state's chaining words.
inline void md5Block(Md5State &state, const unsigned char *data)
{
    static const uint32_t K[64] = {
        0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
        0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
        0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
        0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu, 0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
        0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
        0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
        0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
        0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u};
    static const unsigned SHIFT[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = static_cast<uint32_t>(data[4 * i]) | (static_cast<uint32_t>(data[4 * i + 1]) << 8) |
               (static_cast<uint32_t>(data[4 * i + 2]) << 16) | (static_cast<uint32_t>(data[4 * i + 3]) << 24);
    }
    uint32_t a = state.a, b = state.b, c = state.c, d = state.d;
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t rotated = md5Rotate(a + f + K[i] + m[g], SHIFT[i]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state.a += a;
    state.b += b;
    state.c += c;
    state.d += d;
}

// Feeds size bytes from data (read only) into state.
inline void md5Update(Md5State &state, const void *data, size_t size)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    size_t used = static_cast<size_t>(state.length % 64);
    state.length += size;
    while (size > 0) {
        const size_t take = size < 64 - used ? size : 64 - used;
        for (size_t i = 0; i < take; ++i) {
            state.block[used + i] = bytes[i];
        }
        used += take;
        bytes += take;
        size -= take;
        if (used == 64) {
            md5Block(state, state.block);
            used = 0;
        }
    }
}

// Pads and finishes a copy of state; returns the digest as 32 hex digits.
inline std::string md5HexDigest(Md5State state)
{
    const uint64_t bits = state.length * 8u;
    const unsigned char one = 0x80;
    md5Update(state, &one, 1);
    const unsigned char zero = 0;
    while (state.length % 64 != 56) {
        md5Update(state, &zero, 1);
    }
    unsigned char tail[8];
    for (int i = 0; i < 8; ++i) {
        tail[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    md5Update(state, tail, 8);
    static const char HEX[] = "0123456789abcdef";
    std::string digest;
    const uint32_t words[4] = {state.a, state.b, state.c, state.d};
    for (uint32_t word : words) {
        for (int i = 0; i < 4; ++i) {
            const unsigned byte = (word >> (8 * i)) & 0xffu;
            digest += HEX[byte >> 4];
            digest += HEX[byte & 0xfu];
        }
    }
    return digest;
}

// The digest of a whole string of bytes.
inline std::string md5Hex(const std::string &bytes)
{
    Md5State state;
    md5Update(state, bytes.data(), bytes.size());
    return md5HexDigest(state);
}

}  // namespace qarsim_test
