// Two threads write one plain int without any ordering. Built and run only
// under ThreadSanitizer, with the project's suppressions: the run must fail,
// which shows that the suppressions drop only reports from the media
// libraries and a race in our own code is still found.
#include <cstdio>
#include <thread>

namespace {

int g_counter = 0;  // deliberately not atomic

void bump() {
  for (int i = 0; i < 1000; ++i) g_counter = g_counter + 1;
}

}  // namespace

int main() {
  std::thread a(bump), b(bump);
  a.join();
  b.join();
  std::printf("%d\n", g_counter);
  return 0;
}
