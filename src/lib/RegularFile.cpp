/*
 * Classifies, reads and copies files through raw POSIX descriptors. The kind is judged by fstat on
 * the descriptor already open, so the file checked is the file read even if the path is swapped
 * meanwhile. The public functions share one course: open, classify, and go on to the contents only
 * when the kind is Regular. A source that cannot be opened or is not regular comes back as a
 * FileKind, while a later read or write failure throws HostError.
 */
#include "RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"

namespace korvela::host {

namespace {

// Non-blocking and without following a link, so that opening a FIFO returns at once.
int openForReading(const QString& path, bool followLinks = false) {
    const QByteArray native = QFile::encodeName(path);
    return ::open(native.constData(),
                  O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
}

FileKind kindOfOpened(int fd, std::int64_t* size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return FileKind::Missing;
    if (!S_ISREG(info.st_mode)) return FileKind::Other;
    if (size) *size = info.st_size;
    return FileKind::Regular;
}

// A link refused by O_NOFOLLOW counts as Other, and so does a file without read permission.
FileKind kindOfFailedOpen(int error) {
    return error == ENOENT || error == ENOTDIR ? FileKind::Missing : FileKind::Other;
}

// Reads errno, so call it straight after the system call that failed.
[[noreturn]] void failed(const char* what, const QString& path) {
    throw HostError(std::string("failed to ") + what + " " + path.toStdString() + ": " +
                    std::strerror(errno));
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

}  // namespace

FileKind fileKindOf(const QString& path) {
    const Fd fd(openForReading(path));
    if (fd.get() < 0) return kindOfFailedOpen(errno);
    return kindOfOpened(fd.get(), nullptr);
}

RegularRead readRegularFile(const QString& path, std::int64_t maxBytes, bool followLinks) {
    RegularRead result;
    const Fd fd(openForReading(path, followLinks));
    if (fd.get() < 0) {
        result.kind = kindOfFailedOpen(errno);
        return result;
    }
    result.kind = kindOfOpened(fd.get(), &result.size);
    // A file of exactly maxBytes passes; a larger one is refused before its contents are read.
    if (result.kind != FileKind::Regular || result.size > maxBytes) return result;
    QByteArray bytes;
    bytes.reserve(qsizetype(result.size));
    char buffer[1 << 16];
    // A file that grows while read is still cut at the limit.
    while (bytes.size() <= maxBytes) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed("read", path);
        if (n == 0) break;
        bytes.append(buffer, qsizetype(n));
    }
    result.size = bytes.size();
    // With maxBytes 10, a file that grew from 8 to 12 bytes ends with size 12 and no bytes, its
    // kind still Regular.
    if (bytes.size() <= maxBytes) result.bytes = std::move(bytes);
    return result;
}

FileKind copyRegularFile(const QString& from, const QString& to) {
    const Fd in(openForReading(from));
    if (in.get() < 0) return kindOfFailedOpen(errno);
    const FileKind kind = kindOfOpened(in.get(), nullptr);
    if (kind != FileKind::Regular) return kind;
    const QByteArray target = QFile::encodeName(to);
    // Opened only once the source proved regular, so a refused source leaves an existing target
    // untouched.
    Fd out(::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) failed("create", to);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed("read", from);
        if (n == 0) break;
        // A write may take only part: after 40000 of 65536 bytes, the next starts at offset 40000
        // with 25536 left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) failed("write", to);
            done += w;
        }
    }
    if (::fsync(out.get()) != 0) failed("flush", to);
    // Closed by hand because the destructor ignores close errors; release() keeps it from closing
    // the descriptor again.
    if (::close(out.release()) != 0) failed("close", to);
    return kind;
}

}  // namespace korvela::host
