local class = system.loadunit('class')
local M = {}
M.tform = class.new()
function M.tform:new()
  local graphics = system.loadunit('graphics')
  local stdctrls = system.loadunit('stdctrls')
  self.font = graphics.tfont()
  self.horzscrollbar = stdctrls.tscrollbar()
  self.vertscrollbar = stdctrls.tscrollbar()
end
for _, name in ipairs({'show', 'onactivate', 'onclose', 'oncreate', 'onkeydown', 'onkeyup'}) do
  M.tform[name] = function() end
end
M.tcloseaction = class.new()
M.cafree, M.bsnone, M.ponone, M.poscreencenter = 0, 0, 0, 1
M.vk_up, M.vk_down, M.vk_left, M.vk_right = -1, -2, -3, -4
M.vk_control, M.vk_menu, M.vk_shift, M.vk_insert = -5, -6, -7, -8
return M
