local M = {now = system.now, decodetime = system.splittime, inttostr = system.inttostr}
function M.decodedate(time)
  local _, _, _, _, day, month, year = system.splittime(time)
  return day, month, year
end
return M
