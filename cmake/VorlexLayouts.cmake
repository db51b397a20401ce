# SPDX-License-Identifier: MIT
# Where each install layout puts the editions, relative to its prefix: the LV2 folder, the
# VST folder, the CLAP folder, the program folder and the renderer's manual page folder. Shared
# by the install rules and by uninstall, which needs them when the list of what was installed
# is gone.
set(VORLEX_LAYOUT_system lib/lv2 lib/vst lib/clap bin share/man/man1)
set(VORLEX_LAYOUT_user .lv2 .vst .clap .local/bin .local/share/man/man1)
# Where make install keeps the list of what it installed in that layout, for uninstall: in the
# layout, not in the build tree, which a sudo make install must leave alone.
set(VORLEX_STATE_system share/vorlex)
set(VORLEX_STATE_user .local/share/vorlex)
# The files each edition installs, by the folder they go to.
set(VORLEX_LV2_FILES Vorlex.lv2/manifest.ttl Vorlex.lv2/vorlex.ttl Vorlex.lv2/presets.ttl
  Vorlex.lv2/vorlex.so)
