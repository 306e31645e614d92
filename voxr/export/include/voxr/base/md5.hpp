#pragma once
// MD5 message digests (RFC 1321), for checksums of IR.

#include <cstddef>
#include <cstdint>

struct MemPool;

namespace CG {

class MD5 {
  public:
    MD5();
    ~MD5();

    void update(const unsigned char* aBytes, std::size_t aLength);
    // The text's bytes without the terminating zero; null adds nothing.
    void update(const char* aText);
    // Values are fed as their bytes, least significant first (4 bytes for ints, 1 for bool).
    void update(int aValue);
    void update(unsigned int aValue);
    void update(bool aValue);

    // The digest of everything fed so far; feeding may go on afterwards.
    const unsigned char* digest();
    // The digest as 32 lower-case hex digits, in aPool.
    char* digestToString(MemPool* aPool);

  private:
    void transform(const unsigned char* aBlock);

    std::uint32_t fState[4];
    std::uint64_t fBits = 0;
    unsigned char fBuffer[64];
    unsigned char fDigest[16];
};

} // namespace CG

namespace CG {
class Type;
} // namespace CG

// Feeds a description of aType into aDigest: kind, qualifiers, name and structure, the same bytes for
// equal types in every run (nothing depends on addresses). A named aggregate met again below itself
// (through a pointer) contributes its kind and name only.
void cg_type_update_md5(const CG::Type* aType, CG::MD5& aDigest);
void cg_type_update_md5(const CG::Type* aType, CG::MD5* aDigest);
