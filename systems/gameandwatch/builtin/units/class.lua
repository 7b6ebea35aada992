-- The class library: classes copy their super classes' methods; methods read from an
-- instance come back bound to it.
local M = {}

local function findname(klass)
  local seen = {}
  local function search(t, path, depth)
    if depth > 3 or seen[t] then return nil end
    seen[t] = true
    for k, v in pairs(t) do
      if type(k) == 'string' then
        local name = path and (path .. '.' .. k) or k
        if v == klass then return name end
        if type(v) == 'table' then
          local found = search(v, name, depth + 1)
          if found then return found end
        end
      end
    end
  end
  return search(_G, nil, 0)
end

function M.instanceOf(instance, klass)
  local c = type(instance) == 'table' and rawget(instance, '__class') or nil
  if not c then return false end
  if c == klass then return true end
  for _, s in ipairs(c.__supers) do
    if s == klass or M.instanceOf({__class = s}, klass) then return true end
  end
  return false
end

function M.abstract(self, name)
  local c = type(self) == 'table' and rawget(self, '__class')
  error('The method ' .. ((c and c:getClassName()) or '?') .. '.' .. tostring(name or '?') ..
        ' is abstract, please implement it.', 2)
end

function M.new(...)
  local klass = {__supers = {...}}
  for _, super in ipairs(klass.__supers) do
    for k, v in pairs(super) do
      if klass[k] == nil and k ~= '__supers' then klass[k] = v end
    end
  end
  function klass.instanceOf(self, other) return M.instanceOf(self, other) end
  function klass.getClass(self) return rawget(self, '__class') or klass end
  function klass.getClassName(self) return findname(rawget(self, '__class') or klass) end
  local bound = setmetatable({}, {__mode = 'k'})
  local meta = {
    __index = function(instance, key)
      local v = klass[key]
      if type(v) ~= 'function' then return v end
      local cache = bound[instance]
      if not cache then cache = {}; bound[instance] = cache end
      local f = cache[key]
      if not f then
        -- Called as instance:method(...) or as a stored instance.method(...).
        f = function(first, ...)
          if first == instance then return v(instance, ...) end
          return v(instance, first, ...)
        end
        cache[key] = f
      end
      return f
    end
  }
  function klass.makeInstance(self)
    return setmetatable({__class = klass}, meta)
  end
  return setmetatable(klass, {
    __call = function(_, ...)
      local instance = klass.makeInstance()
      if klass.new then klass.new(instance, ...) end
      return instance
    end
  })
end

return M
