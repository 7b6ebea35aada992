// Image objects (a sprite) and picture objects (a handle on an image's picture slot).
#include "systems/gameandwatch/gwhost.hpp"
#include "systems/gameandwatch/gwlua.hpp"

#include <lua.hpp>

namespace vantile::gw {

namespace {

// The Lua userdata behind an image. The sprite belongs to the drawing layer and is only pointed
// to; the two handlers are registry references, GWLUA_NOREF while unset.
struct gwlua_image {
    rl_sprite* sprite;
    uint32_t width, height;  // overrides, 0 for none
    int onmousedown, onmouseup;
};

// gwlua_djb2 hashes of the property names, compared in place of strings. Those used in one switch
// must differ from each other, or it will not compile.
constexpr uint32_t kLeft = 0x7c9a03b0, kTop = 0x0b88af18, kWidth = 0x10a3b0a5, kHeight = 0x01d688de,
                   kVisible = 0x7c618d53, kLayer = 0x0fd89782, kPicture = 0xad68f281, kHandler1 = 0xC6A99383,
                   kHandler2 = 0xCA597E70, kData = 0x7c95915f;
constexpr uint32_t kIgnored[] = {0x7C97E438, 0x6D2E9883, 0x164D61E1, 0x45B29EB9, 0x6C13E8E8, 0x6E576D97,
                                 0xF7536923, 0xEE7F6FF9, 0xF62FB286, 0xAF079762, 0xC6AE82C2};

bool ignored(uint32_t hash) {
    for (uint32_t h : kIgnored)
        if (h == hash) return true;
    return false;
}

int l_picture_index(lua_State* L) { return luaL_error(L, "%s not found in picture", luaL_checkstring(L, 2)); }

int l_picture_newindex(lua_State* L) {
    // The userdata holds one pointer, the address of a sprite's image field. So **slot is the
    // image shown now, and assigning to it changes what that sprite shows.
    auto** slot = static_cast<const rl_image***>(luaL_checkudata(L, 1, "picture"));
    const char* key = luaL_checkstring(L, 2);
    if (gwlua_djb2(key) != kData) return luaL_error(L, "%s not found in picture", key);
    size_t size;
    const char* bytes = luaL_checklstring(L, 3, &size);
    // Checked before creation, so damaged data raises an error and the sprite keeps its present
    // image.
    if (!rl_image_valid(bytes, size)) return luaL_error(L, "the picture data is damaged");
    void* ud;
    // These metamethods are registered without upvalues, so the host state comes from the
    // allocator's user pointer.
    lua_getallocf(L, &ud);
    rl_image* image = rl_image_create(static_cast<gwlua_state*>(ud)->host->rl, bytes, size);
    if (!image) return luaL_error(L, "out of memory creating the image");
    **slot = image;
    return 0;
}

int l_picture_tostring(lua_State* L) {
    auto** slot = static_cast<const rl_image***>(luaL_checkudata(L, 1, "picture"));
    lua_pushfstring(L, "picture@%p", static_cast<const void*>(**slot));
    return 1;
}

// A picture object on the image at index: it keeps the image alive, since it points
// into the image's sprite.
void pushPicture(lua_State* L, int imageIndex, rl_sprite* sprite) {
    // Made absolute before anything is pushed: -1 would otherwise mean the new userdata instead of
    // the image.
    imageIndex = lua_absindex(L, imageIndex);
    auto** slot = static_cast<const rl_image***>(lua_newuserdata(L, sizeof(const rl_image**)));
    *slot = &sprite->image;
    // True only the first time in a state, when the table needs filling. Either way the metatable
    // is left on the stack for lua_setmetatable.
    if (luaL_newmetatable(L, "picture")) {
        lua_pushcfunction(L, l_picture_index);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, l_picture_newindex);
        lua_setfield(L, -2, "__newindex");
        lua_pushcfunction(L, l_picture_tostring);
        lua_setfield(L, -2, "__tostring");
    }
    lua_setmetatable(L, -2);
    lua_pushvalue(L, imageIndex);
    lua_setuservalue(L, -2);
}

int l_image_index(lua_State* L) {
    auto* self = static_cast<gwlua_image*>(luaL_checkudata(L, 1, "image"));
    const char* key = luaL_checkstring(L, 2);
    const rl_sprite* s = self->sprite;
    switch (gwlua_djb2(key)) {
    case kLeft: lua_pushinteger(L, s->x); return 1;
    case kTop: lua_pushinteger(L, s->y); return 1;
    // A nonzero override wins, then the picture's own width, then 0 without a picture. With a
    // picture 16 wide, an override of 40 reads 40, and setting it back to 0 reads 16 again.
    case kWidth: lua_pushinteger(L, self->width ? self->width : s->image ? s->image->width : 0); return 1;
    case kHeight: lua_pushinteger(L, self->height ? self->height : s->image ? s->image->height : 0); return 1;
    case kVisible: lua_pushboolean(L, !(s->flags & RL_SPRITE_INVISIBLE)); return 1;
    case kPicture: pushPicture(L, 1, self->sprite); return 1;
    case kHandler1: gwlua_ref_get(L, self->onmousedown); return 1;
    case kHandler2: gwlua_ref_get(L, self->onmouseup); return 1;
    default: return luaL_error(L, "%s not found in image", key);
    }
}

// Takes a function or nil. The type check comes first, so a wrong value leaves the old handler in
// place. For nil, luaL_ref stores LUA_REFNIL, which gwlua_ref_get reads back as nil and luaL_unref
// ignores.
void setHandler(lua_State* L, int* ref) {
    if (!lua_isnil(L, 3)) luaL_checktype(L, 3, LUA_TFUNCTION);
    gwlua_ref_new(L, 3, ref);
}

int l_image_newindex(lua_State* L) {
    auto* self = static_cast<gwlua_image*>(luaL_checkudata(L, 1, "image"));
    const char* key = luaL_checkstring(L, 2);
    rl_sprite* s = self->sprite;
    const uint32_t hash = gwlua_djb2(key);
    switch (hash) {
    case kLeft: s->x = static_cast<int32_t>(luaL_checkinteger(L, 3)); return 0;
    case kTop: s->y = static_cast<int32_t>(luaL_checkinteger(L, 3)); return 0;
    case kWidth: self->width = static_cast<uint32_t>(luaL_checkinteger(L, 3)); return 0;
    case kHeight: self->height = static_cast<uint32_t>(luaL_checkinteger(L, 3)); return 0;
    case kVisible:
        if (lua_toboolean(L, 3)) s->flags &= ~RL_SPRITE_INVISIBLE;
        else s->flags |= RL_SPRITE_INVISIBLE;
        return 0;
    // Can be set but not read: l_image_index has no case for it and raises the error.
    case kLayer: s->layer = static_cast<uint16_t>(luaL_checkinteger(L, 3)); return 0;
    case kPicture:
        if (lua_isnil(L, 3)) {
            s->image = nullptr;
        } else {
            auto** slot = static_cast<const rl_image***>(luaL_checkudata(L, 3, "picture"));
            // Copies the image pointer, not the link to the other sprite. If that sprite later
            // gets new picture data, this one keeps the image it took here.
            s->image = **slot;
        }
        return 0;
    case kHandler1: setHandler(L, &self->onmousedown); return 0;
    case kHandler2: setHandler(L, &self->onmouseup); return 0;
    default:
        // These names are accepted and dropped on writing only; reading one still raises the
        // error.
        if (ignored(hash)) return 0;
        return luaL_error(L, "%s not found in image", key);
    }
}

int l_image_tostring(lua_State* L) {
    lua_pushfstring(L, "image@%p", luaL_checkudata(L, 1, "image"));
    return 1;
}

int l_image_gc(lua_State* L) {
    auto* self = static_cast<gwlua_image*>(lua_touserdata(L, 1));
    // The sprite leaves the drawing list at the next drawing.
    if (self->sprite) self->sprite->flags |= RL_SPRITE_UNUSED;
    self->sprite = nullptr;
    // The registry would otherwise hold the handler functions, and whatever they capture, until
    // the state closes.
    gwlua_ref_destroy(L, &self->onmousedown);
    gwlua_ref_destroy(L, &self->onmouseup);
    return 0;
}

}  // namespace

int l_newimage(lua_State* L) {
    auto* state = gwlua_upvalue_state(L);
    auto* self = static_cast<gwlua_image*>(lua_newuserdata(L, sizeof(gwlua_image)));
    *self = gwlua_image{nullptr, 0, 0, GWLUA_NOREF, GWLUA_NOREF};
    // The userdata is filled in first but gets its metatable last, so when no sprite is available
    // the error leaves an object that l_image_gc will not run on.
    rl_sprite* sprite = rl_sprite_create(state->host->rl);
    if (!sprite) return luaL_error(L, "sprite limit reached");
    // Each new image starts one layer below the one before: the first gets 16383, the second
    // 16382. A script may change it afterwards through the layer property.
    sprite->layer = state->next_layer--;
    self->sprite = sprite;
    if (luaL_newmetatable(L, "image")) {
        static const luaL_Reg methods[] = {{"__index", l_image_index}, {"__newindex", l_image_newindex},
                                           {"__tostring", l_image_tostring}, {"__gc", l_image_gc},
                                           {nullptr, nullptr}};
        luaL_setfuncs(L, methods, 0);
    }
    lua_setmetatable(L, -2);
    return 1;
}

}  // namespace vantile::gw
