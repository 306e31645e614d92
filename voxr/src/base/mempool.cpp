#include "voxr/base/mempool.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "voxr/base/assert.hpp"
#include "voxr/base/irhooks.hpp"
#include "mempoolhome.hpp"

namespace {

constexpr std::uint32_t kMagicLive = 0x6b504f4cu; // "kPOL"
constexpr std::uint32_t kMagicFree = 0x6b465245u; // "kFRE": recycled, catches double recycling
constexpr std::size_t kGrain = 16;
constexpr std::size_t kSmallMax = 1024; // largest request served from chunks
constexpr std::size_t kNumClasses = kSmallMax / kGrain;
constexpr std::size_t kChunkBytes = 16 * 1024;
// Most pools (one per function's graph, one per analysis run) hold little. A pool's record sits at the
// start of its home, a block that it keeps as long as it lives (through resets and retirement too). A
// pool made roomy (a function's graph) has room in its home after the record for its first blocks: the
// graph of a small function then costs one allocation of the system, with nothing on the heap beside it.
// Other pools' homes are their records alone: many of them stay empty or nearly so (the pools of a
// pass's analyses on a deep loop nest), and room in each of them raised the pass's peak.
// The room holds a graph's record, its start and end and their edge, and a body of some twenty nodes;
// a graph whose maker knows its body is smaller asks for less (mempool_roomy_room).
constexpr std::size_t kRoomyHomeRoom = 1264;
// What a roomy home counts for when the chunks after it are sized (see nextChunkSize): with its first
// chunk, 2 KiB, as a plain pool's first two chunks.
constexpr std::size_t kRoomyHomeGrowthBytes = 1536;
// Past the home, chunks grow with the pool up to kChunkBytes. A plain pool's first chunk is 1 KiB; a
// roomy pool's is 512 B, so that its home and first chunk hold 2 KiB as a plain pool's first two chunks
// do, and from there on both hold as much in as many allocations.
constexpr std::size_t kFirstChunkBytes = 512;
constexpr std::size_t kPlainFirstChunkBytes = 1024;
constexpr int kNumChunkSizes = 6; // 512 B .. 16 KiB, each a power of two
static_assert(kFirstChunkBytes << (kNumChunkSizes - 1) == kChunkBytes);
// A pool that has grown large takes chunks of one huge page each, asked to be backed by huge pages: walks
// over a large graph then miss the TLB far less, and fault once per 2 MiB instead of once per 4 KiB. Only
// past kHugeAfterBytesPlain: the unused end of a pool's last huge chunk is resident too, and with a lower
// bound the many mid-sized pools of the passes on a large function raised their peak.
constexpr std::size_t kHugeChunkBytes = 2 * 1024 * 1024;
constexpr std::size_t kHugeAfterBytesPlain = 64 * 1024 * 1024;
// A pool that says it will hold at least this much takes huge chunks from its first one.
constexpr unsigned long long kHugeExpectMin = 2 * kHugeChunkBytes;
// Sized blocks: no header, a finer grain, their own free lists. A free one holds its link and the
// free mark, a value no pointer takes (not a canonical address), by which a second recycle is seen.
constexpr std::size_t kSizedGrain = 8;
constexpr std::size_t kSizedMin = 16;
// Nodes and edges are far below it; each pool has a list per class, and there is a pool per function.
constexpr std::size_t kSizedMax = 256;
constexpr std::size_t kNumSizedClasses = kSizedMax / kSizedGrain;
// The free lists of the sized classes up to 48 bytes (the nodes and edges of a graph) sit in the pool's
// record: nearly every graph gives a node back while it is built, and a table of all classes made then
// took a fifth of a small function's home. The next two classes are, in a graph's pool, only the nodes of
// a few rare kinds (members, comments, scope marks), and a context's variables find their table there
// once: with their lists the record missed the allocator's 16-byte step by 8, and so every function's
// home took 16 bytes more.
constexpr std::size_t kNumInlineSized = 48 / kSizedGrain;
constexpr std::uint64_t kSizedFreeMark = 0x6b46524565564f58ull;
constexpr std::uint32_t kLargeClass = 0xffffffffu;
// Blocks above kSmallMax that a pool which said it would be large carves from its huge chunks, in the
// sizes of the large blocks' steps, reused through free lists of their own: their memory then stays in
// the chunks the cache keeps for the next such pool.
constexpr std::uint32_t kMediumClass = 0xfffffffeu;
constexpr std::size_t kMediumMax = 128 * 1024; // with its headers; a sixteenth of a huge chunk
constexpr int kFirstMediumBin = 10 * 8; // of the large bins: a medium block is above 1 KiB
constexpr int kNumMediumBins = 64;      // up to kMediumMax's bin, 17 * 8
// The largest block the cache's plain lists keep. Larger ones are the old arrays of vectors that grew
// over a large function: kept, they lay idle beside what the same pass took from the heap outside the
// pools (one function of 10^5 statements, ConstantFold,CopyPropagation,DeadCodeElimination, peaked at
// 2.1x its IR with them and at 1.96x without), and the allocator maps and unmaps them cheaply against
// the work that fills them. Pools that said how much may be kept still keep theirs on the extra lists.
constexpr std::size_t kPlainLargeMax = 1024 * 1024;
// A small pool (it holds, with its request, no more than kSmallPoolBytes) that misses a large block of a
// size a miss gave back before finds the blocks of such sizes spared by its misses while the cache keeps
// no more than kKeptWithoutGivingBack (see MemPoolCache::giveBack).
constexpr std::size_t kSmallPoolBytes = 64 * 1024;
constexpr std::size_t kKeptWithoutGivingBack = 128 * 1024;
// Far more than any pool can hold; anything above is an overflowed size.
constexpr unsigned long long kMaxRequest = 1ull << 46;

struct BlockHeader {
    MemPool* pool;
    std::uint32_t sizeClass; // kLargeClass for a large block
    std::uint32_t magic;
};
static_assert(sizeof(BlockHeader) == kGrain);

struct LargeLink {
    LargeLink* prev;
    LargeLink* next;
    std::size_t bytes; // asked for, rounded to the grain
    std::size_t made;  // bytes made, with the link and the header; kMappedBit: mapped by the pool itself
};
static_assert(sizeof(LargeLink) % kGrain == 0);

constexpr std::size_t kMappedBit = 1; // made is a multiple of the grain
constexpr std::size_t kPageBytes = 4096;

struct MediumLink {
    std::size_t bytes; // asked for, rounded to the grain
    std::size_t made;  // bytes carved, with the link and the header
};
static_assert(sizeof(MediumLink) % kGrain == 0);

struct FreeCell {
    FreeCell* next;
};
struct SizedFreeCell {
    SizedFreeCell* next;
    std::uint64_t mark; // kSizedFreeMark
};

struct Chunk {
    Chunk* next;
    std::size_t bytes; // a power of two from kFirstChunkBytes to kChunkBytes, or kHugeChunkBytes (never the home)
};
static_assert(sizeof(Chunk) % kGrain == 0);

// Huge chunks are mapped and unmapped by the pool itself: from the allocator they came out of its heap
// once its threshold for mapping rose, and went back there, where neither the heap nor its huge pages
// were ever given back.
// aLength bytes (whole pages) mapped from a huge page's boundary and asked to be backed by huge pages.
void* mapHuge(std::size_t aLength) {
    // A huge page more, then what lies outside the aligned span goes back.
    const std::size_t span = aLength + kHugeChunkBytes;
    void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    char* base = static_cast<char*>(m);
    char* at = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base) + kHugeChunkBytes - 1) &
                                       ~(kHugeChunkBytes - 1));
    if (at > base)
        munmap(base, static_cast<std::size_t>(at - base));
    if (at + aLength < base + span)
        munmap(at + aLength, static_cast<std::size_t>(base + span - (at + aLength)));
    madvise(at, aLength, MADV_HUGEPAGE); // a hint: small pages serve where it is refused
    return at;
}

// Huge chunks hold nodes, and a node names its variable or constant by a 32-bit link in 8-byte units
// (+-16 GiB, voxr/cfg/node.hpp); those live in chunks from the heap. Mapped where the kernel chooses, near
// the top of the address space, every such link of a large graph went into the graph's table of far links
// (a hash lookup for each read, some 130 bytes a statement). So huge chunks are asked for just above the
// heap: a gap for it to grow, then one after the other, places given back taken again first. A hint the
// kernel does not honour costs only the far links.
class NearPlaces {
  public:
    void* map() {
        std::lock_guard<std::mutex> hold(fLock);
        if (!fNext) {
            const auto brk = reinterpret_cast<std::uintptr_t>(sbrk(0));
            fLow = brk;
            fNext = (brk + kGap + kHugeChunkBytes - 1) & ~(kHugeChunkBytes - 1);
        }
        for (int tries = 0; tries < 4; ++tries) {
            const bool reused = !fFreed.empty();
            const std::uintptr_t want = reused ? fFreed.back() : fNext;
            if (!reused && want + kHugeChunkBytes - fLow > kReach)
                break;
            void* m = mmap(reinterpret_cast<void*>(want), kHugeChunkBytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m == MAP_FAILED)
                return nullptr;
            if (reused)
                fFreed.pop_back();
            else
                fNext += kHugeChunkBytes;
            if (reinterpret_cast<std::uintptr_t>(m) == want) {
                madvise(m, kHugeChunkBytes, MADV_HUGEPAGE);
                return m;
            }
            munmap(m, kHugeChunkBytes); // someone else is there
        }
        return mapHuge(kHugeChunkBytes);
    }
    void unmap(void* aChunk) {
        munmap(aChunk, kHugeChunkBytes);
        const auto at = reinterpret_cast<std::uintptr_t>(aChunk);
        std::lock_guard<std::mutex> hold(fLock);
        if (at >= fLow && at < fNext)
            fFreed.push_back(at);
    }

