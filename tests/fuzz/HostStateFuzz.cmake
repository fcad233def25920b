# The host state as a host hands it to the module, through the plug-in's wrapper.
quellum_fuzz_target(HostStateFuzz plugin)
