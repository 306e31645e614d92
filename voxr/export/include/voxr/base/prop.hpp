#pragma once
// Property maps in the older C style: a named map from objects (any pointer) to pointer values, in a
// pool. A key may be given values again and again; lookups see the value given last. The map owns
// neither keys nor values.

struct MemPool;
struct CG_Ctx;

struct CG_Prop;

CG_Prop* cg_prop_create_1_to_n_ptr_map(CG_Ctx* aCtx, MemPool* aPool, const char* aName);
// The value given last for aKey, or null.
void* cg_prop_find_entry(const CG_Prop* aProp, const void* aKey);
void cg_prop_insert_entry(CG_Prop* aProp, const void* aKey, void* aValue);
int cg_prop_num_entries(const CG_Prop* aProp); // keys with a value
const char* cg_prop_name(const CG_Prop* aProp);
void cg_prop_destroy(CG_Prop* aProp);