  private:
    static constexpr std::uintptr_t kGap = std::uintptr_t(2) << 30;
    // The heap's start lies below fLow; what is mapped stays within the links' reach of all of it but
    // for a heap of more than about 4 GiB.
    static constexpr std::uintptr_t kReach = std::uintptr_t(12) << 30;
    std::mutex fLock;
    std::uintptr_t fLow = 0;
    std::uintptr_t fNext = 0;
    std::vector<std::uintptr_t> fFreed;
};
// Never destroyed: pools may give their chunks back after static destruction.
NearPlaces& nearPlaces() {
    static NearPlaces* places = new NearPlaces;
    return *places;
}

Chunk* newChunk(std::size_t aBytes) {
    if (aBytes != kHugeChunkBytes)
        return static_cast<Chunk*>(std::malloc(aBytes));
    return static_cast<Chunk*>(nearPlaces().map());
}
void freeChunk(Chunk* aChunk) {
    if (aChunk->bytes == kHugeChunkBytes)
        nearPlaces().unmap(aChunk);
    else
        std::free(aChunk);
}

// A large block of a pool that said it would be large, of a huge page or more: mapped as the huge
// chunks are.
LargeLink* mapLarge(std::size_t aMade) {
    return static_cast<LargeLink*>(mapHuge((aMade + kPageBytes - 1) & ~(kPageBytes - 1)));
}
std::size_t madeBytes(const LargeLink* aBlock) {
    return aBlock->made & ~kMappedBit;
}
// The bytes it holds from the system: a mapped one whole pages.
std::size_t heldBy(const LargeLink* aBlock) {
    return aBlock->made & kMappedBit ? (madeBytes(aBlock) + kPageBytes - 1) & ~(kPageBytes - 1) : aBlock->made;
}
void freeLarge(LargeLink* aBlock) {
    if (aBlock->made & kMappedBit)
        munmap(aBlock, heldBy(aBlock));
    else
        std::free(aBlock);
}

int chunkSizeIndex(std::size_t aBytes) {
    return __builtin_ctzll(aBytes / kFirstChunkBytes);
}

constexpr bool kSanitized = kMempoolSanitized;
// Under the address sanitizer freed memory goes back at once (a later use of it is caught), and no chunk
// is mapped by the pool (the leak checker reads only the allocator's memory for pointers).
constexpr bool kKeepFreedMemory = !kSanitized;
constexpr std::size_t kHugeAfterBytes = kSanitized ? ~std::size_t(0) : kHugeAfterBytesPlain;

// Large blocks are made in sizes of eight steps per power of two, so that a kept block serves any
// later request of its step.
constexpr int kStepsPerDoubling = 8;
constexpr int kNumLargeBins = 64 * kStepsPerDoubling;

int largeBin(std::size_t aBytes) {
    const int log2 = 63 - __builtin_clzll(static_cast<unsigned long long>(aBytes));
    if (log2 < 3)
        return static_cast<int>(aBytes);
    const std::size_t step = std::size_t(1) << (log2 - 3);
    const int sub = static_cast<int>((aBytes + step - 1) / step) - kStepsPerDoubling; // 0 .. 8
    return log2 * kStepsPerDoubling + sub;
}
std::size_t largeBinBytes(int aBin) {
    const int log2 = aBin / kStepsPerDoubling;
    const int sub = aBin % kStepsPerDoubling;
    return (std::size_t(kStepsPerDoubling + sub)) << (log2 - 3);
}

} // namespace

struct MemPoolCache {
    unsigned long long maxBytes = 0;
    unsigned long long bytes = 0;
    Chunk* chunks[kNumChunkSizes] = {};       // by chunkSizeIndex, linked through next
    Chunk* hugeChunks = nullptr;
    LargeLink* large[kNumLargeBins + 1] = {}; // by bin, linked through next
    // What pools that said they would be large give back is kept past maxBytes, on lists of its own, up
    // to the most one such pool has held: the next build of the same analysis then finds all of its
    // memory faulted in already, and no more than one such build's memory lies idle.
    unsigned long long extraBytes = 0;
    unsigned long long extraMax = 0;
    Chunk* extraHugeChunks = nullptr;
    // Chunks of the other sizes kept past maxBytes, for pools that said how much may be kept: the next
    // such build finds its chunks again, where a chunk it missed made room by giving back a large block
    // it would want later, and so on through the build.
    Chunk* extraChunks[kNumChunkSizes] = {};
    LargeLink* extraLarge[kNumLargeBins + 1] = {};
    // The bins that hold a block, so that the block next above a request and the largest ones are
    // found without a walk over the bins.
    static constexpr int kMaskWords = (kNumLargeBins + 64) / 64;
    std::uint64_t largeMask[kMaskWords] = {};
    std::uint64_t extraLargeMask[kMaskWords] = {};
    // Bins of the plain lists a miss gave a block of back, and of those the ones a small pool missed
    // afterwards: function after function the analyses' few sizes missed in turn, each miss giving back
    // the block the next one wanted (fcns: three a function, each a give-back, a malloc and a free).
    std::uint64_t givenBackMask[kMaskWords] = {};
    std::uint64_t sparedMask[kMaskWords] = {};
    unsigned long long mappedLargeBytes = 0; // of the large blocks kept, those the pools mapped
    // The most that one pool which said how much may be kept held, with what the cache kept beside it,
    // over such pools given back so far (see makeRoom).
    unsigned long long keepFootprint = 0;
    // Bytes makeRoom gave back to the allocator past what the requests since have asked of it.
    std::size_t heapCredit = 0;
    // Blocks that pools which may keep past the bound (builds) took from the lists kept past it, and
    // their count when a transform was last done (see giveBackExtraUnused). Other pools take from those
    // lists too, as from any: that is no build needing them.
    unsigned long long extraTaken = 0;
    unsigned long long extraTakenAtDone = 0;

