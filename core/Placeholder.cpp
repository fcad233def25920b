namespace morvane { int placeholderForConfigure() { return 0; } }
