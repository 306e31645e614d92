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

bool writeAll(int aFd, const std::string& aText, std::string& aError) {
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

bool closeChecked(int aFd, std::string& aError) {
    if (::close(aFd) == 0)
        return true;
    aError = reason(errno);
    return false;
}

// Where the text goes: the target of a symbolic link, else the path itself.
std::string resolved(const std::string& aPath) {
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

bool writeText(const std::string& aPath, const std::string& aText, std::string& aError) {
    const std::string target = resolved(aPath);
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        aError = reason(EISDIR);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced; it takes the text as it comes.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            aError = reason(errno);
            return false;
        }
        bool ok = writeAll(fd, aText, aError);
        std::string closeError;
        if (!closeChecked(fd, closeError) && ok) {
            aError = closeError;
            ok = false;
        }
        return ok;
    }

    std::vector<char> temp(target.begin(), target.end());
    const char* const kSuffix = ".tmp.XXXXXX";
    temp.insert(temp.end(), kSuffix, kSuffix + std::strlen(kSuffix) + 1);
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        aError = "cannot create a temporary file beside it: " + reason(errno);
        return false;
    }
    // The new file gets the old one's permissions, or those a new file would get.
    mode_t mode = 0;
    if (exists)
        mode = st.st_mode & 07777;
    else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::string error;
    bool ok = ::fchmod(fd, mode) == 0;
    if (!ok)
        error = reason(errno);
    ok = ok && writeAll(fd, aText, error);
    std::string closeError;
    if (!closeChecked(fd, closeError) && ok) {
        error = closeError;
        ok = false;
    }
    if (ok && ::rename(temp.data(), target.c_str()) != 0) {
        error = reason(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.data());
        aError = error;
    }
    return ok;
}

bool writeStdout(const std::string& aText, std::string& aError) {
    errno = 0;
    if (std::fwrite(aText.data(), 1, aText.size(), stdout) == aText.size() && std::fflush(stdout) == 0)
        return true;
    aError = errno ? reason(errno) : std::string("write error");
    return false;
}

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
