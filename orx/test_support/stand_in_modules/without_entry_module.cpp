// A module without the export orxGetObjectFactory: loaders open it and must then refuse it.
extern "C" __attribute__((visibility("default"))) int orxStandInWithoutEntry() { return 0; }
