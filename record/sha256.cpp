// SHA-256 of the bytes a record describes (OpenSSL's, several times Qt's speed).
#include "record/record.h"

#include "platform/machine/replacefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <algorithm>
#include <openssl/evp.h>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

namespace {

// Fetched once: given EVP_sha256(), OpenSSL 3 looks the algorithm up in
// its providers again at every initialisation, that is for every file.
const EVP_MD* sha256Digest()
{
    // The static is initialised once, even when threads race for it, and kept for the life of the
    // process, so a fetch that fails stays null for every later hash.
    static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return digest;
}

} // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new())
{
    const EVP_MD* digest = sha256Digest();
    // A null context or digest leaves ok_ false; add() then feeds nothing and hex() returns an
    // empty string.
    ok_ = context_ && digest && EVP_DigestInit_ex2(static_cast<EVP_MD_CTX*>(context_), digest, nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::add(const void* bytes, std::size_t size)
{
    ok_ = ok_ && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes, size) == 1;
    size_ += qint64(size);
}

QString Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length) != 1)
        return {};
    // The context is finished after the final call, so a second hex() gives an empty string.
    ok_ = false;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QString sha256OfFile(const QString& hostPath, qint64* size)
{
    const int fd = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    Sha256 hash;
    // The 64 KiB buffer stays off the stack, and each thread has its own, so files can be hashed
    // in parallel.
    static thread_local char buffer[1 << 16];
    bool ok = true;
    // Zero from read() is the end of the file; a negative result clears ok, ends the loop and
    // yields an empty hash.
    for (ssize_t n; ok && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        ok = n > 0;
        if (ok)
            hash.add(buffer, std::size_t(n));
    }
    ::close(fd);
    if (!ok)
        return {};
    // Written only after the whole file was read; on an earlier return the caller's value is
    // untouched.
    if (size)
        *size = hash.size();
    return hash.hex();
}

QString nowUtc() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

} // namespace corv