    bool keep(std::size_t aBytes) {
        if (!kKeepFreedMemory || bytes + aBytes > maxBytes)
            return false;
        bytes += aBytes;
        return true;
    }
    bool keepExtra(std::size_t aBytes) {
        if (!kKeepFreedMemory || extraBytes + aBytes > extraMax)
            return false;
        extraBytes += aBytes;
        return true;
    }
    // aLarge: from a pool that said it would be large or how much may be kept.
    void putChunk(Chunk* aChunk, bool aLarge) {
        if (aLarge && keepExtra(aChunk->bytes)) {
            Chunk*& list =
                aChunk->bytes == kHugeChunkBytes ? extraHugeChunks : extraChunks[chunkSizeIndex(aChunk->bytes)];
            aChunk->next = list;
            list = aChunk;
            return;
        }
        if (!keep(aChunk->bytes)) {
            freeChunk(aChunk);
            return;
        }
        Chunk*& list = listOf(aChunk->bytes);
        aChunk->next = list;
        list = aChunk;
    }
    // A kept chunk of exactly aBytes (a chunk size), or null; aBuild: for a pool that may keep past the
    // bound.
    Chunk* takeChunk(std::size_t aBytes, bool aBuild = false) {
        Chunk*& extra = aBytes == kHugeChunkBytes ? extraHugeChunks : extraChunks[chunkSizeIndex(aBytes)];
        if (extra) {
            Chunk* c = extra;
            extra = c->next;
            extraBytes -= c->bytes;
            extraTaken += aBuild;
            return c;
        }
        Chunk*& list = listOf(aBytes);
        Chunk* c = list;
        if (c) {
            list = c->next;
            bytes -= c->bytes;
        }
        return c;
    }
    Chunk*& listOf(std::size_t aBytes) {
        return aBytes == kHugeChunkBytes ? hugeChunks : chunks[chunkSizeIndex(aBytes)];
    }
    static void setBit(std::uint64_t* aMask, int aBin) {
        aMask[aBin / 64] |= std::uint64_t(1) << (aBin % 64);
    }
    static void clearBit(std::uint64_t* aMask, int aBin) {
        aMask[aBin / 64] &= ~(std::uint64_t(1) << (aBin % 64));
    }
    // The lowest bin from aFrom to aTo (both included) that holds a block, or -1.
    static int firstBin(const std::uint64_t* aMask, int aFrom, int aTo) {
        for (int w = aFrom / 64; w <= aTo / 64; ++w) {
            std::uint64_t bits = aMask[w];
            if (w == aFrom / 64)
                bits &= ~std::uint64_t(0) << (aFrom % 64);
            if (bits) {
                const int bin = w * 64 + __builtin_ctzll(bits);
                return bin <= aTo ? bin : -1;
            }
        }
        return -1;
    }
    // The highest bin that holds a block, or -1.
    static int lastBin(const std::uint64_t* aMask) {
        for (int w = kMaskWords - 1; w >= 0; --w)
            if (aMask[w])
                return w * 64 + 63 - __builtin_clzll(aMask[w]);
        return -1;
    }
    void putLarge(LargeLink* aBlock, bool aLarge) {
        const int bin = largeBin(madeBytes(aBlock));
        if (aLarge && keepExtra(heldBy(aBlock))) {
            aBlock->next = extraLarge[bin];
            extraLarge[bin] = aBlock;
            setBit(extraLargeMask, bin);
        } else if (heldBy(aBlock) <= kPlainLargeMax && keep(heldBy(aBlock))) {
            aBlock->next = large[bin];
            large[bin] = aBlock;
            setBit(largeMask, bin);
        } else {
            freeLarge(aBlock);
            return;
        }
        if (aBlock->made & kMappedBit)
            mappedLargeBytes += heldBy(aBlock);
    }
    LargeLink* popLarge(bool aExtra, int aBin) {
        LargeLink*& list = aExtra ? extraLarge[aBin] : large[aBin];
        LargeLink* l = list;
        list = l->next;
        if (!list)
            clearBit(aExtra ? extraLargeMask : largeMask, aBin);
        (aExtra ? extraBytes : bytes) -= heldBy(l);
        if (l->made & kMappedBit)
            mappedLargeBytes -= heldBy(l);
        return l;
    }
    // A kept block of bin aBin, else the smallest kept one of the bins above it up to twice its size
    // (the block keeps the size it was made with), or null.
    LargeLink* takeLarge(int aBin, bool aBuild) {
        const int top = std::min(aBin + kStepsPerDoubling, kNumLargeBins);
        const int extra = firstBin(extraLargeMask, aBin, top);
        const int plain = firstBin(largeMask, aBin, top);
        if (extra >= 0 && (plain < 0 || extra <= plain)) {
            extraTaken += aBuild;
            return popLarge(true, extra);
        }
        return plain >= 0 ? popLarge(false, plain) : nullptr;
    }
    // Before a pool asks the system for aBytes more: kept memory of other sizes goes back first, at
    // least as much, so that it serves the request instead of lying idle beside it (the allocator
    // hands it out again, a mapping gives its pages back). The smallest block that covers the request
    // alone, else the largest blocks first; the plain lists before those kept for large pools; of the
    // plain chunks only those of the largest size (the pools of small functions live on the smaller
    // ones); each block goes once, so the cost stays linear. For memory the pool maps itself
    // (aMapped), only what the pools mapped is of use: a block given back to the allocator stays in
    // its heap.
    // aSparesExtra (see sparesKept): the lists kept past the bound stay. A build made again over one
    // large function missed a few blocks at each run, and every miss gave back a block that a later
    // request of the same build or of the next one missed in turn: each build faulted in hundreds of
    // megabytes anew, at 10^6 statements a tenth of its time.
    // For a pool past a large pool's size (aLargePool), what went back to the allocator serves the
    // requests after it until they have taken as much (heapCredit): without that, each small chunk such
    // a pool missed in a first build gave back a large block of its own (4 MB and more for a 2 KB chunk,
    // some 80 MB over a 10^6-statement use-def build), which the next build then faulted in again.
    // Smaller pools give back at each miss as before: there the blocks kept raised pipelines' peaks.
    // aSmallPool: a small pool's miss for a large block.
    void makeRoom(std::size_t aBytes, bool aMapped, bool aSparesExtra, bool aLargePool, bool aSmallPool = false) {
        if (!kKeepFreedMemory)
            return;
        if (aMapped || !aLargePool) {
            heapCredit = 0;
            giveBack(aBytes, aMapped, aSparesExtra, aSmallPool);
            return;
        }
        if (heapCredit >= aBytes) {
            heapCredit -= aBytes;
            return;
        }
        const std::size_t need = aBytes - heapCredit;
        const std::size_t freed = giveBack(need, false, aSparesExtra);
        heapCredit = freed > need ? freed - need : 0;
    }
    // makeRoom's giving back of at least aBytes; what went back.
    // A small pool's miss (aSmallPool) for a size given back before spares the plain lists' blocks of
    // such sizes while little is kept; a block given back marks its bin.
    std::size_t giveBack(std::size_t aBytes, bool aMapped, bool aSparesExtra, bool aSmallPool = false) {
        std::size_t freed = 0;
        if (aSmallPool && !aMapped) {
            const int missed = largeBin(aBytes);
            if (givenBackMask[missed / 64] >> (missed % 64) & 1)
                setBit(sparedMask, missed);
        }
        const bool spare = aSmallPool && !aMapped && bytes + extraBytes <= kKeptWithoutGivingBack;
        for (bool extra : {false, true}) {
            if (extra && aSparesExtra)
                break;
            LargeLink** lists = extra ? extraLarge : large;
            std::uint64_t* mask = extra ? extraLargeMask : largeMask;
            if (!aMapped) {
                // The bins that may give a block back: all, or those not spared.
                const bool spareHere = spare && !extra;
                std::uint64_t open[kMaskWords];
                const std::uint64_t* search = mask;
                if (spareHere) {
                    for (int w = 0; w < kMaskWords; ++w)
                        open[w] = mask[w] & ~sparedMask[w];
                    search = open;
                }
                // A larger block than needed would be missed by the next build's request of its size,
                // which would give back another in turn; then the largest first.
                int bin = firstBin(search, largeBin(aBytes), kNumLargeBins);
                if (bin < 0 && freed < aBytes)
                    bin = lastBin(search);
                for (; bin >= 0; bin = freed < aBytes ? lastBin(search) : -1) {
                    LargeLink* l = popLarge(extra, bin);
                    freed += heldBy(l);
                    freeLarge(l);
                    if (aSmallPool && !extra)
                        setBit(givenBackMask, bin);
                    if (spareHere)
                        open[bin / 64] = mask[bin / 64] & ~sparedMask[bin / 64];
                }
            } else {
                // Mapped blocks are made of a huge page or more only: the bins below hold none.
                const int low = largeBin(kHugeChunkBytes) - kStepsPerDoubling;
                for (int bin = lastBin(mask); freed < aBytes && mappedLargeBytes && bin >= low;
                     bin = bin > low ? lastBinBelow(mask, bin) : -1) {
                    for (LargeLink** at = &lists[bin]; *at && freed < aBytes;) {
                        LargeLink* l = *at;
                        if (!(l->made & kMappedBit)) {
                            at = &l->next;
                            continue;
                        }
                        *at = l->next;
                        (extra ? extraBytes : bytes) -= heldBy(l);
                        mappedLargeBytes -= heldBy(l);
                        freed += heldBy(l);
                        freeLarge(l);
                    }
                    if (!lists[bin])
                        clearBit(mask, bin);
                }
            }
            if (freed >= aBytes)
                return freed;
            Chunk*& huge = extra ? extraHugeChunks : hugeChunks;
            while (huge && freed < aBytes) {
                Chunk* c = huge;
                huge = c->next;
                (extra ? extraBytes : bytes) -= c->bytes;
                freed += c->bytes;
                freeChunk(c);
            }
            // Then chunks of the largest plain size, which pools take only once they have grown: up to
            // the bound of them lay idle through a second use-def build over a deep nest, which asked
            // for large blocks only (1.9x10^5 statements: ConstantFold,CopyPropagation,
            // DeadCodeElimination 1.92x -> 1.90x the IR). Freed side by side, the allocator joins them.
            if (!aMapped && !extra && freed < aBytes) {
                Chunk*& grown = chunks[kNumChunkSizes - 1];
                while (grown && freed < aBytes) {
                    Chunk* c = grown;
                    grown = c->next;
                    bytes -= c->bytes;
                    freed += c->bytes;
                    freeChunk(c);
                }
            }
        }
        return freed;
    }
    // Gives back to the system all that is kept past the bound (see extraBytes). Not counted as credit:
    // the allocator serves any request from it, not only the large pools' misses.
    void giveBackExtra() {
        if (!extraBytes)
            return;
        for (int k = 0; k < kNumChunkSizes; ++k)
            while (Chunk* c = extraChunks[k]) {
                extraChunks[k] = c->next;
                extraBytes -= c->bytes;
                freeChunk(c);
            }
        while (Chunk* c = extraHugeChunks) {
            extraHugeChunks = c->next;
            extraBytes -= c->bytes;
            freeChunk(c);
        }
        for (int b = lastBin(extraLargeMask); b >= 0; b = lastBin(extraLargeMask))
            freeLarge(popLarge(true, b));
    }
    // At the end of a transform: what is kept past the bound goes back unless a build of the transform
    // took some of it (the peephole's pools after ConstantFoldUD took a few chunks, no build). A pass that builds again over the same function (rounds, or function after
    // function) takes it, and so does one that builds the same chains right after (no faults in its
    // first build); the memory a pass left that the next did not take lay idle under that one's peak and
    // those after it.
    void giveBackExtraUnused() {
        if (extraTaken == extraTakenAtDone)
            giveBackExtra();
        extraTakenAtDone = extraTaken;
    }
    // The highest bin below aBin that holds a block, or -1.
    static int lastBinBelow(const std::uint64_t* aMask, int aBin) {
        for (int w = (aBin - 1) / 64; aBin > 0 && w >= 0; --w) {
            std::uint64_t bits = aMask[w];
            if (w == (aBin - 1) / 64 && (aBin % 64))
                bits &= (std::uint64_t(1) << (aBin % 64)) - 1;
            if (bits)
                return w * 64 + 63 - __builtin_clzll(bits);
        }
        return -1;
    }
    ~MemPoolCache() {
        for (int k = 0; k < kNumChunkSizes; ++k)
            while (Chunk* c = takeChunk(kFirstChunkBytes << k))
                freeChunk(c);
        while (Chunk* c = takeChunk(kHugeChunkBytes))
            freeChunk(c);
        for (int b = 0; b <= kNumLargeBins; ++b) {
            while (extraLarge[b])
                freeLarge(popLarge(true, b));
            while (large[b])
                freeLarge(popLarge(false, b));
        }
    }
};

// What few pools need (a text of their own, a leak report, what a cache may keep of them, the lists of
// large and medium blocks) lives in a record of its own, made at the first need and kept through resets:
// a graph's pool seldom needs any of it, and its home is its record and the room after it.
struct PoolRare {
    char* labelText = nullptr;     // malloc'd
    char* leakReportDir = nullptr; // where a leak report goes (malloc'd); null: none
    // What its cache may keep of it past the cache's bound (0: nothing beyond the bound); a large
    // pool that said nothing of it keeps all it gives back.
    unsigned long long keepUpTo = 0;
    // Bytes it has given back to its cache since it was made or reset. A build gives back all it took,
    // so the next build of the same size finds it all there when the cache may keep this much.
    unsigned long long given = 0;
    // Its large blocks, doubly linked; the first has no previous.
    LargeLink* largeFirst = nullptr;
    std::size_t largeHeld = 0; // bytes of its large blocks, as made or mapped
    // Free medium blocks by large bin from kFirstMediumBin, made in the pool's own room at the first one.
    FreeCell** mediumFreeLists = nullptr;
    // Free sized blocks of the classes above the record's (see MemPool::sizedFreeHead), made so too.
    SizedFreeCell** sizedFreeLists = nullptr;
    // Of a pool that said how much may be kept: the most it has held with what its cache kept beside it.
    unsigned long long footprint = 0;
    // The headers past a block's own of its large and medium blocks in use (links, the rest of a step).
    unsigned long long linkOverhead = 0;
    // What the record's 32-bit counts carried past their range.
    std::uint32_t liveBlocksHigh = 0;
    std::uint32_t headedBlocksHigh = 0;
};

