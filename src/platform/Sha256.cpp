/*
 * Computes SHA-256 either through QCryptographicHash or, on x86 processors reporting SHA, SSSE3
 * and SSE4.1, with the SHA instructions. The constructor picks the path once, and with m_fallback
 * set every call forwards to it. Otherwise addData fills m_block, compresses whole 64-byte blocks
 * straight from the input and counts bytes in m_length. result pads the tail, runs the last one or
 * two blocks and writes the eight state words big-endian.
 */
#include "Sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QUORINDEL_SHA_X86 1
#endif

namespace platform {
namespace {

// The starting hash state, copied into m_state by every constructor.
constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

#ifdef QUORINDEL_SHA_X86

// Read 16 bytes at a time with aligned loads, so the table must be 16-byte aligned; group g reads
// entries 4g to 4g+3.
alignas(16) constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

bool detectShaExtensions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    // compressSha uses SSSE3 byte shuffles and SSE4.1 blends next to the SHA instructions, so all
    // three must be reported before it may run.
    const bool ssse3 = c & (1u << 9);
    const bool sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    const bool sha = b & (1u << 29);
    return ssse3 && sse41 && sha;
}

// Hashes `blocks` 64-byte blocks into `state` with the SHA extensions.
__attribute__((target("sha,sse4.1,ssse3"))) void
compressSha(std::uint32_t state[8], const unsigned char* data, std::size_t blocks) {
    // SHA-256 reads its input as big-endian 32-bit words; each 16-byte load is reordered with this
    // mask.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

    // The instructions keep the state as ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i state1 =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        // Kept to add back after the 64 rounds, since SHA-256 adds each block's result to the
        // state it started from.
        const __m128i savedAbef = state0;
        const __m128i savedCdgh = state1;
        __m128i w[4];

#pragma GCC unroll 16
        // Sixteen groups of four rounds; w holds four groups of schedule words as a ring, w[g % 4]
        // being words 4g to 4g+3.
        for (int g = 0; g < 16; ++g) {
            if (g < 4) {
                w[g] = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byteSwap);
            }
            const __m128i msg = _mm_add_epi32(
                w[g % 4],
                _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * g)));
            // Each rnds2 does two rounds from the low two words of msg; the shuffle moves the high
            // two down for the next two rounds.
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(msg, 0x0E));
            // The next four schedule words, then the first half of the ones after.
            if (g >= 3 && g <= 14) {
                __m128i& next = w[(g + 1) % 4];
                next = _mm_add_epi32(next, _mm_alignr_epi8(w[g % 4], w[(g + 3) % 4], 4));
                next = _mm_sha256msg2_epu32(next, w[g % 4]);
            }
            // msg1 starts the group three ahead, and the msg2 step above completes it two groups
            // later; groups 0 to 3 come straight from the block.
            if (g >= 1 && g <= 12)
                w[(g + 3) % 4] = _mm_sha256msg1_epu32(w[(g + 3) % 4], w[g % 4]);
        }

        state0 = _mm_add_epi32(state0, savedAbef);
        state1 = _mm_add_epi32(state1, savedCdgh);
    }

    // Back from ABEF and CDGH to A through H before storing.
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

#endif

} // namespace

bool Sha256::isAccelerated() {
#ifdef QUORINDEL_SHA_X86
    // Checked once per process and cached.
    static const bool accelerated = detectShaExtensions();
    return accelerated;
#else
    return false;
#endif
}

Sha256::Sha256(Implementation implementation) {
    // m_state is filled either way, but only the accelerated path reads it.
    if (implementation == Implementation::portable || !isAccelerated())
        m_fallback = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    std::memcpy(m_state, kInitialState, sizeof m_state);
}

void Sha256::addData(QByteArrayView data) {
    if (m_fallback) {
        m_fallback->addData(data);
        return;
    }
#ifdef QUORINDEL_SHA_X86
    auto p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t size = std::size_t(data.size());
    // m_length counts bytes; result turns it into bits.
    m_length += size;
    if (m_blockSize > 0) {
        // Tops up a partly filled block first: with 10 bytes waiting and 100 added, 54 fill it, it
        // is compressed, and the other 46 end up buffered below.
        const std::size_t take = std::min(size, 64 - m_blockSize);
        std::memcpy(m_block + m_blockSize, p, take);
        m_blockSize += take;
        p += take;
        size -= take;
        if (m_blockSize < 64)
            return;
        compressSha(m_state, m_block, 1);
        m_blockSize = 0;
    }
    if (size >= 64) {
        // Whole blocks are hashed straight from the input: 200 bytes with nothing waiting give
        // three blocks and 8 buffered bytes.
        compressSha(m_state, p, size / 64);
        p += size / 64 * 64;
        size %= 64;
    }
    std::memcpy(m_block, p, size);
    m_blockSize = size;
#endif
}

QByteArray Sha256::result() {
    if (m_fallback)
        return m_fallback->result();
#ifdef QUORINDEL_SHA_X86
    // Padding: 0x80, zeros, then the message length in bits (big-endian) at
    // the end of the last block.
    const std::uint64_t bits = m_length * 8;
    unsigned char tail[128] = {};
    std::memcpy(tail, m_block, m_blockSize);
    tail[m_blockSize] = 0x80;
    // 0x80 and the 8-byte length must fit after the data: with 55 bytes waiting everything fits in
    // one block, while 56 or more need a second block.
    const std::size_t tailSize = m_blockSize < 56 ? 64 : 128;
    // Written from the last byte backwards, lowest byte last, giving a big-endian length.
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    compressSha(m_state, tail, tailSize / 64);
    m_blockSize = 0;

    QByteArray digest(32, Qt::Uninitialized);
    // Each state word goes out most significant byte first.
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = char(m_state[i] >> 24);
        digest[4 * i + 1] = char(m_state[i] >> 16);
        digest[4 * i + 2] = char(m_state[i] >> 8);
        digest[4 * i + 3] = char(m_state[i]);
    }
    return digest;
#else
    return {};
#endif
}

} // namespace platform
