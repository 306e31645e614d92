#include "voxr/base/md5.hpp"

#include <cstring>

#include "voxr/base/mempool.hpp"

namespace CG {

namespace {
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

std::uint32_t rotl(std::uint32_t aX, int aN) {
    return (aX << aN) | (aX >> (32 - aN));
}
} // namespace

MD5::MD5() : fState{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}
MD5::~MD5() = default;

void MD5::transform(const unsigned char* aBlock) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t(aBlock[4 * i]) | std::uint32_t(aBlock[4 * i + 1]) << 8 |
               std::uint32_t(aBlock[4 * i + 2]) << 16 | std::uint32_t(aBlock[4 * i + 3]) << 24;
    std::uint32_t a = fState[0], b = fState[1], c = fState[2], d = fState[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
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
        const std::uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = t;
    }
    fState[0] += a;
    fState[1] += b;
    fState[2] += c;
    fState[3] += d;
}

void MD5::update(const unsigned char* aBytes, std::size_t aLength) {
    if (!aBytes)
        return;
    std::size_t used = (fBits / 8) % 64;
    fBits += static_cast<std::uint64_t>(aLength) * 8;
    while (aLength) {
        const std::size_t take = aLength < 64 - used ? aLength : 64 - used;
        std::memcpy(fBuffer + used, aBytes, take);
        used += take;
        aBytes += take;
        aLength -= take;
        if (used == 64) {
            transform(fBuffer);
            used = 0;
        }
    }
}

void MD5::update(const char* aText) {
    if (aText)
        update(reinterpret_cast<const unsigned char*>(aText), std::strlen(aText));
}

void MD5::update(unsigned int aValue) {
    unsigned char b[4] = {static_cast<unsigned char>(aValue), static_cast<unsigned char>(aValue >> 8),
                          static_cast<unsigned char>(aValue >> 16), static_cast<unsigned char>(aValue >> 24)};
    update(b, 4);
}

void MD5::update(int aValue) {
    update(static_cast<unsigned int>(aValue));
}

void MD5::update(bool aValue) {
    const unsigned char b = aValue ? 1 : 0;
    update(&b, 1);
}

const unsigned char* MD5::digest() {
    // Finish on a copy so that the running state stays open for more input.
    MD5 fin = *this;
    const std::uint64_t bits = fBits;
    const unsigned char pad = 0x80;
    fin.update(&pad, 1);
    const unsigned char zero = 0;
    while ((fin.fBits / 8) % 64 != 56)
        fin.update(&zero, 1);
    unsigned char len[8];
    for (int i = 0; i < 8; ++i)
        len[i] = static_cast<unsigned char>(bits >> (8 * i));
    fin.update(len, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            fDigest[4 * i + j] = static_cast<unsigned char>(fin.fState[i] >> (8 * j));
    return fDigest;
}

char* MD5::digestToString(MemPool* aPool) {
    static const char kHex[] = "0123456789abcdef";
    const unsigned char* d = digest();
    char* s = static_cast<char*>(mempool_alloc_fast(aPool, 33));
    for (int i = 0; i < 16; ++i) {
        s[2 * i] = kHex[d[i] >> 4];
        s[2 * i + 1] = kHex[d[i] & 15];
    }
    s[32] = '\0';
    return s;
}

} // namespace CG
