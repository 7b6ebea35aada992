-- The module script: run over the system table before a game's start script. It adds
-- the unit loader, the log, rectangle helpers, the base class, labels, and the start
-- function that builds the menu, the help screen, the zone labels and the zoom.
return function(system)
  system.GW_MAJOR, system.GW_MINOR, system.GW_PATCH = 1, 6, 4
  system.GW_VERSION = system.GW_MAJOR << 16 | system.GW_MINOR << 8 | system.GW_PATCH

  local loadbin, loadbs = system.loadbin, system.loadbs
  local units = {}

  function system.loadunit(name)
    local entry = name .. '.lua'
    local cached = units[entry]
    if cached ~= nil then return cached end
    local chunk, err
    local text = loadbin(entry)
    if text then
      chunk, err = load(text, entry, 't')
    else
      local reader = loadbs(name .. '.bs')
      if reader then chunk, err = load(reader, entry, 't') end
    end
    if not chunk then
      error(err or ('unit ' .. entry .. ' not found'), 0)
    end
    local result = chunk()
    units[entry] = result
    return result
  end

  local hostlog = system.log
  function system.log(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end
    hostlog(table.concat(parts))
  end

  function system.splith(rect)
    local half = rect.width // 2
    return {left = rect.left, top = rect.top, width = half, height = rect.height},
           {left = rect.left + half, top = rect.top, width = rect.width - half, height = rect.height}
  end

  function system.splitv(rect)
    local half = rect.height // 2
    return {left = rect.left, top = rect.top, width = rect.width, height = half},
           {left = rect.left, top = rect.top + half, width = rect.width, height = rect.height - half}
  end

  local class = system.loadunit('class')
  system.tobject = class.new()
  function system.tobject:new() end

  -- The built-in pictures: hidden images whose pictures labels and menus share.
  local function builtin(name)
    local image = system.newimage()
    image.picture.data = loadbin(name)
    image.visible = false
    return image
  end

  local snes = builtin('snes.rle')
  local hand = builtin('hand.rle')
  local glyphs = {}
  for code = 0x20, 0x60 do glyphs[code] = builtin(string.format('glyph_%x.rle', code)) end
  for code = 0x7b, 0x7e do glyphs[code] = builtin(string.format('glyph_%x.rle', code)) end

  local function glyph(code)
    if code >= 0x61 and code <= 0x7a then code = code - 32 end
    return glyphs[code] or glyphs[0x3f]
  end

  local function createlabel(x, y, text, alignment)
    text = tostring(text or '')
    local length = 1
    for i = 1, #text do length = length + glyph(text:byte(i)).width - 1 end
    if alignment == 'left' then
    elseif alignment == 'right' then x = x - length
    else x = x - length // 2 end
    y = y - 8
    local images = {}
    for i = 1, #text do
      local g = glyph(text:byte(i))
      local image = system.newimage()
      image.picture = g.picture
      image.left, image.top = x, y
      image.layer = 30001
      image.visible = false
      images[#images + 1] = image
      x = x + g.width - 1
    end
    return {
      images = images,
      length = length,
      setvisible = function(self, visible)
        for _, image in ipairs(self.images) do image.visible = visible end
      end
    }
  end
  system.createlabel = createlabel

  -- Where the help screen puts each button's text, relative to the pad's corner.
  local layout = {
    up = {80, 72}, down = {80, 118}, left = {58, 95, 'right'}, right = {102, 95, 'left'},
    a = {368, 96, 'left'}, b = {334, 132}, x = {328, 59}, y = {294, 92, 'right'},
    l1 = {76, 6}, r1 = {338, 6}, l2 = {12, 36}, r2 = {402, 36},
    select = {167, 152, 'right'}, start = {232, 152},
    cred1 = {207, 208}, cred2 = {207, 232},
  }
  local credits = {'Game & Watch simulators by their makers', 'Vantile port'}

  local buttonnames = {'up', 'down', 'left', 'right', 'a', 'b', 'x', 'y',
                       'l1', 'r1', 'l2', 'r2', 'l3', 'r3', 'select', 'start'}
  system.buttonnames = buttonnames

  local function contains(rect, x, y)
    return rect and x >= rect.left and x < rect.left + rect.width and y >= rect.top and y < rect.top + rect.height
  end

  -- The help screen: the pad picture centred with a text at each place of the layout.
  local function helpscreen(bgwidth, bgheight, texts)
    local pad = system.newimage()
    pad.picture = snes.picture
    local padx = (math.max(bgwidth, 480) - snes.width) // 2 - (math.max(bgwidth, 480) - bgwidth) // 2
    local pady = (bgheight - snes.height) // 2
    if pady + 240 > bgheight then pady = math.max(0, bgheight - 240) end
    pad.left, pad.top, pad.layer, pad.visible = padx, pady, 30000, false
    local labels = {}
    for name, place in pairs(layout) do
      labels[#labels + 1] = createlabel(padx + place[1], pady + place[2], texts[name] or '', place[3])
    end
    return {
      show = function(visible)
        pad.visible = visible
        for _, label in ipairs(labels) do label:setvisible(visible) end
      end
    }
  end

  -- The menu: entries shown one at a time with select, chosen with start.
  local function newmenu(entries, help, zoomer)
    local menu = {state = 'inactive', index = 0}
    local function show(i, visible) if entries[i] then entries[i].show(visible) end end
    function menu.active() return menu.state == 'active' or menu.state == 'help' end
    function menu.closehelp()
      help.show(false)
      menu.state = 'inactive'
      zoomer.restore()
    end
    local function nextentry()
      show(menu.index, false)
      menu.index = menu.index + 1
      if menu.index > #entries then
        menu.index = 0
        menu.state = 'inactive'
        zoomer.restore()
      else
        show(menu.index, true)
      end
    end
    local function open()
      zoomer.off()
      menu.state = 'active'
      menu.index = 0
      nextentry()
    end
    function menu.event(name, pressed)
      if menu.state == 'inactive' then
        if pressed and name == 'select' and #entries > 0 then open()
        elseif pressed and name == 'start' then
          zoomer.off()
          menu.state = 'help'
          help.show(true)
        end
      elseif menu.state == 'active' then
        if pressed and name == 'select' then nextentry()
        elseif pressed and name == 'start' then
          show(menu.index, false)
          entries[menu.index].press(true)
          menu.state = 'pressing'
        end
      elseif menu.state == 'pressing' then
        if not pressed and name == 'start' then
          entries[menu.index].press(false)
          menu.state = 'inactive'
          zoomer.restore()
        end
      elseif menu.state == 'help' then
        if pressed and name == 'start' then
          menu.closehelp()
        elseif pressed and name == 'select' then
          help.show(false)
          menu.state = 'inactive'
          if #entries > 0 then open() else zoomer.restore() end
        end
      end
    end
    return menu
  end

  -- The zoom: a setting, the rectangle, and the zone labels shown for a while after a
  -- touch turned it on.
  local function newzoomer(rect, zonelabels)
    local zoomer = {setting = false}
    local labeltimer
    local function showlabels(visible)
      for _, label in ipairs(zonelabels) do label:setvisible(visible) end
    end
    local function apply(on)
      if on and rect then system.setzoom(rect) else system.setzoom(nil) end
      if not on then showlabels(false) end
    end
    function zoomer.set(on, fromtouch)
      zoomer.setting = on and rect ~= nil
      apply(zoomer.setting)
      if zoomer.setting and fromtouch then
        showlabels(true)
        labeltimer = system.newtimer()
        labeltimer.interval = 3000
        labeltimer.ontimer = function() showlabels(false); labeltimer = nil end
        labeltimer.enabled = true
      end
    end
    function zoomer.off() apply(false) end
    function zoomer.restore() apply(zoomer.setting) end
    function zoomer.tick() if labeltimer then labeltimer:tick() end end
    return zoomer
  end

  local function newstyle(options)
    local background = options.background
    local bgwidth, bgheight = background.width, background.height
    local controls = options.controls or {}
    local timers = options.timers or {}
    local onkey = options.onkey or function() end
    local onbutton = options.onbutton or function() end
    local rawkey, rawmouse = options.rawkey, options.rawmouse
    local zoom = options.zoom
    if zoom then zoom[1], zoom[2], zoom[3], zoom[4] = zoom.left, zoom.top, zoom.width, zoom.height end

    local texts = {select = 'Menu', start = 'Select', cred1 = credits[1], cred2 = credits[2]}
    for _, control in ipairs(controls) do
      if control.keys then
        for name in pairs(control.keys) do texts[name] = control.label end
      end
    end
    local help = helpscreen(bgwidth, bgheight, texts)

    local zonelabels = {}
    for _, control in ipairs(controls) do
      local z = control.zone
      if z then
        zonelabels[#zonelabels + 1] = createlabel(z.left + z.width // 2 + (control.lbl_dx or 0),
                                                  z.top + z.height // 2 + (control.lbl_dy or 0), control.label)
      end
    end
    if zoom then
      zonelabels[#zonelabels + 1] = createlabel(zoom.left + zoom.width // 2, zoom.top + zoom.height // 2 - 8, 'Zoom')
      zonelabels[#zonelabels + 1] = createlabel(zoom.left + zoom.width // 2, zoom.top + zoom.height // 2 + 8, 'Out')
    end
    local zoomer = newzoomer(zoom, zonelabels)

    local entries = {}
    for _, control in ipairs(controls) do
      local b = control.button
      if not control.xkeys and b then
        local cursor = system.newimage()
        cursor.picture = hand.picture
        cursor.left = b.left + b.width // 2 - 8
        cursor.top = b.top + b.height // 2
        cursor.layer, cursor.visible = 30000, false
        local label = createlabel(cursor.left + 14, cursor.top + hand.height + 10, control.label, 'left')
        entries[#entries + 1] = {
          show = function(visible) cursor.visible = visible; label:setvisible(visible) end,
          press = function(pressed) onbutton(control.button, pressed) end
        }
      end
    end
    if zoom then
      local shift = bgwidth < 480 and (480 - bgwidth) // 2 or 0
      local cx, cy = zoom.left + zoom.width // 2 - shift, zoom.top + zoom.height // 2
      local on = createlabel(cx, cy, 'Zoom')
      local off = createlabel(cx, cy, 'Cancel Zoom')
      entries[#entries + 1] = {
        show = function(visible)
          on:setvisible(visible and not zoomer.setting)
          off:setvisible(visible and zoomer.setting)
        end,
        press = function(pressed) if pressed then zoomer.setting = not zoomer.setting and zoom ~= nil end end
      }
    end
    local menu = newmenu(entries, help, zoomer)

    system.setbackground(background.picture)
    background.picture = nil

    local oldstate, newstate = {}, {}
    local soundpaused = false
    return function()
      system.inputstate(newstate)
      local x, y, pressed = newstate.pointer_x, newstate.pointer_y, newstate.pointer_pressed
      if pressed ~= oldstate.pointer_pressed and not menu.active() then
        local zoomed = system.iszoomed()
        local handled = false
        if pressed and zoomed and zoom then
          local dx, dy = x - (zoom.left + zoom.width // 2), y - (zoom.top + zoom.height // 2)
          if dx * dx + dy * dy <= 2500 then zoomer.set(false); handled = true end
        elseif pressed and not zoomed and contains(zoom, x, y) then
          zoomer.set(true, true)
          handled = true
        end
        if not handled then
          for _, control in ipairs(controls) do
            local rect = zoomed and control.zone or (not zoomed and control.button)
            if rect and contains(rect, x, y) then
              if control.xkeys then
                for _, key in ipairs(control.xkeys) do onkey(key, pressed) end
                handled = true
              elseif not zoomed then
                onbutton(control.button, pressed)
                handled = true
              end
              if handled then break end
            end
          end
        end
        if not handled and rawmouse then rawmouse(x, y, pressed) end
      end
      oldstate.pointer_pressed = pressed
      newstate.pointer_x, newstate.pointer_y, newstate.pointer_pressed = nil, nil, nil

      for name, down in pairs(newstate) do
        if down ~= (oldstate[name] or false) then
          oldstate[name] = down
          -- A game button leaves the help screen and plays: it does not stay up over the game.
          if down and menu.state == 'help' and name ~= 'select' and name ~= 'start' then menu.closehelp() end
          if not menu.active() then
            local taken = false
            for _, control in ipairs(controls) do
              if control.keys and control.keys[name] and control.xkeys then
                for _, key in ipairs(control.xkeys) do onkey(key, down) end
                taken = true
              end
            end
            if not taken and name ~= 'select' and name ~= 'start' and rawkey then rawkey(name, down) end
          end
          menu.event(name, down)
        end
      end

      zoomer.tick()
      if not menu.active() then
        if soundpaused then system.resumesounds(); soundpaused = false end
        for _, timer in ipairs(timers) do timer:tick() end
        return true
      end
      if not soundpaused then system.pausesounds(); soundpaused = true end
      return false
    end
  end

  function system.init(first, ...)
    if type(first) == 'table' then return newstyle(first) end
    system.snes, system.hand, system.render = snes, hand, createlabel
    local compat = system.loadunit('compatinit')
    return compat(system, {layout = layout, credits = credits, helpscreen = helpscreen, newmenu = newmenu,
                           newzoomer = newzoomer, contains = contains}, first, ...)
  end
end
