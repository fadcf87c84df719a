// The temporary directory is an absolute path ending with a separator: the
// names made in it are written into settings files and the registry, and
// must name the same files after the process changes directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/files.h"
#include "support/test_support.h"

namespace {

// Sets TMPDIR (or unsets it, for nullopt) and the current directory for the
// life of the object, and puts both back after.
class Environment {
 public:
  Environment(const std::optional<std::string> &tmpdir, const std::string &cwd) {
    if (const char *old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
    char old_cwd[4096];
    if (getcwd(old_cwd, sizeof old_cwd) != nullptr) saved_cwd_ = old_cwd;
    if (tmpdir) {
      setenv("TMPDIR", tmpdir->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    EXPECT_EQ(chdir(cwd.c_str()), 0);
  }
  ~Environment() {
    if (saved_tmpdir_) {
      setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    if (!saved_cwd_.empty()) {
      EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
    }
  }

 private:
  std::optional<std::string> saved_tmpdir_;
  std::string saved_cwd_;
};

std::string temp_dir_text() {
  char buf[512];
  std::size_t len = temp_dir(buf, sizeof buf);
  EXPECT_EQ(len, std::string(buf).size());
  return buf;
}

}  // namespace

TEST(TemporaryDirectory, IsAbsoluteAndEndsWithASeparator) {
  TempDir cwd;
  const std::string here = cwd.path();
  const std::string fits = std::string(511 - here.size() - 2, 'r');  // here + '/' + fits + '/' is 511 bytes
  struct Case {
    const char *name;
    std::optional<std::string> tmpdir;
    std::string expected;
  } cases[] = {
      {"unset", std::nullopt, "/tmp/"},
      {"empty", "", "/tmp/"},
      {"absolute", "/var/spool/x", "/var/spool/x/"},
      {"absolute with its separator", "/var/spool/x/", "/var/spool/x/"},
      {"relative", "jobs/tmp", here + "/jobs/tmp/"},
      {"relative with its separator", "jobs/", here + "/jobs/"},
      {"the current directory", ".", here + "/./"},
      {"relative, 511 bytes once taken from the current directory", fits, here + "/" + fits + "/"},
      {"relative, 512 bytes once taken from the current directory", fits + "r", "/tmp/"},
      {"absolute, too long", "/" + std::string(600, 'a'), "/tmp/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Environment env(c.tmpdir, here);
    EXPECT_EQ(temp_dir_text(), c.expected);
  }
}

TEST(TemporaryDirectory, ABufferTooSmallGetsNothing) {
  TempDir cwd;
  Environment env(std::string("jobs"), cwd.path());
  char buf[8] = "x";
  EXPECT_EQ(temp_dir(buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
}