// A pool's label when it is made is its owner's file and line, which outlive it. The record keeps an
// index of the pair (the same few places make all pools), not the pair itself.
struct PoolSite {
    const char* file;
    int line;
};
namespace {
std::mutex gSitesMutex;
std::vector<PoolSite>* gSites = nullptr; // index - 1; never freed (pools of static owners outlive exit)
using SiteKey = std::pair<const char*, int>;
struct SiteKeyHash {
    std::size_t operator()(const SiteKey& aKey) const {
        return std::hash<const char*>()(aKey.first) * 31 + std::size_t(aKey.second);
    }
};
std::unordered_map<SiteKey, std::uint32_t, SiteKeyHash>* gSiteIndex = nullptr;

// Looked up in the table under its lock; a few of the latest per thread first, as pools are made far
// more often than places change.
std::uint32_t poolSiteIndex(const char* aFile, int aLine) {
    struct Recent {
        const char* file = nullptr;
        int line = 0;
        std::uint32_t index = 0;
    };
    // A pass's analyses make several pools per function from places of their own: with 16 slots, one ask
    // in eighteen took the lock and the table, as the texts' addresses happened to share slots.
    static thread_local Recent recent[64];
    // Mixed, so that the places of one pass do not share slots by where their texts happen to lie.
    const std::uint64_t mix = (reinterpret_cast<std::uintptr_t>(aFile) + std::uint64_t(unsigned(aLine)) * 0x9e3779b97f4a7c15ull) *
                              0xff51afd7ed558ccdull;
    Recent& slot = recent[mix >> 58];
    if (slot.index && slot.file == aFile && slot.line == aLine)
        return slot.index;
    std::lock_guard<std::mutex> lock(gSitesMutex);
    if (!gSites)
        gSites = new std::vector<PoolSite>;
    if (!gSiteIndex)
        gSiteIndex = new std::unordered_map<SiteKey, std::uint32_t, SiteKeyHash>;
    std::uint32_t& index = (*gSiteIndex)[{aFile, aLine}];
    if (!index) {
        gSites->push_back({aFile, aLine});
        index = static_cast<std::uint32_t>(gSites->size());
    }
    slot = {aFile, aLine, index};
    return index;
}

PoolSite poolSite(std::uint32_t aIndex) {
    std::lock_guard<std::mutex> lock(gSitesMutex);
    return (*gSites)[aIndex - 1];
}

struct PoolOwner {
    MemPoolTally* tally;
    MemPoolCache* cache;
};
constexpr PoolOwner kNoOwner{nullptr, nullptr};
using OwnerKey = std::pair<MemPoolTally*, MemPoolCache*>;
struct OwnerKeyHash {
    std::size_t operator()(const OwnerKey& aKey) const {
        return std::hash<void*>()(aKey.first) * 31 + std::hash<void*>()(aKey.second);
    }
};
// One record for each pair asked for (a context makes two: its own pools have no cache), freed when the
// tally goes (mempool_tally_gone), or the cache of a pair without a tally; the records by that one.
std::unordered_map<OwnerKey, PoolOwner*, OwnerKeyHash>* gOwners = nullptr;
std::unordered_map<const void*, std::vector<PoolOwner*>>* gOwnersByHolder = nullptr;
// Raised when records are freed: what a thread remembers from before is not looked at again (a tally
// made later at the same address is another's).
std::atomic<unsigned> gOwnersEpoch{0};

const PoolOwner* poolOwner(MemPoolTally* aTally, MemPoolCache* aCache) {
    if (!aTally && !aCache)
        return &kNoOwner;
    // The pair is kept beside the record, so a record freed since is never read.
    struct Recent {
        MemPoolTally* tally = nullptr;
        MemPoolCache* cache = nullptr;
        const PoolOwner* owner = nullptr;
        unsigned epoch = 0;
    };
    static thread_local Recent recent[2];
    const unsigned epoch = gOwnersEpoch.load(std::memory_order_acquire);
    // An empty one holds no pair asked for (one of the two is set).
    if (recent[0].tally == aTally && recent[0].cache == aCache && recent[0].epoch == epoch)
        return recent[0].owner;
    if (recent[1].tally == aTally && recent[1].cache == aCache && recent[1].epoch == epoch)
        return recent[1].owner;
    std::lock_guard<std::mutex> lock(gSitesMutex);
    if (!gOwners) {
        gOwners = new std::unordered_map<OwnerKey, PoolOwner*, OwnerKeyHash>;
        gOwnersByHolder = new std::unordered_map<const void*, std::vector<PoolOwner*>>;
    }
    PoolOwner*& o = (*gOwners)[{aTally, aCache}];
    if (!o) {
        o = new PoolOwner{aTally, aCache};
        (*gOwnersByHolder)[aTally ? static_cast<const void*>(aTally) : aCache].push_back(o);
    }
    recent[1] = recent[0];
    recent[0] = {aTally, aCache, o, epoch};
    return o;
}
} // namespace

// One record for every pool, at the start of its home (see kRoomyHomeRoom), and there is a pool per
// function's graph: its rare parts are in a record of their own, made only when needed.
struct MemPool {
    explicit MemPool(std::uint16_t aRoom16)
        : room16(static_cast<std::uint8_t>(aRoom16)), hugeFromStart(false), nextChunkShift(aRoom16 ? 0 : 1) {}
    // The label: a text of its own (given, or put together at the first ask), else the owner's file and
    // line (their index, see poolSiteIndex; 0: none).
    std::uint16_t site = 0;
    std::uint8_t room16 : 7;    // the room for blocks in its home, in grains (0: none)
    bool hugeFromStart : 1;     // it said it would be large: huge chunks only
    // The size of its next chunk, kFirstChunkBytes shifted left by it.
    std::uint8_t nextChunkShift;
    std::uint32_t chunkUnits = 0; // of all its chunks, the home left out, in kFirstChunkBytes
    bool roomy() const { return room16 != 0; }
    mutable PoolRare* rareParts = nullptr; // malloc'd
    PoolRare* rare() const { return rareParts; }
    PoolRare& makeRare() const {
        if (!rareParts) {
            void* at = std::malloc(sizeof(PoolRare));
            if (!at)
                throw std::bad_alloc();
            rareParts = new (at) PoolRare;
        }
        return *rareParts;
    }
    unsigned long long keepUpTo() const { return rareParts ? rareParts->keepUpTo : 0; }
    bool keptPastBound() const { return hugeFromStart || keepUpTo(); }
    LargeLink* largeFirst() const { return rareParts ? rareParts->largeFirst : nullptr; }
    std::size_t largeHeld() const { return rareParts ? rareParts->largeHeld : 0; }
    Chunk* chunks = nullptr; // the home is not one of them
    char* bump = homeRoom(); // next free byte of the newest chunk, or of the home before the first
    char* bumpEnd = homeEnd();
    std::size_t nextChunkBytes() const { return kFirstChunkBytes << nextChunkShift; }
    void setNextChunkBytes(std::size_t aBytes) {
        nextChunkShift = static_cast<std::uint8_t>(__builtin_ctzll(aBytes / kFirstChunkBytes));
    }
    // Free small blocks by class, made in the pool's own room at the first one given back: most graphs'
    // pools never give one back, and the table in the pool's record took half of its heap.
    FreeCell** freeLists = nullptr;
    // Free sized blocks by class: the small classes here (from 16 bytes, the least a sized block takes),
    // the others in a table made in the pool's own room at the first such block given back, named by the
    // rare record (a pool per function's graph, and most of them small; a graph's nodes and edges are
    // all of the small classes).
    static_assert(kSizedMin == 2 * kSizedGrain);
    SizedFreeCell* inlineSizedFree[kNumInlineSized - 1] = {};
    SizedFreeCell* sizedFreeHead(std::size_t aClass) const {
        if (aClass < kNumInlineSized)
            return inlineSizedFree[aClass - 1];
        return rareParts && rareParts->sizedFreeLists ? rareParts->sizedFreeLists[aClass - kNumInlineSized] : nullptr;
    }
    SizedFreeCell*& sizedFreeList(std::size_t aClass);
    void linkLarge(LargeLink* aBlock) {
        PoolRare& r = makeRare();
        aBlock->prev = nullptr;
        aBlock->next = r.largeFirst;
        if (r.largeFirst)
            r.largeFirst->prev = aBlock;
        r.largeFirst = aBlock;
    }
    void unlinkLarge(LargeLink* aBlock) {
        (aBlock->prev ? aBlock->prev->next : rareParts->largeFirst) = aBlock->next;
        if (aBlock->next)
            aBlock->next->prev = aBlock->prev;
    }
    FreeCell*& mediumFreeList(int aBin);
    unsigned long long total = 0;
    unsigned long long peak = 0;
    // Counts of 32 bits, as a graph's pool has a record and there is one per function; what they carry
    // past that goes to the rare record.
    std::uint32_t liveBlocksLow = 0;
    std::uint32_t headedBlocksLow = 0; // blocks in use that have a header (ordinary ones), see usedBytes
    std::size_t chunkBytes() const { return std::size_t(chunkUnits) * kFirstChunkBytes; }
    void addChunkBytes(std::size_t aBytes) {
        const std::size_t units = chunkUnits + aBytes / kFirstChunkBytes;
        if (units > UINT32_MAX)
            throw std::bad_alloc();
        chunkUnits = static_cast<std::uint32_t>(units);
    }
    unsigned long long liveBlocks() const {
        return (rareParts ? (unsigned long long)rareParts->liveBlocksHigh << 32 : 0) + liveBlocksLow;
    }
    unsigned long long headedBlocks() const {
        return (rareParts ? (unsigned long long)rareParts->headedBlocksHigh << 32 : 0) + headedBlocksLow;
    }
    // Headers and large blocks' links of the blocks in use.
    unsigned long long overhead() const {
        return headedBlocks() * sizeof(BlockHeader) + (rareParts ? rareParts->linkOverhead : 0);
    }
    // One block more or less in a count whose low part wrapped.
    [[gnu::noinline]] void carryLive(int aBlocks) { makeRare().liveBlocksHigh += aBlocks; }
    [[gnu::noinline]] void carryHeaded(int aBlocks) { makeRare().headedBlocksHigh += aBlocks; }
    static bool step(std::uint32_t& aLow, int aBlocks) {
        return aBlocks > 0 ? __builtin_add_overflow(aLow, 1u, &aLow) : __builtin_sub_overflow(aLow, 1u, &aLow);
    }
    void countHeaded(int aBlocks) {
        if (__builtin_expect(step(headedBlocksLow, aBlocks), 0))
            carryHeaded(aBlocks);
    }
    MemPool* listPrev = nullptr; // the list of pools of one owner (a context)
    MemPool* listNext = nullptr;
    // The owner's running sum over its pools and where released memory is kept for its next pools:
    // the same for all pools of a context, so one record of the pair (see poolOwner).
    const PoolOwner* owner = &kNoOwner;
    MemPoolTally* tally() const { return owner->tally; }
    MemPoolCache* cache() const { return owner->cache; }

