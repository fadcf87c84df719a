// Exports that only read library state: the version text and the last error.
#include "api/error.h"
#include "base/text.h"
#include "base/version.h"
#include "videostabilizer.h"

namespace {

// The media library versions this engine was built for: constants of the
// build, not read from the loaded libraries.
constexpr int kLavfMajor = 63, kLavfMinor = 4, kLavfMicro = 100, kSwscaleMajor = 10;

// The version text, formatted once by whichever thread asks first and never
// written again, so any number of threads may read it at once.
struct VersionText {
  char text[128];
  VersionText() {
    format_text(text, sizeof text, "%s (libavformat %d.%d.%d, swscale %d)", kEngineVersion, kLavfMajor,
                kLavfMinor, kLavfMicro, kSwscaleMajor);
  }
};

}  // namespace

extern "C" const char *videostabilizer_version(void) {
  // A function-local static is initialised exactly once, other callers
  // waiting until it is done.
  static const VersionText version;
  return version.text;
}

extern "C" const char *videostabilizer_last_error(void) { return err_snapshot(); }
