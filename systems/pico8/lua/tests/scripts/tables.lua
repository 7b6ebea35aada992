-- Tables, metatables and metamethods.
local t = {10, 20, 30, nil, 50}
print(#{1, 2, 3}, #{}, #{n = 1})
local a = {}
for i = 1, 10 do a[i] = i * i end
for i, v in ipairs(a) do io_w = (io_w or "") .. v .. "," end
print(io_w)
local keys = {}
for k in pairs({1, 2, 3, 4, 5}) do keys[#keys + 1] = k end
print(table.concat(keys, " "))
local u = {}
table.insert(u, "a") table.insert(u, 1, "b") table.insert(u, 2, "c")
print(table.concat(u, ","), table.remove(u), table.remove(u, 1), table.concat(u, ","))
print(pcall(table.insert, u, 5, "x"), pcall(table.insert, u, 1, 2, 3))
print(table.unpack({1, 2, 3}, 2), table.pack(1, nil, 3).n, table.pack().n)
local s = {5, 3, 9, 1, 7, 2}
table.sort(s) print(table.concat(s, " "))
table.sort(s, function(x, y) return x > y end) print(table.concat(s, " "))
print(pcall(table.sort, {3, 1, 4, 1, 5, 9, 2, 6}, function() return true end))
print(pcall(table.concat, {1, {}, 3}))
local mt = {}
mt.__index = function(t, k) return k * 2 end
mt.__newindex = function(t, k, v) rawset(t, k, v + 1) end
mt.__call = function(self, x) return "called " .. x end
mt.__len = function() return 99 end
mt.__eq = function() return true end
mt.__lt = function(a, b) return rawget(a, 1) < rawget(b, 1) end
mt.__le = function(a, b) return rawget(a, 1) <= rawget(b, 1) end
mt.__concat = function(a, b) return "cat" end
mt.__unm = function() return "neg" end
mt.__tostring = function() return "OBJ" end
local o = setmetatable({}, mt)
local o2 = setmetatable({}, mt)
o[1] = 5 o2[1] = 7
print(o[21], o[1], o(3), #o, o == o2, o < o2, o2 <= o, o .. "x", 1 .. o, -o, tostring(o))
print(rawequal(o, o2), rawlen({1, 2}), rawget(o, 21))
local chain = setmetatable({}, {__index = setmetatable({x = 1}, {__index = {y = 2}})})
print(chain.x, chain.y, chain.z)
local prot = setmetatable({}, {__metatable = "locked"})
print(getmetatable(prot), pcall(setmetatable, prot, {}))
print(getmetatable("abc").__index == string)
local cnt = 0
local proxy = setmetatable({}, {__newindex = function(t, k, v) cnt = cnt + 1 end})
proxy.a = 1 proxy.b = 2
print(cnt, rawget(proxy, "a"))
print(next({}), type(next), select("#", next({})))
local nk = {}
for i = 1, 5 do nk[i] = i end
nk[3] = nil
local c = 0 for k, v in pairs(nk) do c = c + 1 end print(c)
print(pcall(next, {}, "nokey"))
print(pcall(function() local t = {} t[nil] = 1 end))