    // Bytes more in use (a delta below zero wrapped, as account passes it), and bytes given back: a free
    // lowers the totals only, so their peaks need no look. For paths that step the counts themselves.
    void addBytes(std::size_t aBytes) {
        total += aBytes;
        if (total > peak)
            peak = total;
        if (MemPoolTally* t = owner->tally) {
            t->total += aBytes;
            if (t->total > t->peak)
                t->peak = t->total;
        }
    }
    void dropBytes(std::size_t aBytes) {
        total -= aBytes;
        if (MemPoolTally* t = owner->tally)
            t->total -= aBytes;
    }
    void account(long long aDelta, int aBlocks) {
        if (__builtin_expect(step(liveBlocksLow, aBlocks), 0))
            carryLive(aBlocks);
        addBytes(static_cast<std::size_t>(aDelta));
    }

    // The cache keeps, past its bound, as much as a pool that said it would be large gave back, or
    // as much of it as the pool said may be kept. Only such a pool counts what it gives back: it has
    // its rare record from the time it said so (a pool gives nothing back that it did not take since).
    void noteGiven(unsigned long long aBytes) {
        if (!rareParts)
            return;
        PoolRare& r = *rareParts;
        r.given += aBytes;
        if (cache() && keptPastBound())
            cache()->extraMax = std::max(cache()->extraMax, hugeFromStart ? r.given : std::min(r.given, r.keepUpTo));
    }

    // The home's room after the record.
    char* homeRoom() { return reinterpret_cast<char*>(this) + kRecordBytes; }
    char* homeEnd() { return reinterpret_cast<char*>(this) + homeBytes(); }
    std::size_t homeBytes() const { return kRecordBytes + std::size_t(room16) * kGrain; }
    static const std::size_t kRecordBytes;

    void releaseAll() {
        // What it took at its worst bounds what the next such pools may keep beside their blocks.
        if (cache() && keepUpTo()) {
            cache()->keepFootprint = std::max(cache()->keepFootprint, rareParts->footprint);
            rareParts->footprint = 0;
        }
        noteGiven(chunkBytes() + largeHeld());
        if (rareParts)
            rareParts->given = 0;
        for (Chunk* c = chunks; c;) {
            Chunk* next = c->next;
            if (cache())
                cache()->putChunk(c, keptPastBound());
            else
                freeChunk(c);
            c = next;
        }
        chunks = nullptr;
        chunkUnits = 0;
        bump = homeRoom();
        bumpEnd = homeEnd();
        freeLists = nullptr; // it lay in the home or a chunk
        std::fill(std::begin(inlineSizedFree), std::end(inlineSizedFree), nullptr);
        if (rareParts) {
            rareParts->mediumFreeLists = nullptr; // so did it
            rareParts->sizedFreeLists = nullptr; // so did it
            for (LargeLink* l = rareParts->largeFirst; l;) {
                LargeLink* next = l->next;
                if (cache())
                    cache()->putLarge(l, keptPastBound());
                else
                    freeLarge(l);
                l = next;
            }
            rareParts->largeFirst = nullptr;
            rareParts->largeHeld = 0;
            rareParts->linkOverhead = 0;
            rareParts->liveBlocksHigh = 0;
            rareParts->headedBlocksHigh = 0;
        }
        if (tally())
            tally()->total -= total;
        total = 0;
        liveBlocksLow = 0;
        headedBlocksLow = 0;
    }
};

// A multiple of 8 only: the allocator's blocks hold 8 bytes less than a multiple of 16 without waste, and
// the blocks carved after the record are aligned as they need (the sized ones to 8).
constexpr std::size_t MemPool::kRecordBytes = (sizeof(MemPool) + kSizedGrain - 1) & ~(kSizedGrain - 1);
static_assert(alignof(MemPool) <= kSizedGrain);
// Most of the home is room for blocks.
static_assert(MemPool::kRecordBytes <= 136);
static_assert(MemPool::kRecordBytes == kMempoolRecordBytes);
static_assert(kRoomyHomeRoom / kGrain < 128); // MemPool::room16
static_assert(sizeof(PoolRare) <= 88);
static_assert(kPlainFirstChunkBytes == kFirstChunkBytes << 1);

namespace {

// Whether a miss of aPool for aBytes more may leave the memory kept past the bound where it is: the pool
// said how much may be kept, such a pool took as much as a large pool before, and what it holds, what is
// kept beside it and the request stay within the most that an earlier such pool took with what was kept
// then, and an eighth more. What a build made again asks for lies there already, and the process held as
// much before; beyond that, the miss gives memory back as any other. Below a large pool's size faulting
// in again costs little beside the build, and the kept memory raised the peaks of pipelines on mid-sized
// functions.
bool sparesKept(const MemPool* aPool, std::size_t aBytes) {
    if (!aPool->keepUpTo() || aPool->cache()->keepFootprint < kHugeAfterBytes)
        return false;
    const unsigned long long total = aPool->chunkBytes() + aPool->largeHeld() + aPool->cache()->extraBytes + aBytes;
    const unsigned long long most = aPool->cache()->keepFootprint;
    return total <= most + (most >> 3);
}
// Whether aPool holds as much as a large pool (see makeRoom).
bool largePool(const MemPool* aPool) {
    return aPool->chunkBytes() + aPool->largeHeld() >= kHugeAfterBytes;
}
// After aPool took more from its cache or the system.
void noteFootprint(const MemPool* aPool) {
    if (aPool->keepUpTo() && aPool->cache()) {
        const unsigned long long now = aPool->chunkBytes() + aPool->largeHeld() + aPool->cache()->extraBytes;
        aPool->rareParts->footprint = std::max(aPool->rareParts->footprint, now);
    }
}

[[noreturn]] void failAllocation(const char* aText) {
    client_assertion_failed("voxr/src/base/mempool", __LINE__, aText);
    throw std::bad_alloc();
}

BlockHeader* headerOf(const void* aBlock) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(aBlock)) -
                                          sizeof(BlockHeader));
}

// The size of the chunk after aHeld bytes of home and chunks: a power of two near half of them, so that
// the room not carved yet in the newest chunk stays near a third of the pool (doubling each chunk left up
// to a half of it idle, most of a small function's graph).
std::size_t nextChunkSize(std::size_t aHeld, std::size_t aFirst) {
    const std::size_t half = aHeld / 2;
    if (half <= aFirst)
        return aFirst;
    if (half >= kChunkBytes)
        return kChunkBytes;
    return std::size_t(1) << (63 - __builtin_clzll(static_cast<unsigned long long>(half)));
}

// aNeed bytes at the start of a new chunk, made when they do not fit in the newest one.
[[gnu::noinline]] char* carveInNewChunk(MemPool* aPool, std::size_t aNeed) {
    std::size_t bytes = aPool->hugeFromStart || aPool->chunkBytes() >= kHugeAfterBytes ? kHugeChunkBytes
                                                                                      : aPool->nextChunkBytes();
    while (bytes < sizeof(Chunk) + aNeed)
        bytes *= 2;
    auto* c = aPool->cache() ? aPool->cache()->takeChunk(bytes, aPool->keptPastBound()) : nullptr;
    if (!c && aPool->cache())
        aPool->cache()->makeRoom(bytes, bytes == kHugeChunkBytes, sparesKept(aPool, bytes), largePool(aPool));
    if (!c)
        c = newChunk(bytes);
    if (!c)
        throw std::bad_alloc();
    aPool->addChunkBytes(bytes);
    noteFootprint(aPool);
    aPool->setNextChunkBytes(
        std::max(aPool->nextChunkBytes(), aPool->roomy() ? nextChunkSize(kRoomyHomeGrowthBytes + aPool->chunkBytes(), kFirstChunkBytes)
                                                     : nextChunkSize(aPool->chunkBytes(), kPlainFirstChunkBytes)));
    c->next = aPool->chunks;
    c->bytes = bytes;
    aPool->chunks = c;
    aPool->bump = reinterpret_cast<char*>(c) + sizeof(Chunk);
    aPool->bumpEnd = reinterpret_cast<char*>(c) + bytes;
    char* at = aPool->bump;
    aPool->bump = at + aNeed;
    return at;
}

// aNeed bytes of the newest chunk at a multiple of aAlign (sized blocks leave the bump pointer on a
// multiple of their own grain only); a new chunk when they do not fit. Inline: most of the pool's
// blocks are carved, and the call cost a third of the carving.
[[gnu::always_inline]] inline char* carve(MemPool* aPool, std::size_t aNeed, std::size_t aAlign) {
    char* at =
        reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(aPool->bump) + aAlign - 1) & ~(aAlign - 1));
    if (at > aPool->bumpEnd || static_cast<std::size_t>(aPool->bumpEnd - at) < aNeed) [[unlikely]]
        return carveInNewChunk(aPool, aNeed);
    aPool->bump = at + aNeed;
    return at;
}

