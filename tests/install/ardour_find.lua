-- SPDX-License-Identifier: MIT
-- Run by ardour7-lua: does Ardour find a plug-in by name on its own search paths?
-- Arguments: session-dir name kind... (kind: an ARDOUR.PluginType, such as LXVST or LV2)
-- Prints "FOUND <kind> id=<unique id> path=<path>" or "MISSING <kind>" for each kind.
io.stdout:setvbuf("line")
local dir, name = arg[1], arg[2]
-- Plug-in discovery needs a running engine, which a session brings.
local s = create_session(dir, "find", 48000)
if not s then print("FAIL no session") error("no session") end
for i = 3, #arg do
  local kind = arg[i]
  local info = ARDOUR.LuaAPI.new_plugin_info(name, ARDOUR.PluginType[kind])
  if info:isnil() then
    print("MISSING " .. kind)
  else
    print(string.format("FOUND %s id=%s path=%s", kind, info.unique_id, info.path))
  end
end
close_session()
