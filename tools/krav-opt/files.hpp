#pragma once
// Reading the input text and writing the results so that a failure is reported, never lost: every read
// and write is checked, and a result replaces an existing file only once it is written in full.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kravopt {

// The longest text read. A device or a pipe without end stops here instead of filling the memory.
inline constexpr std::size_t kMaxInputBytes = std::size_t(256) << 20;

// Reads the file aPath ("-": the standard input) into aText. A directory and a device (other than the
// standard input) are refused. On failure aError says why and aText is unspecified.
bool readText(const std::string& aPath, std::string& aText, std::string& aError);

// Writes aText to aPath. A regular file, or one that does not exist yet, is written as a temporary file
// beside it that is then renamed over it, so that a failure half-way leaves the old file as it was
// (a symbolic link stays and its target is replaced); a device or a pipe is written directly. On
// failure aError says why.
bool writeText(const std::string& aPath, const std::string& aText, std::string& aError);

// What writeText does, with the text given in pieces as it is made, so that a large result need not
// lie in memory whole: the file is replaced only by commit(), once every piece is in; a writer not
// committed leaves the old file as it was. A failure stops the writing, and commit() reports it.
class TextWriter {
  public:
    explicit TextWriter(std::string aPath) : fPath(std::move(aPath)) {}
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    void write(std::string_view aText);
    bool commit(std::string& aError);

  private:
    void begin();
    std::string fPath, fTarget, fError;
    std::string fHeld; // what a device or a pipe takes at the end
    std::vector<char> fTemp;
    int fFd = -1;
    bool fStarted = false, fDirect = false;
};

// Writes aText to the standard output and flushes it; on failure aError says why.
bool writeStdout(const std::string& aText, std::string& aError);
// Flushes and closes the standard output; on failure aError says why.
bool closeStdout(std::string& aError);

} // namespace kravopt
