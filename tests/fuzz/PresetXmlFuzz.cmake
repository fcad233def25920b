# Preset and clipboard text through the settings manager.
quellum_fuzz_target(PresetXmlFuzz plugin)
