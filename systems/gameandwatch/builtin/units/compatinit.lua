-- The start of games written against a key map: the same menu, help screen and zoom as
-- the new-style start, and in the probing run the zone probe, which presses each
-- button and reports the pictures that change as its touch zone.
return function(system, shared, background, keymap, keydown, keyup, timers, zoom, options)
  local bgwidth, bgheight = background.width, background.height
  system.setbackground(background.picture)
  background.picture = nil
  keymap = keymap or {}
  timers = timers or {}
  keydown = keydown or function() end
  keyup = keyup or function() end

  local texts, keys = {}, {}
  for name, list in pairs(keymap) do
    local codes = {}
    for i = 1, #list - 1 do codes[i] = list[i] end
    keys[name] = codes
    texts[name] = list[#list]
  end

  if system.vantileprobing and system.vantileprobing() then
    local dx = (math.max(bgwidth, 480) - bgwidth) // 2
    pcall(function()
      local form = system.loadunit('unit1').form1
      local images = {}
      for k, v in pairs(form) do
        if type(k) == 'string' and k:sub(1, 4) == 'btn_' and tostring(v):sub(1, 6) == 'image@' then
          images[#images + 1] = v
        end
      end
      local function snapshot()
        local s = {}
        for i, image in ipairs(images) do
          s[i] = {image.visible, tostring(image.picture), image.left, image.top}
        end
        return s
      end
      local arrows = {[-1] = 1, [-2] = 2, [-3] = 4, [-4] = 8}
      for button, name in ipairs(system.buttonnames) do
        if button <= 14 and keys[name] then
          local before = snapshot()
          for _, key in ipairs(keys[name]) do keydown(key) end
          local after = snapshot()
          for _, key in ipairs(keys[name]) do keyup(key) end
          local x0, y0, x1, y1
          for i, image in ipairs(images) do
            local a, b = before[i], after[i]
            if (a[1] ~= b[1] or a[2] ~= b[2] or a[3] ~= b[3] or a[4] ~= b[4]) and image.width > 0 and image.height > 0 then
              local l, t = image.left, image.top
              x0 = math.min(x0 or l, l)
              y0 = math.min(y0 or t, t)
              x1 = math.max(x1 or l + image.width, l + image.width)
              y1 = math.max(y1 or t + image.height, t + image.height)
            end
          end
          if x0 then
            local a = 0
            for _, key in ipairs(keys[name]) do a = a | (arrows[key] or 0) end
            system.vantilezone(button, x0 + dx, y0, x1 + dx, y1, a)
          end
        end
      end
    end)
  end

  if options then
    texts.select, texts.start = 'Menu', 'Select'
  else
    texts.select, texts.start = zoom and 'Zoom' or '', 'Help'
  end
  texts.cred1, texts.cred2 = shared.credits[1], shared.credits[2]
  local help = shared.helpscreen(bgwidth, bgheight, texts)
  local zoomrect = zoom and {zoom.left or zoom[1], zoom.top or zoom[2], zoom.width or zoom[3], zoom.height or zoom[4]} or nil
  local zoomer = shared.newzoomer(zoomrect, {})

  local entries = {}
  for _, option in ipairs(options or {}) do
    local label = system.render(option.left + option.width // 2, option.top + option.height // 2, option.label or '')
    entries[#entries + 1] = {
      show = function(visible) label:setvisible(visible) end,
      press = function(pressed)
        if pressed then keydown(option.key) else keyup(option.key) end
      end
    }
  end
  local menu = options and shared.newmenu(entries, help, zoomer) or nil

  local oldstate, newstate = {}, {}
  local helpshown, soundpaused = false, false
  return function()
    system.inputstate(newstate)
    newstate.pointer_x, newstate.pointer_y, newstate.pointer_pressed = nil, nil, nil
    local active = not helpshown and not (menu and menu.active())
    for name, down in pairs(newstate) do
      if down ~= (oldstate[name] or false) then
        oldstate[name] = down
        if active and keys[name] then
          for _, key in ipairs(keys[name]) do
            if down then keydown(key) else keyup(key) end
          end
        end
        if menu then
          menu.event(name, down)
        elseif name == 'start' then
          helpshown = down
          help.show(down)
          if down then zoomer.off() else zoomer.restore() end
        elseif name == 'select' and down and zoomrect then
          zoomer.set(not zoomer.setting)
        end
      end
    end
    active = not helpshown and not (menu and menu.active())
    if active then
      if soundpaused then system.resumesounds(); soundpaused = false end
      for _, timer in ipairs(timers) do timer:tick() end
      return true
    end
    if not soundpaused then system.pausesounds(); soundpaused = true end
    return false
  end
end
