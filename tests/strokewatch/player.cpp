#include "player.h"

#include <sstream>

#include "hostwin/control.h"
#include "strokewatch/gesture.h"

namespace {

// A script's times are the model's clock: the library sets its hold timer from that clock.
void ClockTo(DWORD at) {
  // The signed difference keeps the order right across the 32-bit wrap: from 0xFFFFFFF0 to 0x10 it
  // is 32, so the clock advances, where a plain comparison would refuse. An equal or earlier time
  // leaves the clock alone.
  if (static_cast<int32_t>(at - hostwin::Tick()) > 0) hostwin::SetTick(at);
}

}  // namespace

std::string Play(const std::vector<ScriptEvent>& events) {
  std::ostringstream trace;
  trace << GestureStateToString(GestureCurrentState());
  for (const ScriptEvent& e : events) {
    switch (e.kind) {
      case SCRIPT_KEY_DOWN:
        ClockTo(e.at);
        StrokewatchHostKey(e.vk, true, e.at);
        trace << " | Down " << e.vk;
        break;
      case SCRIPT_KEY_UP:
        ClockTo(e.at);
        StrokewatchHostKey(e.vk, false, e.at);
        trace << " | Up " << e.vk;
        break;
      case SCRIPT_PUMP:
        StrokewatchHostTick(e.at);
        trace << " | Pump";
        break;
    }
    trace << " @" << e.at << " -> " << GestureStateToString(GestureCurrentState());
  }
  return trace.str();
}

::testing::AssertionResult PostedAt(const std::vector<DWORD>& expected, HWND window,
                                    unsigned int message) {
  const std::vector<StrokewatchHostPost>& posts = StrokewatchHostPosts();
  std::ostringstream problems;
  // Runs to the end of the longer list. Entries pair by index, so one lost post shifts the rest:
  // expecting 100 and 300 but getting only 300 reports a wrong tick at [0] and a missing post at
  // [1].
  for (size_t i = 0; i < expected.size() || i < posts.size(); ++i) {
    if (i >= posts.size()) {
      problems << "\n  [" << i << "] expected a post at " << expected[i] << " (missing)";
    } else if (i >= expected.size()) {
      problems << "\n  [" << i << "] post at " << posts[i].tick << " (spurious)";
    } else if (posts[i].tick != expected[i]) {
      problems << "\n  [" << i << "] post at " << posts[i].tick << ", expected at " << expected[i];
    }
    // Separate from the chain above, so a post at the right tick with the wrong window or message
    // still fails. The size test skips missing posts, which have nothing to read.
    if (i < posts.size() && (posts[i].window != window || posts[i].message != message)) {
      problems << "\n  [" << i << "] posted message " << posts[i].message << " to window "
               << posts[i].window << ", expected " << message << " to " << window;
    }
  }
  if (problems.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "posts differ:" << problems.str();
}

void PrintTo(const GestureScript& script, std::ostream* os) { *os << script.name; }
