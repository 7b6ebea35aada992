-- Closures, upvalues, varargs, errors, pcall levels and messages.
local function counter()
  local n = 0
  return function() n = n + 1 return n end, function() return n end
end
local inc, get = counter()
inc() inc() inc()
print(get())
local fs = {}
for i = 1, 3 do fs[i] = function() return i end end
print(fs[1](), fs[2](), fs[3]())
local function va(...) return select("#", ...), ... end
print(va(), va(nil), va(1, nil, 3))
local function tail(n) if n == 0 then return "done" end return tail(n - 1) end
print(tail(10000))
print(pcall(error, "msg", 0), pcall(error, "msg"), pcall(error))
local function lvl1() error("deep", 1) end
local function lvl2() error("deep2", 2) end
print(pcall(lvl1))
print(pcall(lvl2))
print(pcall(function() local x = nil; return x.field end))
print(pcall(function() return undefinedname.field end))
print(pcall(function() local t = {} return t.a.b end))
print(pcall(function() local up = nil; return (function() return up() end)() end))
print(pcall(function() return ("x")() end))
print(pcall(function() return 1 + {} end))
print(pcall(function() return {} < {} end))
print(pcall(function() return 1 < "x" end))
print(pcall(function() return #nil end))
print(pcall(function() return "a" .. {} end))
print(select(2, xpcall(function() error({code = 1}) end, function(e) return type(e) end)))
print(xpcall(function(a, b) return a + b end, print, 3, 4))
-- Function names of argument errors depend on the global table's order: not compared.
print((select(2, pcall(xpcall)):gsub("'[^']*'", "?")))
print(select(-1, 1, 2, 3), (select(2, pcall(select, 0, 1)):gsub("'[^']*'", "?")))
print(string.format("%s", pcall(assert, false)), pcall(assert, nil, "custom"), assert(1, 2))
local ok, e = pcall(error, setmetatable({}, {__tostring = function() return "E!" end}))
print(ok, tostring(e))
local function rec(n) return rec(n + 1) + 1 end
local ok2, e2 = pcall(rec, 1)
print(ok2, (e2:gsub("^.-:%d+: ", "")))
print(tostring(print):match("^builtin") or tostring(print):match("^function") ~= nil)
local tb = debug.traceback("hdr", 1)
print((tb:gsub("\n.*", "")))
print(debug.getinfo(1, "S").what, debug.getinfo(print).what)
local function named() return debug.getinfo(1, "n").name end
print(named())
