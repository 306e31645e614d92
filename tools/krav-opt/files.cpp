/*
 * Reads whole inputs up to a size limit and writes outputs so that a regular target is replaced
 * only once its new text is complete. TextWriter does its set-up on the first write() or in
 * commit(), keeps the first error and skips further writes after it. Regular targets go through a
 * temporary file that commit() renames, while devices and pipes get their text held in memory
 * until then. Failures come back as false with a message in aError.
 */
#include "files.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kravopt {

namespace {

std::string reason(int aErrno) { return std::strerror(aErrno); }

std::string tooLong() { return "longer than " + std::to_string(kMaxInputBytes >> 20) + " MiB"; }

// write() may take only part of the text: if 4 of 10 bytes go out, the loop continues at byte 4
// with 6 left. An interrupted call is repeated. aError is touched only on failure, so callers can
// pass in a kept error.
bool writeAll(int aFd, std::string_view aText, std::string& aError) {
    const char* p = aText.data();
    std::size_t left = aText.size();
    while (left > 0) {
        const ssize_t n = ::write(aFd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            aError = reason(errno);
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Some file systems report a failed write only at close, so its result counts as part of writing.
bool closeChecked(int aFd, std::string& aError) {
    if (::close(aFd) == 0)
        return true;
    aError = reason(errno);
    return false;
}

// Where the text goes: the target of a symbolic link, else the path itself.
std::string resolved(const std::string& aPath) {
    // lstat looks at the link itself, where stat would follow it. Without resolving, the rename in
    // commit() would replace the link and leave its target as it was.
    struct stat st;
    if (::lstat(aPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return aPath;
    char* real = ::realpath(aPath.c_str(), nullptr);
    if (!real)
        return aPath;
    std::string out = real;
    std::free(real);
    return out;
}

} // namespace

// "-" means standard input. aText is left alone if the checks before reading fail, but may hold a
// partial text after a failed read.
bool readText(const std::string& aPath, std::string& aText, std::string& aError) {
    const bool isStdin = aPath == "-";
    const int fd = isStdin ? STDIN_FILENO : ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        aError = reason(errno);
        return false;
    }
    struct stat st;
    std::string error;
    if (::fstat(fd, &st) != 0)
        error = reason(errno);
    else if (S_ISDIR(st.st_mode))
        error = reason(EISDIR);
    else if (!isStdin && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
        error = "not a regular file";
    else if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > kMaxInputBytes)
        error = tooLong();
    if (error.empty()) {
        aText.clear();
        if (S_ISREG(st.st_mode))
            aText.reserve(static_cast<std::size_t>(st.st_size));
        std::vector<char> buf(std::size_t(1) << 16);
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = reason(errno);
                break;
            }
            if (n == 0)
                break;
            // Checked again while reading, as a pipe has no size to test beforehand and a file can
            // grow. Exactly kMaxInputBytes is still accepted.
            if (aText.size() + static_cast<std::size_t>(n) > kMaxInputBytes) {
                error = tooLong();
                break;
            }
            aText.append(buf.data(), static_cast<std::size_t>(n));
        }
    }
    if (!isStdin)
        ::close(fd);
    aError = error;
    return error.empty();
}

// A descriptor still open here means commit() never took it over: the temporary file is removed
// and the target stays untouched.
TextWriter::~TextWriter() {
    if (fFd >= 0) {
        ::close(fFd);
        ::unlink(fTemp.data());
    }
}

// Opens what the text goes to: the device or pipe itself is written at commit(), anything else through
// a temporary file beside it with the old file's permissions, or those a new file would get.
void TextWriter::begin() {
    fStarted = true;
    fTarget = resolved(fPath);
    struct stat st;
    const bool exists = ::stat(fTarget.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        fError = reason(EISDIR);
        return;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        fDirect = true;
        return;
    }
    // mkstemp fills in the X's in place, hence a writable buffer, with the + 1 copying the
    // terminating null. "out.txt" gives "out.txt.tmp.XXXXXX", in the same directory, since rename
    // cannot cross file systems.
    fTemp.assign(fTarget.begin(), fTarget.end());
    const char* const kSuffix = ".tmp.XXXXXX";
    fTemp.insert(fTemp.end(), kSuffix, kSuffix + std::strlen(kSuffix) + 1);
    fFd = ::mkstemp(fTemp.data());
    if (fFd < 0) {
        fError = "cannot create a temporary file beside it: " + reason(errno);
        return;
    }
    mode_t mode = 0;
    if (exists)
        mode = st.st_mode & 07777;
    else {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // a new file 0644, where mkstemp alone would leave 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fFd, mode) != 0)
        fError = reason(errno);
}

void TextWriter::write(std::string_view aText) {
    if (!fStarted)
        begin();
    if (!fError.empty())
        return;
    if (fDirect)
        fHeld.append(aText);
    else
        writeAll(fFd, aText, fError);
}

// Starting here when nothing was written lets an empty text still produce an empty file.
bool TextWriter::commit(std::string& aError) {
    if (!fStarted)
        begin();
    if (fDirect && fError.empty()) {
        // A device or a pipe cannot be replaced; it takes the text as it comes.
        const int fd = ::open(fTarget.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            fError = reason(errno);
        else {
            const bool ok = writeAll(fd, fHeld, fError);
            std::string closeError;
            if (!closeChecked(fd, closeError) && ok)
                fError = closeError;
        }
    }
    if (fFd >= 0) {
        std::string closeError;
        const int fd = fFd;
        // Cleared first so that the destructor does not close or unlink a second time.
        fFd = -1;
        if (!closeChecked(fd, closeError) && fError.empty())
            fError = closeError;
        if (fError.empty() && ::rename(fTemp.data(), fTarget.c_str()) != 0)
            fError = reason(errno);
        if (!fError.empty())
            ::unlink(fTemp.data());
    }
    aError = fError;
    return fError.empty();
}

bool writeText(const std::string& aPath, const std::string& aText, std::string& aError) {
    TextWriter w(aPath);
    w.write(aText);
    return w.commit(aError);
}

bool writeStdout(const std::string& aText, std::string& aError) {
    errno = 0;
    if (std::fwrite(aText.data(), 1, aText.size(), stdout) == aText.size() && std::fflush(stdout) == 0)
        return true;
    aError = errno ? reason(errno) : std::string("write error");
    return false;
}

// ferror catches a write that failed earlier even if this flush succeeds. The flush's errno is
// saved because fclose may overwrite it.
bool closeStdout(std::string& aError) {
    errno = 0;
    const bool failedBefore = std::ferror(stdout) != 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flushErrno = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (!failedBefore && flushed && closed)
        return true;
    const int e = flushErrno ? flushErrno : errno;
    aError = e ? reason(e) : std::string("write error");
    return false;
}

} // namespace kravopt
