local class = system.loadunit('class')
local M = {}
M.treginifile = class.new()
function M.treginifile.create() return M.treginifile() end
function M.treginifile:readinteger(section, key, default)
  local value = system.loadvalue(string.lower(key))
  if value == nil then return default end
  return value
end
function M.treginifile:writeinteger(section, key, value)
  system.savevalue(string.lower(key), value)
end
return M
