// Tables: an array part for the keys 1..n and a chained hash part, with 16.16 keys.
#include "systems/pico8/lua/lstate.hpp"

namespace vantile::p8::lua {

// Keeps table entries in two places: whole keys within range sit in an array slot, other keys in
// nodes chained from a main position picked by hashing. A missed read yields the address of
// luaO_nilobject(), and luaH_set compares against that address to decide whether luaH_newkey must
// add the key. When no free node is left, rehash counts the live keys and picks new sizes, and
// luaH_resize places the entries anew. Tables without a hash part share one static node, which
// must not be written or freed.
constexpr int MAXBITS = 30;
constexpr int MAXASIZE = 1 << MAXBITS;

// With size 0, lastfree equals node, so getfreepos fails at once and the first insert goes to
// rehash instead of writing to this shared node.
Node luaH_dummynode_ = {{{nullptr}, LUA_TNIL}, {{nullptr}, LUA_TNIL}, nullptr};
static Node* dummynode() { return &luaH_dummynode_; }

static Node* gnode(const Table* t, int i) { return &t->node[i]; }
static Node* hashpow2(const Table* t, uint32_t n) { return gnode(t, int(n & uint32_t(sizenode(t) - 1))); }
// The divisor is forced odd: 8 nodes give n % 7, and a single node gives n % 1, which is slot 0.
static Node* hashmod(const Table* t, uint32_t n) { return gnode(t, int(n % uint32_t((sizenode(t) - 1) | 1))); }
static Node* hashpointer(const Table* t, const void* p) {
    return hashmod(t, uint32_t(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu));
}

static Node* hashnum(const Table* t, lua_Number n) {
    int32_t h = (n * lua_Number::frombits(int32_t(0x9E3779B9u))).bits();
    // INT32_MIN has no positive counterpart, so negating it would overflow; it is mapped to 0.
    h = h == INT32_MIN ? 0 : (h < 0 ? -h : h);
    return hashmod(t, uint32_t(h));
}

static Node* mainposition(const Table* t, const TValue* key) {
    switch (ttype(key)) {
    case LUA_TNUMBER: return hashnum(t, nvalue(key));
    case LUA_TLNGSTR: {
        TString* s = rawtsvalue(key);
        // A long string is hashed on its first use as a key; until then hash holds the seed, and
        // extra set to 1 keeps it from being hashed again.
        if (s->extra == 0) {
            s->hash = luaS_hash(getstr(s), s->len, s->hash);
            s->extra = 1;
        }
        return hashpow2(t, s->hash);
    }
    case LUA_TSHRSTR: return hashpow2(t, rawtsvalue(key)->hash);
    case LUA_TBOOLEAN: return hashpow2(t, uint32_t(key->value_.b));
    case LUA_TLIGHTUSERDATA: return hashpointer(t, key->value_.p);
    case LUA_TLCF: return hashpointer(t, reinterpret_cast<void*>(key->value_.f));
    default: return hashpointer(t, gcvalue(key));
    }
}

// The position p as a whole number k with 1 <= k <= 32767, or 0.
static int arrayindex(const TValue* key) {
    if (ttisnumber(key)) {
        lua_Number n = nvalue(key);
        if (n.iswhole() && n.toint() >= 1) return n.toint();
    }
    return 0;
}

// Maps a key to its place in the traversal order: -1 for nil, the start, then array slots, then
// nodes offset by sizearray. With sizearray 4, node 2 gives 6, and luaH_next goes on at 7, which
// is node 3.
static int findindex(lua_State* L, Table* t, StkId key) {
    if (ttisnil(key)) return -1;
    int i = arrayindex(key);
    if (0 < i && i <= t->sizearray) return i - 1;
    Node* n = mainposition(t, key);
    for (;;) {
        // An entry cleared during a traversal may have its key marked dead by the collector;
        // comparing the object address still finds its place.
        if (luaV_rawequalobj(&n->i_key, key) ||
            (ttisdeadkey(&n->i_key) && iscollectable(key) && n->i_key.value_.gc == gcvalue(key))) {
            return int(n - gnode(t, 0)) + t->sizearray;
        }
        n = n->next;
        if (n == nullptr) luaG_runerror(L, "invalid key to 'next'");
    }
}

int luaH_next(lua_State* L, Table* t, StkId key) {
    int i = findindex(L, t, key);
    for (i++; i < t->sizearray; i++) {
        if (!ttisnil(&t->array[i])) {
            setnvalue(key, lua_Number(i + 1));
            setobj(key + 1, &t->array[i]);
            return 1;
        }
    }
    for (i -= t->sizearray; i < sizenode(t); i++) {
        if (!ttisnil(&gnode(t, i)->i_val)) {
            setobj(key, &gnode(t, i)->i_key);
            setobj(key + 1, &gnode(t, i)->i_val);
            return 1;
        }
    }
    return 0;
}

// nums[i] counts the keys above 2^(i-1) and up to 2^i. Picks the largest power of two n with more
// than n/2 of the slots 1..n in use, stores it in *narray and returns how many keys go there. Keys
// 1, 2, 3, 5 and 9 give n = 4 with 3 keys; 5 and 9 go to the hash part.
static int computesizes(int nums[], int* narray) {
    int a = 0, na = 0, n = 0;
    for (int i = 0, twotoi = 1; twotoi / 2 < *narray; i++, twotoi *= 2) {
        if (nums[i] > 0) {
            a += nums[i];
            if (a > twotoi / 2) {
                n = twotoi;
                na = a;
            }
        }
        if (a == *narray) break;
    }
    *narray = n;
    return na;
}

static int countint(const TValue* key, int* nums) {
    int k = arrayindex(key);
    if (k > 0) {
        nums[luaO_ceillog2(unsigned(k))]++;
        return 1;
    }
    return 0;
}

static int numusearray(const Table* t, int* nums) {
    int lg, ttlg, ause = 0, i = 1;
    for (lg = 0, ttlg = 1; lg <= MAXBITS; lg++, ttlg *= 2) {
        int lc = 0, lim = ttlg;
        if (lim > t->sizearray) {
            lim = t->sizearray;
            if (i > lim) break;
        }
        for (; i <= lim; i++)
            if (!ttisnil(&t->array[i - 1])) lc++;
        nums[lg] += lc;
        ause += lc;
    }
    return ause;
}

static int numusehash(const Table* t, int* nums, int* pnasize) {
    int totaluse = 0, ause = 0, i = sizenode(t);
    while (i--) {
        Node* n = &t->node[i];
        if (!ttisnil(&n->i_val)) {
            ause += countint(&n->i_key, nums);
            totaluse++;
        }
    }
    *pnasize += ause;
    return totaluse;
}

static void setarrayvector(lua_State* L, Table* t, int size) {
    t->array = luaM_reallocvector<TValue>(L, t->array, size_t(t->sizearray), size_t(size));
    for (int i = t->sizearray; i < size; i++) setnilvalue(&t->array[i]);
    t->sizearray = size;
}

static void setnodevector(lua_State* L, Table* t, int size) {
    int lsize;
    if (size == 0) {
        t->node = dummynode();
        lsize = 0;
    } else {
        // Node counts are rounded up to a power of two, which the mask in hashpow2 needs: 5
        // becomes 8.
        lsize = luaO_ceillog2(unsigned(size));
        if (lsize > MAXBITS) luaG_runerror(L, "table overflow");
        size = 1 << lsize;
        t->node = luaM_newvector<Node>(L, size_t(size));
        for (int i = 0; i < size; i++) {
            Node* n = gnode(t, i);
            n->next = nullptr;
            setnilvalue(&n->i_key);
            setnilvalue(&n->i_val);
        }
    }
    t->lsizenode = uint8_t(lsize);
    // One past the end, as getfreepos steps down before it looks.
    t->lastfree = gnode(t, size);
}

void luaH_resize(lua_State* L, Table* t, int nasize, int nhsize) {
    int oldasize = t->sizearray;
    int oldhsize = t->lsizenode;
    Node* nold = t->node;
    if (nasize > oldasize) setarrayvector(L, t, nasize);
    try {
        setnodevector(L, t, nhsize);
    } catch (...) {
        // If the new nodes cannot be had, the table keeps its old hash part; an array already
        // grown above stays grown.
        t->node = nold;
        t->lsizenode = uint8_t(oldhsize);
        throw;
    }
    if (nasize < oldasize) {
        // Lowering sizearray before the loop makes luaH_setint miss the array and put the cut-off
        // entries into the new hash part; the memory is given back only afterwards.
        t->sizearray = nasize;
        for (int i = nasize; i < oldasize; i++)
            if (!ttisnil(&t->array[i])) luaH_setint(L, t, i + 1, &t->array[i]);
        t->array = luaM_reallocvector<TValue>(L, t->array, size_t(oldasize), size_t(nasize));
    }
    // Entries with nil values are dropped here. The others are looked up anew, as a key may now
    // belong in the array part.
    for (int i = (1 << oldhsize) - 1; i >= 0; i--) {
        Node* old = nold + i;
        if (!ttisnil(&old->i_val)) setobj(luaH_set(L, t, &old->i_key), &old->i_val);
    }
    if (nold != dummynode()) luaM_freearray(L, nold, size_t(1) << oldhsize);
}

void luaH_resizearray(lua_State* L, Table* t, int nasize) {
    // The shared node counts as one node in sizenode, so 0 is passed for it to keep an empty hash
    // part unallocated.
    int nsize = t->node == dummynode() ? 0 : sizenode(t);
    luaH_resize(L, t, nasize, nsize);
}

static void rehash(lua_State* L, Table* t, const TValue* ek) {
    int nums[MAXBITS + 1] = {};
    int nasize = numusearray(t, nums);
    int totaluse = nasize;
    totaluse += numusehash(t, nums, &nasize);
    // The key being inserted is not in the table yet but must be counted. Adding key 1 to an empty
    // table gives nasize 1 and na 1: one array slot, no nodes.
    nasize += countint(ek, nums);
    totaluse++;
    int na = computesizes(nums, &nasize);
    luaH_resize(L, t, nasize, totaluse - na);
}

Table* luaH_new(lua_State* L) {
    Table* t = gco2<Table>(luaC_newobj(L, LUA_TTABLE, sizeof(Table), nullptr, 0));
    t->metatable = nullptr;
    t->flags = 0xFF;
    t->array = nullptr;
    t->sizearray = 0;
    t->gclist = nullptr;
    setnodevector(L, t, 0);
    return t;
}

void luaH_free(lua_State* L, Table* t) {
    if (t->node != dummynode()) luaM_freearray(L, t->node, size_t(sizenode(t)));
    luaM_freearray(L, t->array, size_t(t->sizearray));
    luaM_realloc_(L, t, sizeof(Table), 0);
}

size_t luaH_memsize(const Table* t) {
    return sizeof(Table) + sizeof(TValue) * size_t(t->sizearray) +
           (t->node == &luaH_dummynode_ ? 0 : sizeof(Node) * size_t(sizenode(t)));
}

static Node* getfreepos(Table* t) {
    // A node that still has a key is passed over even if its value is nil, and lastfree never
    // moves back up between resizes.
    while (t->lastfree > t->node) {
        t->lastfree--;
        if (ttisnil(&t->lastfree->i_key)) return t->lastfree;
    }
    return nullptr;
}

TValue* luaH_newkey(lua_State* L, Table* t, const TValue* key) {
    if (ttisnil(key)) luaG_runerror(L, "table index is nil");
    Node* mp = mainposition(t, key);
    // A main position whose value is nil is taken over in place; its next link stays, so the chain
    // through it is not cut.
    if (!ttisnil(&mp->i_val) || mp == dummynode()) {
        Node* f = getfreepos(t);
        if (f == nullptr) {
            rehash(L, t, key);
            // The new sizes may place the key in the array part, so the search starts over.
            return luaH_set(L, t, key);
        }
        Node* othern = mainposition(t, &mp->i_key);
        // The occupant belongs to another chain: it moves to the free node, its predecessor is
        // relinked, and the new key gets its own main position.
        if (othern != mp) {
            while (othern->next != mp) othern = othern->next;
            othern->next = f;
            *f = *mp;
            mp->next = nullptr;
            setnilvalue(&mp->i_val);
        } else {
            f->next = mp->next;
            mp->next = f;
            mp = f;
        }
    }
    mp->i_key.value_ = key->value_;
    mp->i_key.tt_ = key->tt_;
    luaC_barrierback(L, t, key);
    return &mp->i_val;
}

const TValue* luaH_getint(Table* t, int key) {
    if (unsigned(key - 1) < unsigned(t->sizearray)) return &t->array[key - 1];
    lua_Number nk = lua_Number(key);
    for (Node* n = hashnum(t, nk); n; n = n->next)
        if (ttisnumber(&n->i_key) && nvalue(&n->i_key) == nk) return &n->i_val;
    return luaO_nilobject();
}

// For short strings only: they are interned, so equal text means the same pointer. Long strings
// take the default path of luaH_get.
const TValue* luaH_getstr(Table* t, TString* key) {
    for (Node* n = hashpow2(t, key->hash); n; n = n->next)
        if (ttisshrstring(&n->i_key) && rawtsvalue(&n->i_key) == key) return &n->i_val;
    return luaO_nilobject();
}

const TValue* luaH_get(Table* t, const TValue* key) {
    switch (ttype(key)) {
    case LUA_TSHRSTR: return luaH_getstr(t, rawtsvalue(key));
    case LUA_TNIL: return luaO_nilobject();
    case LUA_TNUMBER: {
        lua_Number n = nvalue(key);
        if (n.iswhole()) return luaH_getint(t, n.toint());
        [[fallthrough]];
    }
    default:
        for (Node* n = mainposition(t, key); n; n = n->next)
            if (luaV_rawequalobj(&n->i_key, key)) return &n->i_val;
        return luaO_nilobject();
    }
}

TValue* luaH_set(lua_State* L, Table* t, const TValue* key) {
    const TValue* p = luaH_get(t, key);
    if (p != luaO_nilobject()) return const_cast<TValue*>(p);
    return luaH_newkey(L, t, key);
}

void luaH_setint(lua_State* L, Table* t, int key, TValue* value) {
    const TValue* p = luaH_getint(t, key);
    TValue* cell;
    if (p != luaO_nilobject()) cell = const_cast<TValue*>(p);
    else {
        TValue k;
        setnvalue(&k, lua_Number(key));
        cell = luaH_newkey(L, t, &k);
    }
    setobj(cell, value);
    luaC_barrierback(L, t, value);
}

// Positions wrap to 16-bit keys: the probe of position p reads the key p × 65536.
static bool present(Table* t, uint32_t p) {
    if (p >= 1 && p <= unsigned(t->sizearray)) return !ttisnil(&t->array[p - 1]);
    return !ttisnil(luaH_getint(t, int(int16_t(uint16_t(p)))));
}

// Needs j to be 0 or a filled position. Doubles the probe until one is empty, then halves the gap
// between filled i and empty j. With 1 to 6 filled and j = 4 it probes 5 and 10, then 7 and 6, and
// returns 6.
static unsigned unbound_search(Table* t, unsigned j) {
    unsigned i = j;
    j++;
    while (present(t, j)) {
        i = j;
        if (uint32_t(2u * j) >= 0x7FFFFFFEu || j > 0x10000u) {
            // Every probed position was present: count from 1, but never past 32767,
            // the last position whose key is not wrapped.
            i = 1;
            while (i <= 32767 && present(t, i)) i++;
            return i - 1;
        }
        j *= 2;
    }
    while (j - i > 1) {
        unsigned m = (i + j) / 2;
        if (!present(t, m)) j = m;
        else i = m;
    }
    return i;
}

// Looks for a filled position followed by an empty one, or 0; with holes, there can be several
// such positions. Of 8 array slots with 1 to 3 filled, the probes 4, 2 and 3 give 3.
unsigned luaH_getn(Table* t) {
    unsigned j = unsigned(t->sizearray);
    if (j > 0 && ttisnil(&t->array[j - 1])) {
        unsigned i = 0;
        while (j - i > 1) {
            unsigned m = (i + j) / 2;
            if (ttisnil(&t->array[m - 1])) j = m;
            else i = m;
        }
        return i;
    }
    if (t->node == dummynode()) return j;
    return unbound_search(t, j);
}

}  // namespace vantile::p8::lua
