local M = {}
function M.fsound_playsound(channel, sound) system.playsound(sound, channel) end
function M.fsound_stopsound(channel) system.stopsounds(channel == nil and -1 or channel) end
function M.fsound_sample_free() end
function M.fsound_close() end
function M.fsound_setsfxmastervolume() end
return M
