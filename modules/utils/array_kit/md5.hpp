// MD5 message digest (RFC 1321) over a byte buffer; no Python involved.
#pragma once

#include <cstddef>
#include <cstdint>

namespace array_kit {

void md5_digest(const unsigned char *data, size_t size, unsigned char digest[16]);

// Digests of many messages; short ones (under 56 bytes, one block) are
// hashed four at a time, whose independent rounds the processor overlaps.
struct Md5Message {
    const unsigned char *data;
    size_t size;
};
void md5_digest_many(const Md5Message *messages, size_t count, unsigned char (*digests)[16]);

}  // namespace array_kit
