# Where each install layout puts the editions, relative to its prefix: the LV2 folder, the
# VST folder, the CLAP folder and the program folder. Shared by the install rules and by
# uninstall, which needs them when the list of what was installed is gone.
set(VORLEX_LAYOUT_system lib/lv2 lib/vst lib/clap bin)
set(VORLEX_LAYOUT_user .lv2 .vst .clap .local/bin)
# The files each edition installs, by the folder they go to.
set(VORLEX_LV2_FILES Vorlex.lv2/manifest.ttl Vorlex.lv2/vorlex.ttl Vorlex.lv2/presets.ttl
  Vorlex.lv2/vorlex.so)
