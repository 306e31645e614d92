#pragma once
// Function checksums: an MD5 digest per function of its parameters and body (operators, types,
// constants, flags, the names of the globals it uses, never the names of its parameters and locals)
// combined with what the functions it calls contribute; mutually recursive functions are summarised
// as one cycle. Equal functions get equal checksums in every run; FcnChecksumSanityChecker reports
// generated functions whose names and checksums disagree.

#include <string>

#include "voxr/base/md5.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/pair.hpp"

struct MemPool;

namespace CG {

class Const;
class Fcn;
class Scope;
class Type;
class Var;

// The state of one checksum computation, all of it in the caller's pool.
struct FcnChecksumContext {
    using CycleExits = GrowableArray<Pair<Fcn*, Fcn*>>;

    FcnChecksumContext(MemPool* aPool, int aNumFcns);
    ~FcnChecksumContext();
    FcnChecksumContext(const FcnChecksumContext&) = delete;
    FcnChecksumContext& operator=(const FcnChecksumContext&) = delete;

    MemPool* fPool;
    IdMap<Fcn*, MD5*>* fLocalChecksums;
    IdMap<Fcn*, MD5*>* fCycleOfFcn;    // the cycle checksum of each member of a cycle
    IdMap<Fcn*, int>* fCyclePositions; // a member's place among its cycle's sorted members
    IdMap<Fcn*, MD5*>* fFinalChecksums;
    IdMap<Type*, MD5*>* fTypeChecksums;
    IdMap<Const*, MD5*>* fConstChecksums;
    IdMap<Var*, MD5*>* fVarChecksums;
    IdMap<Fcn*, unsigned int>* fStackIndex; // exactly the functions on the cycle search's stack
    GrowableArray<Fcn*>* fFcnStack;
    GrowableArray<int>* fLowLinks;
    Fcn* fCurrentFcn;                      // the function whose local checksum is being made
    IdMap<MD5*, CycleExits*>* fCycleExits; // per cycle: the calls leaving it
    IdMap<MD5*, MD5*>* fCycleExitChecksums;
    int fVarCounter = 0;
    bool fIncludeName = false;
    // Local checksums of cycle members outside the list: they order the cycle but are no results.
    IdMap<Fcn*, MD5*>* fOutsideLocalChecksums = nullptr;
    // Each function's callees in body order, walked once.
    IdMap<Fcn*, GrowableArray<Fcn*>*>* fCallees = nullptr;
};

// Appends to aChecksums one final checksum per entry of aFcns (the caller owns it; it lives in aPool),
// or null for a function listed before. aIncludeName folds each listed function's own name in.
void cg_compute_functions_cfg_md5_checksums(GrowableArray<Fcn*>* aFcns, GrowableArray<MD5*>* aChecksums,
                                            MemPool* aPool, bool aIncludeName);
void cg_rename_functions_with_cfg_md5_checksums(GrowableArray<Fcn*>* aFcns, GrowableArray<MD5*>* aChecksums,
                                                MemPool* aPool);
void cg_util_functions_sanity_md5_checksums(GrowableArray<Fcn*>* aFcns, GrowableArray<MD5*>* aChecksums,
                                            MemPool* aPool);

// The local checksum of aFcn alone (its parameters and body, its name when aIncludeName), in aPool; the
// caller owns it.
MD5* cg_fcn_local_md5_checksum(Fcn* aFcn, MemPool* aPool, bool aIncludeName);

// The report of FcnChecksumSanityChecker: "\n", then one line per group of differently named functions
// with one checksum and one per name carried by functions with different checksums.
std::string cg_fcn_checksum_sanity_report(Scope* aScope);
// Mode 1: an assertion failure with the report when it has a line; mode 2: the report on standard
// output; otherwise the report is made and dropped.
void FcnChecksumSanityChecker(Scope* aScope, int aMode);

} // namespace CG
