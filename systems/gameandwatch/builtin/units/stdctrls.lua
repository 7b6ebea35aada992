local class = system.loadunit('class')
local M = {}
M.tlabel = class.new()
function M.tlabel:new() self.font = system.loadunit('graphics').tfont() end
M.tscrollbar = class.new()
return M