void* allocSmall(MemPool* aPool, std::size_t aClass) {
    if (FreeCell* cell = aPool->freeLists ? aPool->freeLists[aClass] : nullptr) {
        aPool->freeLists[aClass] = cell->next;
        auto* h = headerOf(cell);
        h->magic = kMagicLive;
        return cell;
    }
    auto* h =
        reinterpret_cast<BlockHeader*>(carve(aPool, sizeof(BlockHeader) + (aClass + 1) * kGrain, kGrain));
    h->pool = aPool;
    h->sizeClass = static_cast<std::uint32_t>(aClass);
    h->magic = kMagicLive;
    return h + 1;
}

} // namespace

FreeCell*& MemPool::mediumFreeList(int aBin) {
    FreeCell**& mediumFreeLists = makeRare().mediumFreeLists;
    if (!mediumFreeLists) {
        // In the pool's own room, outside its accounting, as the sized blocks' lists.
        constexpr std::size_t listBytes = kNumMediumBins * sizeof(FreeCell*);
        static_assert(listBytes <= kSmallMax);
        mediumFreeLists = static_cast<FreeCell**>(allocSmall(this, listBytes / kGrain - 1));
        std::memset(mediumFreeLists, 0, listBytes);
    }
    return mediumFreeLists[aBin - kFirstMediumBin];
}

SizedFreeCell*& MemPool::sizedFreeList(std::size_t aClass) {
    if (aClass < kNumInlineSized)
        return inlineSizedFree[aClass - 1];
    SizedFreeCell**& sizedFreeLists = makeRare().sizedFreeLists;
    if (!sizedFreeLists) {
        // An ordinary block of the pool, outside its accounting (as the pool's own memory).
        constexpr std::size_t listBytes = (kNumSizedClasses - kNumInlineSized) * sizeof(SizedFreeCell*);
        static_assert(listBytes <= kSmallMax && listBytes % kGrain == 0);
        sizedFreeLists = static_cast<SizedFreeCell**>(allocSmall(this, listBytes / kGrain - 1));
        std::memset(sizedFreeLists, 0, listBytes);
    }
    return sizedFreeLists[aClass - kNumInlineSized];
}

namespace {

void* allocMedium(MemPool* aPool, std::size_t aBytes, std::size_t aMade) {
    const int bin = largeBin(aMade);
    FreeCell*& list = aPool->mediumFreeList(bin);
    MediumLink* m;
    if (FreeCell* cell = list) {
        list = cell->next;
        m = reinterpret_cast<MediumLink*>(headerOf(cell)) - 1;
    } else {
        m = reinterpret_cast<MediumLink*>(carve(aPool, aMade, kGrain));
        m->made = aMade;
    }
    m->bytes = aBytes;
    auto* h = reinterpret_cast<BlockHeader*>(m + 1);
    h->pool = aPool;
    h->sizeClass = kMediumClass;
    h->magic = kMagicLive;
    return h + 1;
}

void* allocLarge(MemPool* aPool, std::size_t aBytes) {
    if (aPool->hugeFromStart) {
        const std::size_t made = largeBinBytes(largeBin(sizeof(MediumLink) + sizeof(BlockHeader) + aBytes));
        if (made <= kMediumMax)
            return allocMedium(aPool, aBytes, made);
    }
    LargeLink* l = nullptr;
    std::size_t made = sizeof(LargeLink) + sizeof(BlockHeader) + aBytes;
    if (aPool->cache() && kKeepFreedMemory) {
        // Made in the size of its step, so that it can serve any request of that step once kept.
        const int bin = largeBin(made);
        made = largeBinBytes(bin);
        l = aPool->cache()->takeLarge(bin, aPool->keptPastBound());
    }
    if (l) {
        made = l->made; // as it was made: a step or a few above the request
    } else {
        const bool map = aPool->hugeFromStart && made >= kHugeChunkBytes;
        if (aPool->cache())
            aPool->cache()->makeRoom(made, map, sparesKept(aPool, made), largePool(aPool),
                                     aPool->chunkBytes() + aPool->largeHeld() + made <= kSmallPoolBytes);
        if (map) {
            l = mapLarge(made);
            made |= kMappedBit;
        } else {
            l = static_cast<LargeLink*>(std::malloc(made));
        }
    }
    if (!l)
        throw std::bad_alloc();
    l->bytes = aBytes;
    l->made = made;
    aPool->linkLarge(l);
    aPool->rareParts->largeHeld += heldBy(l);
    noteFootprint(aPool);
    auto* h = reinterpret_cast<BlockHeader*>(l + 1);
    h->pool = aPool;
    h->sizeClass = kLargeClass;
    h->magic = kMagicLive;
    return h + 1;
}

} // namespace

namespace {
char* copyText(const char* aText) {
    if (!aText)
        return nullptr;
    const std::size_t n = std::strlen(aText) + 1;
    return static_cast<char*>(std::memcpy(std::malloc(n), aText, n));
}
} // namespace

namespace {
void setSite(MemPool* aPool, const char* aFile, int aLine) {
    if (!aFile)
        aFile = "";
    const std::uint32_t index = poolSiteIndex(aFile, aLine);
    if (index <= UINT16_MAX) {
        aPool->site = static_cast<std::uint16_t>(index);
        return;
    }
    // Past the places an index holds (never so far): the text, as a label given.
    aPool->site = 0;
    PoolRare& r = aPool->makeRare();
    std::free(r.labelText);
    const std::string text = std::string(aFile) + ':' + std::to_string(aLine);
    r.labelText = copyText(text.c_str());
}

MemPool* newPool(std::uint16_t aRoom16 = 0) {
    void* home = std::malloc(MemPool::kRecordBytes + std::size_t(aRoom16) * kGrain);
    if (!home)
        throw std::bad_alloc();
    return new (home) MemPool(aRoom16);
}
} // namespace

MemPool* mempool_create(const char* aLabel) {
    auto* p = newPool();
    if (aLabel)
        p->makeRare().labelText = copyText(aLabel);
    return p;
}

MemPool* mempool_create_roomy_at(const char* aFile, int aLine, std::size_t aRoom) {
    auto* p = newPool(static_cast<std::uint16_t>(mempool_roomy_room(aRoom) / kGrain));
    setSite(p, aFile, aLine);
    return p;
}

void mempool_preset_counts_for_test(MemPool* aPool, unsigned long long aLiveBlocks, unsigned long long aHeaded) {
    PoolRare& r = aPool->makeRare();
    aPool->liveBlocksLow = static_cast<std::uint32_t>(aLiveBlocks);
    r.liveBlocksHigh = static_cast<std::uint32_t>(aLiveBlocks >> 32);
    aPool->headedBlocksLow = static_cast<std::uint32_t>(aHeaded);
    r.headedBlocksHigh = static_cast<std::uint32_t>(aHeaded >> 32);
}

unsigned long long mempool_record_bytes() {
    return MemPool::kRecordBytes;
}

bool mempool_roomy(const MemPool* aPool) {
    return aPool->roomy();
}

static_assert(kRoomStep % kGrain == 0 && mempool_room_class(kRoomyHomeRoom) == kNumRoomClasses - 1);

std::size_t mempool_roomy_room(std::size_t aRoom) {
    if (aRoom == 0 || aRoom > kRoomyHomeRoom)
        return kRoomyHomeRoom;
    return std::min(kRoomyHomeRoom, (aRoom + kRoomStep - 1) & ~(kRoomStep - 1));
}

std::size_t mempool_home_room(const MemPool* aPool) {
    return std::size_t(aPool->room16) * kGrain;
}

MemPool* mempool_create_at(const char* aFile, int aLine) {
    auto* p = newPool();
    setSite(p, aFile, aLine);
    return p;
}

namespace {
// Writes the leak report line of a pool about to go, where it asked for one.
void reportLeaks(const MemPool* aPool) {
    const PoolRare* r = aPool->rare();
    if (r && r->leakReportDir && aPool->liveBlocks() && kqGetFeatureValueFcn(KQFEAT_KRAVPoolInternalLeakDetection)) {
        std::ofstream out(std::string(r->leakReportDir) + "/PoolLeakReport.txt", std::ios::app);
        const char* label = mempool_label(aPool);
        if (out)
            out << (*label ? label : "pool") << ": " << aPool->liveBlocks() << " blocks, " << aPool->total
                << " bytes still in use\n";
    }
}

// Gives back all the pool holds, its texts too; the record stays.
void emptyRecord(MemPool* aPool) {
    reportLeaks(aPool);
    mempool_list_unlink(aPool);
    aPool->releaseAll();
    if (PoolRare* r = aPool->rare()) {
        // Most have neither text (the analyses' pools, retired by the hundred thousand): no call then.
        if (r->labelText)
            std::free(r->labelText);
        if (r->leakReportDir)
            std::free(r->leakReportDir);
        static_assert(std::is_trivially_destructible_v<PoolRare>);
        new (static_cast<void*>(r)) PoolRare;
    }
}
} // namespace

void mempool_destroy(MemPool* aPool) {
    if (!aPool)
        return;
    emptyRecord(aPool);
    std::free(aPool->rare());
    static_assert(std::is_trivially_destructible_v<MemPool>);
    std::free(aPool); // its home
}

void mempool_retire(MemPool* aPool) {
    if (!aPool)
        return;
    emptyRecord(aPool);
    // Nothing of the record needs a destructor: made anew, it is a pool of no owner. Its rare record,
    // emptied, stays for the pool it becomes again (the pools of a pass's analyses, one per function,
    // take a large block each).
    static_assert(std::is_trivially_destructible_v<MemPool>);
    const std::uint16_t room16 = aPool->room16;
    PoolRare* rare = aPool->rare();
    new (static_cast<void*>(aPool)) MemPool(room16);
    aPool->rareParts = rare;
}

