// A shared object that is no plug-in: it has no PlugInMain.
extern "C" __attribute__((visibility("default"))) int notAnEntry() { return 0; }
