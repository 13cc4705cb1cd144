// Live mode: the stand-in's clock follows the real monotonic clock and the program's wait
// truly sleeps. One ppoll covers everything that can wake a Windows message loop here: an
// eventfd that PostMessageA signals, the inotify descriptors of pending directory watches,
// and a time-out that ends at the next due timer or scheduled event. Nothing polls.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "hostwin/control.h"
#include "hostwin/internal.h"
#include "hostwin/shell_control.h"

namespace {

struct LiveState {
  long long startNs = 0;  // monotonic time at which the clock showed `startTick`
  DWORD startTick = 0;
  int eventFd = -1;
  std::vector<pollfd> fds;
  long sleeps = 0;
};

LiveState l;

long long MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void AddWatchDescriptors() {
  for (int fd : hostwin::detail::PendingWatchDescriptors()) l.fds.push_back(pollfd{fd, POLLIN, 0});
}

}  // namespace

namespace hostwin::detail {

void LiveStart(DWORD tick) {
  l.startNs = MonotonicNs();
  l.startTick = tick;
  if (l.eventFd < 0) l.eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void LiveStop() {
  if (l.eventFd >= 0) close(l.eventFd);
  l.eventFd = -1;
}

DWORD LiveTick() { return l.startTick + static_cast<DWORD>((MonotonicNs() - l.startNs) / 1000000); }

void LiveSignal() {
  uint64_t const one = 1;
  (void)!write(l.eventFd, &one, sizeof one);
}

// Sleeps until the clock reaches `deadline` (no deadline: until woken), a message is posted
// or a pending directory watch sees a change. Returns early, without harm, on a signal.
void LiveSleep(bool hasDeadline, DWORD deadline) {
  l.fds.clear();
  l.fds.push_back(pollfd{l.eventFd, POLLIN, 0});
  bool const watching = DirectoryRequestPending();
  if (watching) AddWatchDescriptors();
  if (!hasDeadline && !watching) {
    std::fprintf(stderr, "hostwin: the program waits with nothing that could ever wake it\n");
    std::abort();
  }

  timespec timeout{};
  if (hasDeadline) {
    // Ticks are whole ms since the start of live mode: sleep until the ms it names begins.
    long long const deadlineNs =
        l.startNs + static_cast<long long>(static_cast<int32_t>(deadline - l.startTick)) * 1000000;
    long long const left = deadlineNs - MonotonicNs();
    if (left > 0) {
      timeout.tv_sec = static_cast<time_t>(left / 1000000000);
      timeout.tv_nsec = static_cast<long>(left % 1000000000);
    }
  }
  ++l.sleeps;
  int const ready = ppoll(l.fds.data(), l.fds.size(), hasDeadline ? &timeout : nullptr, nullptr);
  if (ready < 0 && errno != EINTR) {
    std::perror("hostwin: ppoll");
    std::abort();
  }
  uint64_t posted;
  (void)!read(l.eventFd, &posted, sizeof posted);  // the queue itself says what was posted
}

}  // namespace hostwin::detail

long hostwin::LiveSleeps() { return l.sleeps; }