std::size_t mempool_retire_keeping_a_chunk(MemPool* aPool, std::size_t aMostBytes) {
    if (!aPool)
        return 0;
    // A pool that took no more than a plain chunk's largest size keeps its largest chunk, where the
    // pool it becomes again starts: used alike, it takes a few chunks where it took some ten (a small
    // function's use-def build). A larger one keeps a chunk of the first size, the one a new plain pool
    // takes first. Only a chunk of its own: one taken for the purpose raised the peaks of pipelines.
    Chunk** keptAt = nullptr;
    if (kKeepFreedMemory && aPool->cache() && !aPool->roomy() && !aPool->hugeFromStart) {
        const bool small = aPool->chunkBytes() <= kChunkBytes;
        for (Chunk** at = &aPool->chunks; *at; at = &(*at)->next) {
            const std::size_t bytes = (*at)->bytes;
            if (bytes <= aMostBytes && (small ? !keptAt || bytes > (*keptAt)->bytes : bytes == kPlainFirstChunkBytes))
                keptAt = at;
        }
    }
    if (!keptAt) {
        mempool_retire(aPool);
        return 0;
    }
    Chunk* kept = *keptAt;
    *keptAt = kept->next;
    const std::size_t keep = kept->bytes;
    aPool->chunkUnits -= static_cast<std::uint32_t>(keep / kFirstChunkBytes);
    const PoolOwner* owner = aPool->owner;
    mempool_retire(aPool);
    // Its owner stays: the chunk goes back to that cache when the record goes, and the pool it becomes
    // again for the same owner needs no new record of the pair.
    aPool->owner = owner;
    kept->next = nullptr;
    aPool->chunks = kept;
    aPool->addChunkBytes(keep);
    aPool->setNextChunkBytes(nextChunkSize(keep, kPlainFirstChunkBytes));
    aPool->bump = reinterpret_cast<char*>(kept) + sizeof(Chunk);
    aPool->bumpEnd = reinterpret_cast<char*>(kept) + keep;
    return keep;
}

MemPool* mempool_revive(MemPool* aRetired, const char* aFile, int aLine) {
    setSite(aRetired, aFile, aLine);
    return aRetired;
}

void mempool_list_insert_after(MemPool* aPosition, MemPool* aPool) {
    if (!aPosition || !aPool || aPosition == aPool)
        return;
    mempool_list_unlink(aPool);
    aPool->listPrev = aPosition;
    aPool->listNext = aPosition->listNext;
    if (aPosition->listNext)
        aPosition->listNext->listPrev = aPool;
    aPosition->listNext = aPool;
}

bool mempool_listed(const MemPool* aPool) {
    return aPool && (aPool->listPrev || aPool->listNext);
}

void mempool_list_unlink(MemPool* aPool) {
    if (!aPool)
        return;
    if (aPool->listPrev)
        aPool->listPrev->listNext = aPool->listNext;
    if (aPool->listNext)
        aPool->listNext->listPrev = aPool->listPrev;
    aPool->listPrev = aPool->listNext = nullptr;
}

MemPool* mempool_list_next(MemPool* aFirst, MemPool* aCurrent) {
    if (!aFirst || !aCurrent)
        return nullptr;
    MemPool* next = aCurrent->listNext;
    return next == aFirst ? nullptr : next;
}

namespace {
// The pool's bytes move from its tally to aTally, and its owner becomes aOwner (of aTally).
void moveToTally(MemPool* aPool, MemPoolTally* aTally, const PoolOwner* aOwner) {
    if (aPool->tally())
        aPool->tally()->total -= aPool->total;
    aPool->owner = aOwner;
    if (aTally) {
        aTally->total += aPool->total;
        if (aTally->total > aTally->peak)
            aTally->peak = aTally->total;
    }
}
} // namespace

void mempool_set_tally_and_cache(MemPool* aPool, MemPoolTally* aTally, MemPoolCache* aCache) {
    if (!aPool)
        return;
    // As mempool_set_cache: blocks already made keep the cache they have.
    if (aPool->chunks || aPool->largeFirst())
        aCache = aPool->cache();
    if (aPool->tally() != aTally || aPool->cache() != aCache)
        moveToTally(aPool, aTally, poolOwner(aTally, aCache));
}

void mempool_set_tally(MemPool* aPool, MemPoolTally* aTally) {
    if (!aPool || aPool->tally() == aTally)
        return;
    moveToTally(aPool, aTally, poolOwner(aTally, aPool->cache()));
}

namespace {
// The records of pairs of aHolder's (a tally, or a cache without a tally) go.
void forgetOwners(const void* aHolder) {
    if (!aHolder)
        return;
    std::lock_guard<std::mutex> lock(gSitesMutex);
    if (!gOwnersByHolder)
        return;
    const auto at = gOwnersByHolder->find(aHolder);
    if (at == gOwnersByHolder->end())
        return;
    gOwnersEpoch.fetch_add(1, std::memory_order_acq_rel);
    for (PoolOwner* o : at->second) {
        gOwners->erase({o->tally, o->cache});
        delete o;
    }
    gOwnersByHolder->erase(at);
}
} // namespace

void mempool_tally_gone(MemPoolTally* aTally) {
    forgetOwners(aTally);
}

std::size_t mempool_owner_records_for_test() {
    std::lock_guard<std::mutex> lock(gSitesMutex);
    return gOwners ? gOwners->size() : 0;
}

MemPoolTally* mempool_tally(const MemPool* aPool) {
    return aPool ? aPool->tally() : nullptr;
}

MemPoolCache* mempool_cache_create(unsigned long long aMaxBytes) {
    auto* c = new MemPoolCache;
    c->maxBytes = aMaxBytes;
    return c;
}

void mempool_cache_destroy(MemPoolCache* aCache) {
    forgetOwners(aCache);
    delete aCache;
}

unsigned long long mempool_cache_bytes(const MemPoolCache* aCache) {
    return aCache ? aCache->bytes + aCache->extraBytes : 0;
}

void mempool_cache_give_back_extra(MemPoolCache* aCache) {
    if (aCache)
        aCache->giveBackExtra();
}

void mempool_cache_note_transform_done(MemPoolCache* aCache) {
    if (aCache)
        aCache->giveBackExtraUnused();
}

void mempool_set_cache(MemPool* aPool, MemPoolCache* aCache) {
    // Blocks already made keep the size they were made with, which a cache's bins may not take.
    if (aPool && !aPool->chunks && !aPool->largeFirst())
        aPool->owner = poolOwner(aPool->tally(), aCache);
}

void mempool_expect_bytes(MemPool* aPool, unsigned long long aBytes) {
    if (aPool && aBytes >= kHugeExpectMin && !kSanitized) {
        aPool->makeRare(); // it counts what it gives back from now on
        aPool->hugeFromStart = true;
    }
}

void mempool_keep_up_to(MemPool* aPool, unsigned long long aBytes) {
    if (aPool && !kSanitized)
        aPool->makeRare().keepUpTo = aBytes;
}

void mempool_set_leak_report_log_dir(MemPool* aPool, CG_Ctx* /*aCtx*/, const char* aDirectory) {
    if (!aPool)
        return;
    PoolRare& r = aPool->makeRare();
    std::free(r.leakReportDir);
    r.leakReportDir = aDirectory && *aDirectory ? copyText(aDirectory) : nullptr;
}

namespace {
// Every request, whatever its size or the pool's state; the usual one takes the path below.
[[gnu::noinline]] void* allocFastAny(MemPool* aPool, unsigned long long aBytes) {
    if (aBytes > kMaxRequest)
        failAllocation("mempool_alloc_fast: requested size cannot be allocated");
    if (aBytes == 0)
        aBytes = 1;
    const std::size_t rounded = (static_cast<std::size_t>(aBytes) + kGrain - 1) & ~(kGrain - 1);
    void* block;
    if (rounded <= kSmallMax) {
        block = allocSmall(aPool, rounded / kGrain - 1);
    } else {
        block = allocLarge(aPool, rounded);
        aPool->rareParts->linkOverhead += mempool_block_bytes(block) - sizeof(BlockHeader) - rounded;
    }
    aPool->countHeaded(1);
    aPool->account(static_cast<long long>(rounded), 1);
    return block;
}
} // namespace

// The analyses take and give back small blocks by the million (fcns: some 300 per function), and the
// general path's calls and spills cost as much again as the work: a small block from a free list or
// the newest chunk, with counts far from their ends, is served here without a call; the rest goes on.
void* mempool_alloc_fast(MemPool* aPool, unsigned long long aBytes) {
    if (aBytes - 1 >= kSmallMax || aPool->liveBlocksLow == UINT32_MAX || aPool->headedBlocksLow == UINT32_MAX)
        [[unlikely]] return allocFastAny(aPool, aBytes);
    const std::size_t rounded = (static_cast<std::size_t>(aBytes) + kGrain - 1) & ~(kGrain - 1);
    const std::size_t k = rounded / kGrain - 1;
    void* block;
    if (FreeCell* cell = aPool->freeLists ? aPool->freeLists[k] : nullptr) {
        aPool->freeLists[k] = cell->next;
        headerOf(cell)->magic = kMagicLive;
        block = cell;
    } else {
        const std::size_t need = sizeof(BlockHeader) + rounded;
        char* at = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(aPool->bump) + kGrain - 1) &
                                           ~(kGrain - 1));
        if (at > aPool->bumpEnd || static_cast<std::size_t>(aPool->bumpEnd - at) < need) [[unlikely]]
            return allocFastAny(aPool, aBytes);
        aPool->bump = at + need;
        auto* h = reinterpret_cast<BlockHeader*>(at);
        h->pool = aPool;
        h->sizeClass = static_cast<std::uint32_t>(k);
        h->magic = kMagicLive;
        block = h + 1;
    }
    ++aPool->headedBlocksLow;
    ++aPool->liveBlocksLow;
    aPool->addBytes(rounded);
    return block;
}

