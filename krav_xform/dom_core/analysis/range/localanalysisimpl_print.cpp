// The listing of a function annotated with its ranges, written as it is made.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>

#include "krav_xform/dom_core/analysis/range/localanalysisimpl.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace CG::analysis::range {

namespace {
// Text written out a chunk at a time as it is made: a long listing is never held whole, and an
// unbuffered stream gets one write a chunk.
class ChunkedOutput : public std::streambuf {
  public:
    explicit ChunkedOutput(std::FILE* aOut) : fOut(aOut) { setp(fChunk, fChunk + kChunk); }
    // Up to the first zero byte, as fputs writes a string.
    void flush() {
        const std::size_t n = static_cast<std::size_t>(pptr() - fChunk);
        if (fOut && n) {
            const char* zero = static_cast<const char*>(std::memchr(fChunk, 0, n));
            std::fwrite(fChunk, 1, zero ? static_cast<std::size_t>(zero - fChunk) : n, fOut);
            if (zero)
                fOut = nullptr;
        }
        setp(fChunk, fChunk + kChunk);
    }

  protected:
    int_type overflow(int_type aChar) override {
        if (traits_type::eq_int_type(aChar, traits_type::eof()))
            return traits_type::not_eof(aChar);
        flush();
        *pptr() = traits_type::to_char_type(aChar);
        pbump(1);
        return aChar;
    }
    std::streamsize xsputn(const char* aText, std::streamsize aCount) override {
        for (std::streamsize left = aCount; left > 0;) {
            if (pptr() == epptr())
                flush();
            const std::streamsize n = std::min<std::streamsize>(left, epptr() - pptr());
            std::memcpy(pptr(), aText, static_cast<std::size_t>(n));
            pbump(static_cast<int>(n));
            aText += n, left -= n;
        }
        return aCount;
    }

  private:
    static constexpr std::size_t kChunk = 1 << 16;
    std::FILE* fOut;
    char fChunk[kChunk];
};
} // namespace

void LocalAnalysisImpl::printAnnotated(std::FILE* aOut) {
    if (fPrinting)
        return;
    fPrinting = true;
    PrettyPrinter pp(fFcn->ctx());
    pp.setUserData(this);
    pp.setNodeCallback([this](const PrettyPrinter&, const Node* aNode) { return nodeNote(aNode); });
    pp.setTagDataCallback([this](const PrettyPrinter&, const CG_Obj* aObj) { return tableLines(aObj); });
    // The tools record what the analysis reports while it prints and write it after the run, so the
    // listing can go out as it is made.
    auto text = std::make_unique<ChunkedOutput>(aOut);
    std::ostream out(text.get());
    pp.writeFcn(fFcn, out);
    text->flush();
    fPrinting = false;
}

} // namespace CG::analysis::range
