-- Weak tables, ephemerons and finaliser order.
local weakv = setmetatable({}, {__mode = "v"})
local weakk = setmetatable({}, {__mode = "k"})
local keep = {}
do
  weakv[1] = {} weakv[2] = keep weakv[3] = "str"
  local k1 = {} weakk[k1] = 1
  weakk[keep] = 2
end
collectgarbage() collectgarbage()
print(weakv[1], weakv[2] == keep, weakv[3])
local n = 0 for k, v in pairs(weakk) do n = n + 1 end
print(n, weakk[keep])
local eph = setmetatable({}, {__mode = "k"})
do
  local a = {}
  eph[a] = {a}        -- the value refers to its own key: still collectable
end
collectgarbage()
n = 0 for k in pairs(eph) do n = n + 1 end
print(n)
local order = {}
for i = 1, 3 do setmetatable({}, {__gc = function() order[#order + 1] = i end}) end
collectgarbage()
print(table.concat(order, " "))
local resurrected
do setmetatable({name = "zombie"}, {__gc = function(o) resurrected = o end}) end
collectgarbage()
print(resurrected and resurrected.name)
collectgarbage("step")
print(collectgarbage("isrunning"), type(collectgarbage("count")))
collectgarbage("stop") print(collectgarbage("isrunning")) collectgarbage("restart")
print((select(2, pcall(collectgarbage, "bogus")):gsub("to '[^']*'", "")))
local big = {}
for i = 1, 2000 do big[i] = {i} end
big = nil
collectgarbage()
print("ok")