namespace {
[[gnu::noinline]] void recycleAny(const void* aBlock) {
    BlockHeader* h = headerOf(aBlock);
    if (h->magic != kMagicLive) {
        client_assertion_failed("voxr/src/base/mempool", __LINE__, "block recycled twice or not from a pool");
        return;
    }
    MemPool* pool = h->pool;
    h->magic = kMagicFree;
    if (h->sizeClass == kLargeClass) {
        auto* l = reinterpret_cast<LargeLink*>(h) - 1;
        pool->account(-static_cast<long long>(l->bytes), -1);
        pool->countHeaded(-1);
        pool->rareParts->linkOverhead -= madeBytes(l) - sizeof(BlockHeader) - l->bytes;
        pool->unlinkLarge(l);
        pool->rareParts->largeHeld -= heldBy(l);
        if (pool->cache()) {
            pool->noteGiven(heldBy(l));
            pool->cache()->putLarge(l, pool->keptPastBound());
        } else {
            freeLarge(l);
        }
        return;
    }
    if (h->sizeClass == kMediumClass) {
        auto* m = reinterpret_cast<MediumLink*>(h) - 1;
        pool->account(-static_cast<long long>(m->bytes), -1);
        pool->countHeaded(-1);
        pool->rareParts->linkOverhead -= m->made - sizeof(BlockHeader) - m->bytes;
        FreeCell*& list = pool->mediumFreeList(largeBin(m->made));
        auto* cell = static_cast<FreeCell*>(const_cast<void*>(aBlock));
        cell->next = list;
        list = cell;
        return;
    }
    pool->account(-static_cast<long long>((h->sizeClass + 1) * kGrain), -1);
    pool->countHeaded(-1);
    auto* cell = static_cast<FreeCell*>(const_cast<void*>(aBlock));
    if (!pool->freeLists) {
        // Outside the pool's accounting, as the sized blocks' lists.
        constexpr std::size_t listBytes = kNumClasses * sizeof(FreeCell*);
        static_assert(listBytes <= kSmallMax);
        pool->freeLists = static_cast<FreeCell**>(allocSmall(pool, listBytes / kGrain - 1));
        std::memset(pool->freeLists, 0, listBytes);
    }
    cell->next = pool->freeLists[h->sizeClass];
    pool->freeLists[h->sizeClass] = cell;
}
} // namespace

// As mempool_alloc_fast, a small block of a pool that has its free lists and counts away from zero
// goes back without a call.
void mempool_recycle(const void* aBlock) {
    if (!aBlock)
        return;
    BlockHeader* h = headerOf(aBlock);
    MemPool* pool;
    if (h->magic != kMagicLive || h->sizeClass >= kNumClasses || !(pool = h->pool)->freeLists ||
        pool->liveBlocksLow == 0 || pool->headedBlocksLow == 0) [[unlikely]] {
        recycleAny(aBlock);
        return;
    }
    h->magic = kMagicFree;
    const std::size_t bytes = (std::size_t(h->sizeClass) + 1) * kGrain;
    --pool->liveBlocksLow;
    --pool->headedBlocksLow;
    pool->dropBytes(bytes);
    auto* cell = static_cast<FreeCell*>(const_cast<void*>(aBlock));
    cell->next = pool->freeLists[h->sizeClass];
    pool->freeLists[h->sizeClass] = cell;
}

namespace {
// The bytes of a sized block of at most kSizedMax.
inline std::size_t sizedBytes(unsigned long long aBytes) {
    return aBytes <= kSizedMin ? kSizedMin : (aBytes + kSizedGrain - 1) & ~(kSizedGrain - 1);
}
} // namespace

unsigned long long mempool_sized_block_bytes(unsigned long long aBytes) {
    if (aBytes > kSizedMax) { // an ordinary block: see mempool_alloc_sized
        const unsigned long long rounded = (aBytes + kGrain - 1) & ~(kGrain - 1);
        return sizeof(BlockHeader) + rounded + (rounded > kSmallMax ? sizeof(LargeLink) : 0);
    }
    return sizedBytes(aBytes);
}

namespace {
// A sized block of aBytes (class aClass) of any class, whatever the pool's state.
[[gnu::noinline]] void* allocSizedAny(MemPool* aPool, std::size_t aBytes, std::size_t aClass) {
    SizedFreeCell* cell = aPool->sizedFreeHead(aClass);
    if (cell) {
        aPool->sizedFreeList(aClass) = cell->next;
        // Freed cells lie cold by the time a later pass takes them: the next of the class is asked for now.
        __builtin_prefetch(cell->next);
    } else
        cell = reinterpret_cast<SizedFreeCell*>(carve(aPool, aBytes, kSizedGrain));
    cell->mark = 0; // fresh room may hold the mark of a cell freed before
    aPool->account(static_cast<long long>(aBytes), 1);
    return cell;
}
} // namespace

void* mempool_alloc_sized(MemPool* aPool, unsigned long long aBytes) {
    // Only small objects are made this way; a larger one takes an ordinary block.
    if (aBytes > kSizedMax)
        return mempool_alloc_fast(aPool, aBytes);
    const std::size_t bytes = sizedBytes(aBytes);
    const std::size_t k = bytes / kSizedGrain - 1;
    // A node or edge (a class of the record's lists) from a free cell or the newest chunk is served here
    // without a call, so that nothing is kept in saved registers (see mempool_alloc_fast).
    if (k >= kNumInlineSized || aPool->liveBlocksLow == UINT32_MAX) [[unlikely]]
        return allocSizedAny(aPool, bytes, k);
    SizedFreeCell* cell = aPool->inlineSizedFree[k - 1];
    if (cell) {
        aPool->inlineSizedFree[k - 1] = cell->next;
        __builtin_prefetch(cell->next);
    } else {
        char* at = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(aPool->bump) + kSizedGrain - 1) &
                                           ~(kSizedGrain - 1));
        if (at > aPool->bumpEnd || static_cast<std::size_t>(aPool->bumpEnd - at) < bytes) [[unlikely]]
            return allocSizedAny(aPool, bytes, k);
        aPool->bump = at + bytes;
        cell = reinterpret_cast<SizedFreeCell*>(at);
    }
    cell->mark = 0;
    ++aPool->liveBlocksLow;
    aPool->addBytes(bytes);
    return cell;
}

namespace {
[[gnu::noinline]] void recycleSizedAny(MemPool* aPool, const void* aBlock, unsigned long long aBytes) {
    if (aBytes > kSizedMax) {
        mempool_recycle(aBlock);
        return;
    }
    auto* cell = static_cast<SizedFreeCell*>(const_cast<void*>(aBlock));
    if (cell->mark == kSizedFreeMark) {
        client_assertion_failed("voxr/src/base/mempool", __LINE__, "block recycled twice or not from a pool");
        return;
    }
    const std::size_t bytes = sizedBytes(aBytes);
    const std::size_t k = bytes / kSizedGrain - 1;
    aPool->account(-static_cast<long long>(bytes), -1);
    cell->mark = kSizedFreeMark;
    SizedFreeCell*& list = aPool->sizedFreeList(k);
    cell->next = list;
    list = cell;
}
} // namespace

// A node or edge (a class of the record's lists) of a pool whose count is away from zero goes back here,
// without a call (see mempool_recycle).
void mempool_recycle_sized(MemPool* aPool, const void* aBlock, unsigned long long aBytes) {
    if (!aBlock)
        return;
    auto* cell = static_cast<SizedFreeCell*>(const_cast<void*>(aBlock));
    const std::size_t bytes = sizedBytes(aBytes);
    const std::size_t k = bytes / kSizedGrain - 1;
    if (aBytes > kSizedMax || k >= kNumInlineSized || cell->mark == kSizedFreeMark || aPool->liveBlocksLow == 0)
        [[unlikely]] {
        recycleSizedAny(aPool, aBlock, aBytes);
        return;
    }
    --aPool->liveBlocksLow;
    aPool->dropBytes(bytes);
    cell->mark = kSizedFreeMark;
    SizedFreeCell*& list = aPool->inlineSizedFree[k - 1];
    cell->next = list;
    list = cell;
}

void* mempool_alloc_home_first(MemPool* aPool, std::size_t aBytes) {
    if (!aPool->roomy() || aPool->bump != aPool->homeRoom() || aBytes > kSizedMax ||
        sizedBytes(aBytes) > mempool_home_room(aPool))
        failAllocation("mempool_alloc_home_first: not a fresh roomy pool with room for the block");
    // Nothing carved yet, so no free cell either: the block is the room's start.
    return mempool_alloc_sized(aPool, aBytes);
}

MemPool* mempool_of(const void* aBlock) {
    return aBlock ? headerOf(aBlock)->pool : nullptr;
}
unsigned long long mempool_block_bytes(const void* aBlock) {
    if (!aBlock)
        return 0;
    const BlockHeader* h = headerOf(aBlock);
    if (h->sizeClass == kLargeClass)
        return madeBytes(reinterpret_cast<const LargeLink*>(h) - 1); // as made, with its headers
    if (h->sizeClass == kMediumClass)
        return reinterpret_cast<const MediumLink*>(h)[-1].made;
    return (h->sizeClass + 1) * kGrain + sizeof(BlockHeader);
}
unsigned long long mempool_total(const MemPool* aPool) {
    return aPool->total;
}
unsigned long long mempool_peak(const MemPool* aPool) {
    return aPool->peak;
}
unsigned long long mempool_live_blocks(const MemPool* aPool) {
    return aPool->liveBlocks();
}
unsigned long long mempool_used_bytes(const MemPool* aPool) {
    return aPool->total + aPool->overhead();
}
unsigned long long mempool_held_bytes(const MemPool* aPool) {
    // From the counts the record keeps, not a walk over the chunks' and large blocks' cold headers: the
    // analyses ask it at every build.
    return aPool->homeBytes() - MemPool::kRecordBytes + aPool->chunkBytes() + aPool->largeHeld();
}
unsigned long long mempool_mapped_bytes(const MemPool* aPool) {
    unsigned long long mapped = 0;
    for (const Chunk* c = aPool->chunks; c; c = c->next)
        if (c->bytes == kHugeChunkBytes)
            mapped += c->bytes;
    for (const LargeLink* l = aPool->largeFirst(); l; l = l->next)
        mapped += l->made & kMappedBit ? heldBy(l) : 0;
    return mapped;
}
void mempool_reset(MemPool* aPool) {
    aPool->releaseAll();
}
const char* mempool_label(const MemPool* aPool) {
    const PoolRare* r = aPool->rare();
    if ((!r || !r->labelText) && aPool->site) {
        const PoolSite site = poolSite(aPool->site);
        const std::string text = std::string(site.file) + ':' + std::to_string(site.line);
        aPool->makeRare().labelText = copyText(text.c_str());
        r = aPool->rare();
    }
    return r && r->labelText ? r->labelText : "";
}
