-- Vantile's own LCD game: balls fall in three columns; move the catcher under them.
-- Left and right move, Game A (the a button) starts a new game. Three misses end it;
-- the best score is kept.
local function picture(name)
  local image = system.newimage()
  image.picture.data = system.loadbin(name)
  image.visible = false
  return image
end

local background = picture('background.rle')
local catchsound, misssound = system.newsound(), system.newsound()
catchsound.data = system.loadbin('catch.raw')
misssound.data = system.loadbin('miss.raw')

local columns = {140, 230, 320}
local rows = {50, 90, 130, 170}

local balls = {}
for c = 1, 3 do
  balls[c] = {}
  for r = 1, 4 do
    local ball = picture('ball.rle')
    ball.left, ball.top = columns[c], rows[r]
    balls[c][r] = ball
  end
end

local catchers = {}
for c = 1, 3 do
  local catcher = picture('catcher.rle')
  catcher.left, catcher.top = columns[c] - 14, 198
  catchers[c] = catcher
end

local misses = {}
for i = 1, 3 do
  local m = picture('miss.rle')
  m.left, m.top = 128 + (i - 1) * 18, 44
  misses[i] = m
end

local digits = {}
for place = 1, 3 do
  digits[place] = {}
  for n = 0, 9 do
    local d = picture('digit_' .. n .. '.rle')
    d.left, d.top = 290 + (place - 1) * 20, 44
    digits[place][n] = d
  end
end

local position, score, missed, playing = 2, 0, 0, false
local best = system.loadvalue('best') or 0
local falling = {0, 0, 0}   -- row of the ball in each column, 0 for none
local steps = 0

local function show()
  for c = 1, 3 do
    catchers[c].visible = c == position
    for r = 1, 4 do balls[c][r].visible = falling[c] == r end
  end
  for i = 1, 3 do misses[i].visible = missed >= i end
  local value = playing and score or best
  for place = 1, 3 do
    local n = value // 10 ^ (3 - place) % 10 // 1
    for k = 0, 9 do digits[place][k].visible = k == n end
  end
end

local function newgame()
  position, score, missed, playing = 2, 0, 0, true
  falling = {0, 0, 0}
  steps = 0
  show()
end

local function step()
  if not playing then return end
  steps = steps + 1
  for c = 1, 3 do
    if falling[c] == 4 then
      if c == position then
        score = score + 1
        system.playsound(catchsound, 0)
      else
        missed = missed + 1
        system.playsound(misssound, 1)
      end
      falling[c] = 0
    elseif falling[c] > 0 then
      falling[c] = falling[c] + 1
    end
  end
  if steps % 2 == 1 then
    local c = system.random(3) + 1
    if falling[c] == 0 then falling[c] = 1 end
  end
  if missed >= 3 then
    playing = false
    if score > best then
      best = score
      system.savevalue('best', best)
    end
  end
  show()
end

local timer = system.newtimer()
timer.interval = 300
timer.ontimer = step
timer.enabled = true

local function onkey(key, pressed)
  if not pressed then return end
  if key == -3 and playing and position > 1 then position = position - 1
  elseif key == -4 and playing and position < 3 then position = position + 1
  elseif key == 1 then newgame() end
  show()
end

-- The device's buttons as touch zones (found once, in the probing run).
if system.vantileprobing() then
  system.vantilezone(3, 26, 202, 94, 270)    -- left
  system.vantilezone(4, 386, 202, 454, 270)  -- right
  system.vantilezone(5, 404, 40, 452, 64)    -- Game A
end

newgame()

return system.init({
  background = background,
  controls = {
    {label = 'Left', keys = {left = true}, xkeys = {-3}},
    {label = 'Right', keys = {right = true}, xkeys = {-4}},
    {label = 'Game A', keys = {a = true}, xkeys = {1}},
  },
  zoom = {left = 116, top = 36, width = 248, height = 208},
  timers = {timer},
  onkey = onkey,
  onbutton = function() end,
})
