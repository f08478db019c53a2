/*
 * Passes the arguments to PluginMain and returns its result as exit status.
 */
#include "plugin/source/plugin_main.h"

int main(int argc, char** argv) { return mdxzaf::PluginMain(argc, argv); }
