#include "engine/glide.h"

#include <cmath>

#include "engine/settings_record.h"

namespace {

// The velocity is measured over this much of the contact before its lift (or all of it, if
// the contact is younger).
INT const kVelocityWindowMs = 100;
// The most a glide turns the wheel in one tick: with the carry (under one unit) added, a tick's
// whole amount still fits the wheel record's signed 32 bits. A flick of the largest turns the
// contact itself could send, over a long time constant, would otherwise come out of range.
double const kLargestTurn = 2147483646.0;
// Enough turns for the window at the driver's fastest rate (a sample every 5 ms); at faster
// rates the measure covers the last 32 samples only.
int const kHistory = 32;

struct WheelTurn {
  DWORD tick;   // ms
  LONG amount;  // 1/120 notches, as sent
};

GlideState glideState = GLIDE_IDLE;
bool glideVertical;
WheelTurn history[kHistory];
int historyEnd;    // index of the next turn to write
int historyCount;  // turns kept, at most kHistory
double glideAmount;  // 1/120 notches due at the next tick, before rounding
double glideRatio;   // decay of the amount from one tick to the next
double glideCarry;   // the part below one unit not sent yet, carried to the next tick

INPUT verticalWheelInput = {INPUT_MOUSE, {{0, 0, 0, MOUSEEVENTF_WHEEL, 0, 0}}};
INPUT horizontalWheelInput = {INPUT_MOUSE, {{0, 0, 0, MOUSEEVENTF_HWHEEL, 0, 0}}};

void Keep(DWORD now, LONG amount) {
  history[historyEnd] = WheelTurn{now, amount};
  historyEnd = (historyEnd + 1) % kHistory;
  if (historyCount < kHistory) ++historyCount;
}

// 1/120 notches per ms over the last kVelocityWindowMs before `now`: the turns after the
// latest kept turn at least that old, over the time since that turn. The contact's first
// sample is kept as a turn of 0, so a young contact is measured from its touch-down.
double RecentVelocity(DWORD now) {
  long long sum = 0;
  DWORD since = now;
  for (int i = 1; i <= historyCount; ++i) {
    const WheelTurn& turn = history[(historyEnd - i + kHistory) % kHistory];
    since = turn.tick;
    if (static_cast<INT>(now - turn.tick) >= kVelocityWindowMs) break;
    if (i < historyCount) sum += turn.amount;
  }
  INT const span = static_cast<INT>(now - since);
  if (sum == 0 || span <= 0) return 0.0;
  return static_cast<double>(sum) / span;
}

}  // namespace

void BeginScrollTracking(DWORD now, bool vertical) {
  glideState = GLIDE_TRACKING;
  glideVertical = vertical;
  historyEnd = 0;
  historyCount = 0;
  Keep(now, 0);
}

void NoteWheelTurn(DWORD now, LONG amount) {
  if (glideState == GLIDE_TRACKING) Keep(now, amount);
}

void EndScrollTracking(DWORD now) {
  switch (glideState) {
    case GLIDE_TRACKING:
      break;
    case GLIDE_IDLE:
    case GLIDE_GLIDING:
      return;
  }
  glideState = GLIDE_IDLE;
  double const timeConstant = Settings.ScrollGlide;  // ms
  if (!(timeConstant > 0)) return;
  double const velocity = RecentVelocity(now);
  // The velocity decays as exp(-t / timeConstant); each tick turns the wheel by what it covers
  // in that tick, so the amounts form a geometric series that sums to velocity x timeConstant.
  glideRatio = std::exp(-static_cast<double>(GLIDE_TICK_MS) / timeConstant);
  glideAmount = velocity * timeConstant * (1.0 - glideRatio);
  if (glideAmount > kLargestTurn) glideAmount = kLargestTurn;
  if (glideAmount < -kLargestTurn) glideAmount = -kLargestTurn;
  glideCarry = 0.0;
  if (std::fabs(glideAmount) >= 1.0) glideState = GLIDE_GLIDING;
}

void GlideTick() {
  switch (glideState) {
    case GLIDE_GLIDING:
      break;
    case GLIDE_IDLE:
    case GLIDE_TRACKING:
      return;
  }
  if (std::fabs(glideAmount) < 1.0) {
    glideState = GLIDE_IDLE;
    return;
  }
  glideCarry += glideAmount;
  glideAmount *= glideRatio;
  // Truncated toward zero, the rest carried: a slow glide still adds up to its whole amount.
  LONG const whole = static_cast<LONG>(glideCarry);
  glideCarry -= whole;
  if (whole != 0) {
    INPUT* const record = glideVertical ? &verticalWheelInput : &horizontalWheelInput;
    record->mi.mouseData = static_cast<DWORD>(whole);
    (void)SendInput(1, record, sizeof(INPUT));
  }
  if (std::fabs(glideAmount) < 1.0) glideState = GLIDE_IDLE;
}

void StopGlide() { glideState = GLIDE_IDLE; }

GlideState CurrentGlideState() { return glideState; }

const char* GlideStateToString(GlideState state) {
  switch (state) {
    case GLIDE_IDLE: return "Idle";
    case GLIDE_TRACKING: return "Tracking";
    case GLIDE_GLIDING: return "Gliding";
  }
  return "?";
}
