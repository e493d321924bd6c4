/*
 * Computes MD5 digests of byte buffers. md5_digest feeds each whole 64-byte block to
 * process_block, then pads the leftover bytes into one or two final blocks. md5_digest_many sends
 * messages of 56 bytes or more through md5_digest and packs shorter ones four at a time into
 * one_block_lanes. Both paths share the md5_rounds template, whose word is either one scalar or
 * one value per lane, and both write the digest through store_digest.
 */
#include "md5.hpp"

#include <cstring>

namespace array_kit {

namespace { namespace QV_FILE_NS {

// Additive constant for each of the 64 steps, indexed by step number.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amount for each step; each group of sixteen cycles four amounts, e.g. steps 0–15 use 7,
// 12, 17, 22.
constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21,
    6, 10, 15, 21, 6, 10, 15, 21,
};

// Callers pass c between 4 and 23, so neither shift reaches 32.
inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Little-endian on any host: bytes 01 02 03 04 give 0x04030201.
inline uint32_t load_le32(const unsigned char *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Only a changes: f of the other three words, the message word and the constant are added to a,
// the sum is rotated, then b is added.
template <class F>
inline void step(F f, uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t m, uint32_t k, int shift) {
    a = b + rotl(a + f(b, c, d) + m + k, shift);
}

// Four one-block messages at once: the same steps, lane by lane.
constexpr size_t kLanes = 4;
using Lanes = uint32_t[kLanes];

// Each lane runs the same scalar step independently, so each lane's result equals a separate
// one-message run.
template <class F>
inline void step(F f, Lanes &a, const Lanes &b, const Lanes &c, const Lanes &d, const Lanes &m, uint32_t k,
                 int shift) {
    for (size_t l = 0; l < kLanes; ++l) a[l] = b[l] + rotl(a[l] + f(b[l], c[l], d[l]) + m[l] + k, shift);
}

// f1 takes bits of y where x is set and of z elsewhere; f2 takes x where z is set, else y; f3 is
// parity; f4 is y ^ (x | ~z).
inline uint32_t f1(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t f2(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t f3(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t f4(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// The 64 steps of one block: four rounds of sixteen, each round rotating the
// roles of a, b, c, d. Word is one message's word, or one word per lane.
template <class Word>
inline void md5_rounds(Word &a, Word &b, Word &c, Word &d, const Word (&m)[16]) {
    // Round one reads message words in order, 0 to 15.
    for (int i = 0; i < 16; i += 4) {
        step(f1, a, b, c, d, m[i], kSine[i], kShift[i]);
        step(f1, d, a, b, c, m[i + 1], kSine[i + 1], kShift[i + 1]);
        step(f1, c, d, a, b, m[i + 2], kSine[i + 2], kShift[i + 2]);
        step(f1, b, c, d, a, m[i + 3], kSine[i + 3], kShift[i + 3]);
    }
    for (int i = 16; i < 32; i += 4) {
        // Word order (5i+1) mod 16: for i = 16 the four steps read words 1, 6, 11, 0.
        step(f2, a, b, c, d, m[(5 * i + 1) & 15], kSine[i], kShift[i]);
        step(f2, d, a, b, c, m[(5 * i + 6) & 15], kSine[i + 1], kShift[i + 1]);
        step(f2, c, d, a, b, m[(5 * i + 11) & 15], kSine[i + 2], kShift[i + 2]);
        step(f2, b, c, d, a, m[(5 * i + 16) & 15], kSine[i + 3], kShift[i + 3]);
    }
    for (int i = 32; i < 48; i += 4) {
        // Word order (3i+5) mod 16: for i = 32 the steps read words 5, 8, 11, 14.
        step(f3, a, b, c, d, m[(3 * i + 5) & 15], kSine[i], kShift[i]);
        step(f3, d, a, b, c, m[(3 * i + 8) & 15], kSine[i + 1], kShift[i + 1]);
        step(f3, c, d, a, b, m[(3 * i + 11) & 15], kSine[i + 2], kShift[i + 2]);
        step(f3, b, c, d, a, m[(3 * i + 14) & 15], kSine[i + 3], kShift[i + 3]);
    }
    for (int i = 48; i < 64; i += 4) {
        // Word order 7i mod 16: for i = 48 the steps read words 0, 7, 14, 5.
        step(f4, a, b, c, d, m[(7 * i) & 15], kSine[i], kShift[i]);
        step(f4, d, a, b, c, m[(7 * i + 7) & 15], kSine[i + 1], kShift[i + 1]);
        step(f4, c, d, a, b, m[(7 * i + 14) & 15], kSine[i + 2], kShift[i + 2]);
        step(f4, b, c, d, a, m[(7 * i + 21) & 15], kSine[i + 3], kShift[i + 3]);
    }
}

// Needs 64 readable bytes at block; the rounds work on copies, which are then added into state.
void process_block(uint32_t state[4], const unsigned char *block) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load_le32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    md5_rounds(a, b, c, d, m);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Each state word is written least significant byte first, state[0] filling bytes 0–3.
void store_digest(const uint32_t state[4], unsigned char digest[16]) {
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<unsigned char>(state[i] >> (8 * k));
}

// Precondition: every one of the kLanes messages is under 56 bytes, so the 0x80 marker at index
// size and the 8-byte length at bytes 56–63 fit in one zeroed block.
void one_block_lanes(const Md5Message *messages, unsigned char (*digests)[16]) {
    // m[word][lane], each message padded to one block with its bit length.
    Lanes m[16];
    for (size_t l = 0; l < kLanes; ++l) {
        unsigned char block[64] = {0};
        const size_t size = messages[l].size;
        // Skipped for an empty message, which leaves only the marker and a zero length in the
        // block.
        if (size) std::memcpy(block, messages[l].data, size);
        block[size] = 0x80;
        uint64_t bits = static_cast<uint64_t>(size) * 8;
        for (int i = 0; i < 8; ++i) block[56 + i] = static_cast<unsigned char>(bits >> (8 * i));
        for (int w = 0; w < 16; ++w) m[w][l] = load_le32(block + 4 * w);
    }
    Lanes a, b, c, d;
    for (size_t l = 0; l < kLanes; ++l) {
        a[l] = 0x67452301;
        b[l] = 0xefcdab89;
        c[l] = 0x98badcfe;
        d[l] = 0x10325476;
    }
    md5_rounds(a, b, c, d, m);
    for (size_t l = 0; l < kLanes; ++l) {
        // Adds the starting state back into each lane's result, as process_block does with +=.
        uint32_t state[4] = {0x67452301 + a[l], 0xefcdab89 + b[l], 0x98badcfe + c[l], 0x10325476 + d[l]};
        store_digest(state, digests[l]);
    }
}

}}  // namespace

// A message of 56 bytes or more is hashed at once; shorter ones are queued, with where holding
// their output index, and hashed four at a time. Each digest lands at its message's own index.
void md5_digest_many(const Md5Message *messages, size_t count, unsigned char (*digests)[16]) {
    using namespace QV_FILE_NS;
    Md5Message lane[kLanes];
    size_t where[kLanes];
    unsigned char lane_digests[kLanes][16];
    size_t filled = 0;
    for (size_t i = 0; i < count; ++i) {
        if (messages[i].size >= 56) {
            md5_digest(messages[i].data, messages[i].size, digests[i]);
            continue;
        }
        lane[filled] = messages[i];
        where[filled++] = i;
        if (filled == kLanes) {
            one_block_lanes(lane, lane_digests);
            for (size_t l = 0; l < kLanes; ++l) std::memcpy(digests[where[l]], lane_digests[l], 16);
            filled = 0;
        }
    }
    // Leftovers that did not fill four lanes are hashed singly; e.g. six short messages give one
    // batch of four, then two here.
    for (size_t l = 0; l < filled; ++l) md5_digest(lane[l].data, lane[l].size, digests[where[l]]);
}

void md5_digest(const unsigned char *data, size_t size, unsigned char digest[16]) {
    using namespace QV_FILE_NS;
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // E.g. size 100 gives one full block and 36 leftover bytes.
    size_t full = size / 64;
    for (size_t i = 0; i < full; ++i) process_block(state, data + 64 * i);

    // Tail: the remaining bytes, the 0x80 marker, zeros, then the bit length.
    unsigned char tail[128] = {0};
    size_t rest = size - 64 * full;
    if (rest) std::memcpy(tail, data + 64 * full, rest);
    tail[rest] = 0x80;
    // The marker and the 8-byte length need rest + 9 bytes. Rest 36 fits in 64; rest 60 needs 128,
    // so a second block is processed.
    size_t tail_len = rest < 56 ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (int i = 0; i < 8; ++i) tail[tail_len - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    process_block(state, tail);
    if (tail_len == 128) process_block(state, tail + 64);

    store_digest(state, digest);
}

}  // namespace array_kit
