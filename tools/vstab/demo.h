// `vstab demo [DIR]`: a shaky clip with a tone, made on the spot, stabilized
// with the report pictures, everything written into one folder.
#pragma once

#include <string>

// dir "" means a new folder "vstab-demo" (or "vstab-demo-2", ...) under the
// current directory. An existing dir is used only when it holds none of the
// demo's file names. Returns the exit status.
int run_demo(const std::string &dir);
