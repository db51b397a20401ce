-- SPDX-License-Identifier: MIT
-- Run by ardour7-lua, in separate processes (reloading a session in the
-- process that closed one crashes Ardour 7.3's engine restart):
--   create: a session with the plug-in on a track; sets parameters; saves.
--   reload: loads it, reads the parameters back, saves the snapshot
--           "resaved" so the caller can compare the stored chunks.
--   export-create: a 120 bpm session with the plug-in on a track, a factory
--           program selected by name (settings: program=NAME), then the
--           parameters set, a meter from the start (meter=N/D), a tempo
--           change (tempo=BPM@SAMPLE) and automation
--           (automate=INDEX:VALUE@SAMPLE,VALUE@SAMPLE...); saves. The caller
--           then writes the dry loop's region into the session file.
--   export: loads it, checks the parameters set and the meter (meter=N/D),
--           and exports from 0 (or with range=aligned from the first sample
--           that makes Ardour's blocks fall on multiples of the block size) to
--           length (settings: length=SAMPLES), printing "RANGE start length"
--           and the output latency, as 32-bit float WAV into
--           the session's export folder (preset from ~/.config/ardour7/export),
--           then exits at once: Ardour 7.3 may abort in its export teardown.
-- Arguments: phase session-dir plugin-name params inputs outputs index=value...
-- The setting format=lv2 loads an LV2 plug-in by URI (plugin-name), with
-- parameters in its natural units and counted as Ardour counts LV2 ports.
io.stdout:setvbuf("line")
local phase, dir, name = arg[1], arg[2], arg[3]
local want_params, want_in, want_out = tonumber(arg[4]), tonumber(arg[5]), tonumber(arg[6])
local settings, program, length, lv2, tempo, automation = {}, nil, nil, false, nil, nil
local meter = nil
local aligned = false
for i = 7, #arg do
  local idx, val = string.match(arg[i], "^(%d+)=(-?[%d.]+)$")
  if idx then
    settings[#settings + 1] = { tonumber(idx), tonumber(val) }
  elseif string.match(arg[i], "^length=%d+$") then
    length = tonumber(string.sub(arg[i], 8))
  elseif arg[i] == "range=start" or arg[i] == "range=aligned" then
    aligned = arg[i] == "range=aligned"
  elseif string.match(arg[i], "^format=") then
    lv2 = arg[i] == "format=lv2"
  elseif string.match(arg[i], "^tempo=") then
    local bpm, at = string.match(arg[i], "^tempo=([%d.]+)@(%d+)$")
    assert(bpm, "bad setting " .. arg[i])
    tempo = { tonumber(bpm), tonumber(at) }
  elseif string.match(arg[i], "^meter=") then
    local n, d = string.match(arg[i], "^meter=(%d+)/(%d+)$")
    assert(n, "bad setting " .. arg[i])
    meter = { tonumber(n), tonumber(d) }
  elseif string.match(arg[i], "^automate=") then
    local which, points = string.match(arg[i], "^automate=(%d+):(.+)$")
    assert(which, "bad setting " .. arg[i])
    automation = { index = tonumber(which), points = {} }
    for v, at in string.gmatch(points, "(-?[%d.]+)@(%d+)") do
      automation.points[#automation.points + 1] = { tonumber(v), tonumber(at) }
    end
  else
    program = string.match(arg[i], "^program=(.+)$")
    assert(program, "bad setting " .. arg[i])
  end
end
local plugin_type = lv2 and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.LXVST

local function fail(msg)
  print("FAIL " .. msg)
  close_session()
  error(msg)
end

local function check_plugin(proc)
  local insert = proc:to_insert()
  local plugin = insert:plugin(0)
  local ins, outs = insert:input_streams():n_audio(), insert:output_streams():n_audio()
  print(string.format("PLUGIN name=%s params=%d inputs=%d outputs=%d", plugin:name(),
    plugin:parameter_count(), ins, outs))
  -- Ardour counts every LV2 port as a parameter, audio and atom ports too.
  if not lv2 and plugin:parameter_count() ~= want_params then fail("parameter count") end
  if ins ~= want_in then fail("inputs") end
  if outs ~= want_out then fail("outputs") end
end

if phase == "create" then
  local s = create_session(dir, "hosttest", 48000)
  if not s then print("FAIL no session") error("no session") end
  local tracks = s:new_audio_track(2, 2, nil, 1, "VT", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true)
  local proc = ARDOUR.LuaAPI.new_plugin(s, name, plugin_type, "")
  if proc:isnil() then fail("plugin not found: " .. name) end
  if not tracks:front():add_processor_by_index(proc, 0, nil, true) then fail("cannot insert") end
  check_plugin(proc)
  for _, kv in ipairs(settings) do
    if not ARDOUR.LuaAPI.set_processor_param(proc, kv[1], kv[2]) then
      fail("cannot set parameter " .. kv[1])
    end
  end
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
  check_plugin(proc)
  for _, kv in ipairs(settings) do
    local v = ARDOUR.LuaAPI.get_processor_param(proc, kv[1], true)
    print(string.format("RESTORED %d %.6f", kv[1], v))
    if math.abs(v - kv[2]) > 1e-4 then fail("parameter " .. kv[1] .. " not restored") end
  end
  s:save_state("resaved", false, false, false, false, false)
  close_session()
  print("RELOADED")
elseif phase == "export-create" then
  local s = create_session(dir, "hosttest", 48000)
  if not s then print("FAIL no session") error("no session") end
  local tracks = s:new_audio_track(2, 2, nil, 1, "VT", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true)
  local proc = ARDOUR.LuaAPI.new_plugin(s, name, plugin_type, "")
  if proc:isnil() then fail("plugin not found: " .. name) end
  if not tracks:front():add_processor_by_index(proc, 0, nil, true) then fail("cannot insert") end
  check_plugin(proc)
  if program then
    local plugin = proc:to_insert():plugin(0)
    local preset = plugin:preset_by_label(program)
    if not preset or not plugin:load_preset(preset) then fail("no program " .. program) end
    print("PROGRAM " .. program)
  end
  for _, kv in ipairs(settings) do
    if not ARDOUR.LuaAPI.set_processor_param(proc, kv[1], kv[2]) then
      fail("cannot set parameter " .. kv[1])
    end
  end
  if meter then
    local map = Temporal.TempoMap.write_copy()
    map:set_meter(Temporal.Meter(meter[1], meter[2]), Temporal.timepos_t(0))
    Temporal.TempoMap.update(map)
    local m = Temporal.TempoMap.read():meter_at(Temporal.timepos_t(0))
    if m:divisions_per_bar() ~= meter[1] or m:note_value() ~= meter[2] then
      fail("the tempo map did not take the meter")
    end
    print(string.format("METER %d/%d", meter[1], meter[2]))
  end
  if tempo then
    local map = Temporal.TempoMap.write_copy()
    map:set_tempo(Temporal.Tempo(tempo[1], tempo[1], 4), Temporal.timepos_t(tempo[2]))
    Temporal.TempoMap.update(map)
    print(string.format("TEMPO %g at sample %d", tempo[1], tempo[2]))
  end
  if automation then
    local insert = proc:to_insert()
    local port = insert:plugin(0):nth_parameter(automation.index, true)
    local control = insert:to_automatable():automation_control(
      Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port), false)
    if control:isnil() then fail("no automation for parameter " .. automation.index) end
    local list = control:alist()
    for _, p in ipairs(automation.points) do
      list:add(Temporal.timepos_t(p[2]), p[1], false, true)
    end
    control:set_automation_state(ARDOUR.AutoState.Play)
    print(string.format("AUTOMATION %s, %d points", control:name(), #automation.points))
  end
  -- Ardour connects a new track to the master bus from a thread of its own; saved
  -- before it has, the session exports silence.
  local out, master = tracks:front():output(), s:master_out():input()
  for i = 0, out:n_ports():n_audio() - 1 do
    local port, other = out:audio(i), master:audio(i):name()
    if not port:connected_to(other) then out:connect(port, other, nil) end
    if not port:connected_to(other) then fail("cannot connect " .. port:name()) end
  end
  s:save_state("", false, false, false, false, false)
  close_session()
  print("CREATED")
elseif phase == "export" then
  local s = load_session(dir, "hosttest")
  if not s then print("FAIL cannot load") error("no session") end
  local track = s:route_by_name("VT")
  if track:isnil() or track:to_track():playlist():region_list():size() ~= 1 then
    fail("the track has no region")
  end
  if not length then fail("export needs length=SAMPLES") end
  -- The session was saved by another process: what was set must be back.
  if meter then
    local m = Temporal.TempoMap.read():meter_at(Temporal.timepos_t(0))
    print(string.format("METER %d/%d", m:divisions_per_bar(), m:note_value()))
    if m:divisions_per_bar() ~= meter[1] or m:note_value() ~= meter[2] then
      fail("the meter was not restored")
    end
  end
  local proc = track:nth_plugin(0)
  for _, kv in ipairs(settings) do
    local v = ARDOUR.LuaAPI.get_processor_param(proc, kv[1], true)
    print(string.format("RESTORED %d %.6f", kv[1], v))
    if math.abs(v - kv[2]) > 1e-4 then fail("parameter " .. kv[1] .. " not restored") end
  end
  local export = s:simple_export()
  if not export:set_preset("f4b5a8a3-5b7e-4d1c-9f0e-766f726c6578") then fail("no export preset") end
  export:set_folder(dir .. "/export")
  export:set_name("vorlex")
  -- Ardour's blocks start one output latency after the range start. With
  -- range=aligned the range starts where that puts a block boundary on every
  -- multiple of the block size; with range=start, at 0.
  local block, latency = s:get_block_size(), s:worst_output_latency()
  local start = aligned and (block - latency % block) % block or 0
  print(string.format("RANGE %d %d (blocks of %d, output latency %d)", start, length, block,
    latency))
  export:set_range(start, length)
  if not export:check_outputs() then fail("nothing to export") end
  if not export:run_export() then fail("export failed") end
  print("EXPORTED")
  os.exit(0)
else
  error("phase must be create, reload, export-create or export")
end
