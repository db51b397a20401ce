-- SPDX-License-Identifier: MIT
-- Run by ardour7-lua, twice, in separate processes:
--   create: a session with Vorlex.lv2 on a track; selects a preset, sets
--           parameters (natural values, by control number); saves.
--   reload: loads it, reads the parameters back, saves the snapshot "resaved".
-- Arguments: create|reload session-dir preset index=value...
io.stdout:setvbuf("line")
local uri = "https://halvane.com/plugins/vorlex"
local phase, dir, preset = arg[1], arg[2], arg[3]
local settings = {}
for i = 4, #arg do
  local idx, val = string.match(arg[i], "^(%d+)=([-%d.]+)$")
  assert(idx, "bad setting " .. arg[i])
  settings[#settings + 1] = { tonumber(idx), tonumber(val) }
end

local function fail(msg)
  print("FAIL " .. msg)
  close_session()
  error(msg)
end

if phase == "create" then
  local s = create_session(dir, "hosttest", 48000)
  if not s then print("FAIL no session") error("no session") end
  local tracks = s:new_audio_track(2, 2, nil, 1, "VT", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true)
  local proc = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "")
  if proc:isnil() then fail("plugin not found: " .. uri) end
  if tracks:front():add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("cannot insert") end
  local plugin = proc:to_insert():plugin(0)
  print("PLUGIN " .. plugin:name())
  local pr = plugin:preset_by_label(preset)
  if not pr then fail("no preset " .. preset) end
  if not plugin:load_preset(pr) then fail("cannot load " .. preset) end
  print("PRESET " .. pr.uri)
  for _, kv in ipairs(settings) do
    if not ARDOUR.LuaAPI.set_processor_param(proc, kv[1], kv[2]) then
      fail("cannot set parameter " .. kv[1])
    end
  end
  -- Ports reach the effect in its processing; let the engine run a little.
  ARDOUR.LuaAPI.usleep(500000)
  s:save_state("", false, false, false, false, false)
  close_session()
  print("CREATED")
elseif phase == "reload" then
  local s = load_session(dir, "hosttest")
  if not s then print("FAIL cannot reload") error("no reload") end
  local track = s:route_by_name("VT")
  if track:isnil() then fail("track lost") end
  local proc = track:nth_plugin(0)
  if proc:isnil() then fail("plugin lost") end
  for _, kv in ipairs(settings) do
    local v = ARDOUR.LuaAPI.get_processor_param(proc, kv[1], true)
    print(string.format("RESTORED %d %.6f", kv[1], v))
    if math.abs(v - kv[2]) > 1e-3 then fail("parameter " .. kv[1] .. " not restored") end
  end
  s:save_state("resaved", false, false, false, false, false)
  close_session()
  print("RELOADED")
else
  error("phase must be create or reload")
end
