-- The debug library's corners: traceback levels and truncation, locals of suspended
-- coroutines, call and return hooks.
local function deep(n) if n == 0 then return debug.traceback("top", 1) end return (deep(n - 1)) end
local tb = deep(30)
local lines = {}
for l in tb:gmatch("[^\n]+") do lines[#lines + 1] = l end
-- Ten levels, an ellipsis, the last eleven (the host's own frames below the main chunk
-- differ between interpreters, so only deep levels are compared).
print(#lines, lines[1], lines[2])
print(lines[12], lines[13], lines[14], lines[#lines - 2])
print((debug.traceback("lvl", 2):gsub("\n.*", "")))
print(debug.traceback(nil) == nil, debug.traceback({}) ~= nil, type(debug.traceback(12)))
print((select(2, pcall(debug.traceback, "x", "y"))):match("bad argument") ~= nil)
local co = coroutine.create(function(a, b)
  local inner = a + b
  coroutine.yield(inner)
  local later = inner * 2
  coroutine.yield(later)
end)
coroutine.resume(co, 2, 3)
print(debug.getlocal(co, 1, 1), debug.getlocal(co, 1, 2), debug.getlocal(co, 1, 3))
print(debug.getlocal(co, 1, 4), debug.getlocal(co, 1, -1))
print(debug.setlocal(co, 1, 3, 10))
coroutine.resume(co)
print(debug.getlocal(co, 1, 3), debug.getlocal(co, 1, 4))
print(pcall(debug.getlocal, co, 5, 1))
print(debug.getinfo(co, 1, "l").currentline, debug.getinfo(co, 0, "n") ~= nil)
print((debug.traceback(co)))
print((debug.traceback(co, "msg", 1)))
local function callee(x) return x + 1 end
local function tailer(x) return callee(x) end
local events = {}
debug.sethook(function(ev)
  local info = debug.getinfo(2, "n")
  events[#events + 1] = ev .. ":" .. tostring(info and info.name)
end, "cr")
tailer(1)
debug.sethook()
for i = 1, #events do if events[i]:match("sethook") then events[i] = nil end end
local out = {}
for i = 1, #events do if events[i] then out[#out + 1] = events[i] end end
print(table.concat(out, " "))
print(debug.gethook())
local count = 0
debug.sethook(function() count = count + 1 end, "", 100)
for i = 1, 1000 do end
debug.sethook()
print(count > 5, count < 100)
local lines2 = {}
debug.sethook(function(ev, line) lines2[#lines2 + 1] = line end, "l")
local z = 1
z = z + 1
debug.sethook()
print(#lines2 >= 2, lines2[1])
