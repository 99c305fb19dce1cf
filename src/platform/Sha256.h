#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <cstdint>
#include <memory>

namespace platform {

// Incremental SHA-256. On processors with the SHA extensions (chosen at run
// time) the blocks are hashed with them, several times faster than
// QCryptographicHash, which does the work everywhere else.
class Sha256 {
public:
    // `portable` always takes QCryptographicHash (tests hold both paths to
    // the same digests).
    enum class Implementation { fastest, portable };

    explicit Sha256(Implementation implementation = Implementation::fastest);
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void addData(QByteArrayView data);
    // The 32-byte digest of everything added. Call once, at the end.
    QByteArray result();

    // Whether this processor takes the fast path.
    static bool isAccelerated();

private:
    std::unique_ptr<QCryptographicHash> m_fallback;
    std::uint32_t m_state[8];
    unsigned char m_block[64];
    std::size_t m_blockSize = 0;
    std::uint64_t m_length = 0;
};

} // namespace platform
