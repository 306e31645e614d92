// The listing of a function annotated with its ranges, written as it is made.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

#include "krav_xform/dom_core/analysis/range/localanalysisimpl.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace CG::analysis::range {

namespace {
// Text kept in fixed chunks as it is written: a long listing is neither copied while it grows nor held
// twice, as a string stream's buffer and the string made of it are.
class ChunkedText : public std::streambuf {
  public:
    ChunkedText() { grow(); }
    // Up to the first zero byte, as fputs writes a string.
    void writeTo(std::FILE* aOut) const {
        for (std::size_t k = 0; k < fChunks.size(); ++k) {
            const char* c = fChunks[k].get();
            const std::size_t n = k + 1 < fChunks.size() ? kChunk : static_cast<std::size_t>(pptr() - c);
            const char* zero = static_cast<const char*>(std::memchr(c, 0, n));
            std::fwrite(c, 1, zero ? static_cast<std::size_t>(zero - c) : n, aOut);
            if (zero)
                return;
        }
    }

  protected:
    int_type overflow(int_type aChar) override {
        if (traits_type::eq_int_type(aChar, traits_type::eof()))
            return traits_type::not_eof(aChar);
        grow();
        *pptr() = traits_type::to_char_type(aChar);
        pbump(1);
        return aChar;
    }
    std::streamsize xsputn(const char* aText, std::streamsize aCount) override {
        for (std::streamsize left = aCount; left > 0;) {
            if (pptr() == epptr())
                grow();
            const std::streamsize n = std::min<std::streamsize>(left, epptr() - pptr());
            std::memcpy(pptr(), aText, static_cast<std::size_t>(n));
            pbump(static_cast<int>(n));
            aText += n, left -= n;
        }
        return aCount;
    }

  private:
    static constexpr std::size_t kChunk = 1 << 16;
    void grow() {
        fChunks.emplace_back(new char[kChunk]);
        setp(fChunks.back().get(), fChunks.back().get() + kChunk);
    }
    std::vector<std::unique_ptr<char[]>> fChunks;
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
    ChunkedText text;
    std::ostream out(&text);
    pp.writeFcn(fFcn, out);
    fPrinting = false;
    // Written once whole, as the text was: what the printing itself reports comes before it.
    text.writeTo(aOut);
}

} // namespace CG::analysis::range
