/*
 * Tables of key events for three gestures, chosen by each row's third field: 1 is a tap, 2 a
 * double tap, 3 a hold. A row gives the watched key, the action and the time limit, then the
 * events in tick order and the ticks at which a post is due; an empty last list means that nothing
 * may be posted. The Wine program compares only the number of posts, so the exact ticks matter to
 * a player on simulated time. Adding a Pump to a row takes it out of the Wine run.
 */
#include "scripts.h"

namespace {

// L is the watched key in most rows; R is its other side, which must not count for it, and A and
// SHIFT are the keys that interrupt a gesture.
DWORD const L = kLeftCtrl;
DWORD const R = kRightCtrl;
DWORD const A = kKeyA;
DWORD const SHIFT = kLeftShift;

// 0x100 ms before the 32-bit tick wraps: 0xFFFFFF00 + 500 ms is 0xF4.
DWORD const WRAP = 0xFFFFFF00;

}  // namespace

// A tap posts at the release, if the press lasted no longer than the time: 1000 to 1500 is 500 ms
// and posts, 1501 does not. Events of another key in between spoil it, even the release of a key
// that was already down. A release whose press was not seen posts nothing and leaves the next tap
// intact. Spans are unsigned differences, so 0xF5 - WRAP is 501 and too long.
std::vector<GestureScript> const kTapScripts = {
    {"Posts_WhenReleasedExactlyTimeAfterPress", L, 1, 500, {Down(L, 1000), Up(L, 1500)}, {1500}},
    {"Nothing_WhenReleasedOneMsPastTime", L, 1, 500, {Down(L, 1000), Up(L, 1501)}, {}},
    {"Nothing_WhenOtherKeyGoesDownBetween", L, 1, 500,
     {Down(L, 0), Down(A, 100), Up(A, 150), Up(L, 200)}, {}},
    {"Nothing_WhenOtherKeyGoesUpBetween", L, 1, 500,
     {Down(A, 0), Down(L, 50), Up(A, 60), Up(L, 100)}, {}},
    {"Nothing_WhenRightVariantIsTapped", L, 1, 500, {Down(R, 0), Up(R, 100)}, {}},
    {"Posts_WhenPressGetsAutoRepeats", L, 1, 500,
     {Down(L, 0), Down(L, 300), Down(L, 333), Up(L, 400)}, {400}},
    // An auto-repeat that counted as a new press would make this a 51 ms tap.
    {"Nothing_WhenHeldPastTimeThroughAutoRepeats", L, 1, 500,
     {Down(L, 0), Down(L, 300), Down(L, 450), Up(L, 501)}, {}},
    {"PostsForEach_WhenTappedTwice", L, 1, 500,
     {Down(L, 0), Up(L, 100), Down(L, 200), Up(L, 300)}, {100, 300}},
    {"Posts_WhenReleasedExactlyTimeAcrossTickWrap", L, 1, 500, {Down(L, WRAP), Up(L, 0xF4)},
     {0xF4}},
    {"Nothing_WhenReleasedOneMsPastTimeAcrossTickWrap", L, 1, 500,
     {Down(L, WRAP), Up(L, 0xF5)}, {}},
    {"PostsForNextTapOnly_WhenKeyWasDownAtStart", L, 1, 500,
     {Up(L, 100), Down(L, 200), Up(L, 300)}, {300}},
    // The hook never reports the generic codes, so they stand for either side.
    {"Posts_WhenGenericCtrlIsWatchedAndLeftIsTapped", kGenericCtrl, 1, 500,
     {Down(L, 0), Up(L, 100)}, {100}},
    {"Posts_WhenGenericCtrlIsWatchedAndRightIsTapped", kGenericCtrl, 1, 500,
     {Down(R, 0), Up(R, 100)}, {100}},
    {"Nothing_WhenGenericCtrlIsWatchedAndShiftIsTapped", kGenericCtrl, 1, 500,
     {Down(kLeftShift, 0), Up(kLeftShift, 100)}, {}},
    {"Posts_WhenGenericShiftIsWatchedAndRightIsTapped", kGenericShift, 1, 500,
     {Down(kLeftShift + 1, 0), Up(kLeftShift + 1, 100)}, {100}},
};

// Three spans are each held to the time, limit included: the first press, the gap from its release
// to the second press, and the second press. The whole gesture may thus outlast the time: with
// events at 0, 100, 600 and 700 the gap is exactly 500, and the post comes at 700. A second press
// that is too late starts a new pair, so the tap at 601 to 700 pairs with the one at 800. A post
// uses up both taps, which is why a third tap adds nothing and a fourth posts again.
std::vector<GestureScript> const kDoubleTapScripts = {
    {"Posts_WhenGenericCtrlIsWatchedAndTapsUseBothSides", kGenericCtrl, 2, 500,
     {Down(L, 0), Up(L, 100), Down(R, 200), Up(R, 300)}, {300}},
    {"Posts_WhenSecondPressExactlyTimeAfterFirstRelease", L, 2, 500,
     {Down(L, 0), Up(L, 100), Down(L, 600), Up(L, 700)}, {700}},
    {"Nothing_WhenSecondPressOneMsPastTime", L, 2, 500,
     {Down(L, 0), Up(L, 100), Down(L, 601), Up(L, 700)}, {}},
    {"PostsForLaterPair_WhenSecondPressCameTooLate", L, 2, 500,
     {Down(L, 0), Up(L, 100), Down(L, 601), Up(L, 700), Down(L, 800), Up(L, 900)}, {900}},
    {"Posts_WhenFirstPressLastsExactlyTime", L, 2, 500,
     {Down(L, 0), Up(L, 500), Down(L, 600), Up(L, 700)}, {700}},
    {"Nothing_WhenFirstPressLastsOneMsPastTime", L, 2, 500,
     {Down(L, 0), Up(L, 501), Down(L, 600), Up(L, 700)}, {}},
    {"Posts_WhenSecondPressLastsExactlyTime", L, 2, 500,
     {Down(L, 0), Up(L, 100), Down(L, 200), Up(L, 700)}, {700}},
    {"Nothing_WhenSecondPressLastsOneMsPastTime", L, 2, 500,
     {Down(L, 0), Up(L, 100), Down(L, 200), Up(L, 701)}, {}},
    {"Nothing_WhenOtherKeyComesBetweenTaps", L, 2, 500,
     {Down(L, 0), Up(L, 100), Down(A, 150), Up(A, 160), Down(L, 200), Up(L, 300)}, {}},
    {"Nothing_WhenOtherKeyComesDuringSecondPress", L, 2, 500,
     {Down(L, 0), Up(L, 100), Down(L, 200), Down(SHIFT, 250), Up(L, 300), Up(SHIFT, 350)}, {}},
    {"Nothing_WhenSecondTapIsOnRightVariant", L, 2, 500,
     {Down(L, 0), Up(L, 100), Down(R, 200), Up(R, 300)}, {}},
    {"Nothing_WhenOnlyAutoRepeatsFollowOnePress", L, 2, 500,
     {Down(L, 0), Down(L, 30), Down(L, 60), Down(L, 90), Up(L, 100)}, {}},
    {"PostsOnce_WhenBothPressesGetAutoRepeats", L, 2, 500,
     {Down(L, 0), Down(L, 30), Up(L, 100), Down(L, 200), Down(L, 230), Up(L, 300)}, {300}},
    {"PostsOnce_WhenTappedThreeTimes", L, 2, 500,
     {Down(L, 0), Up(L, 50), Down(L, 100), Up(L, 150), Down(L, 200), Up(L, 250)}, {150}},
    {"PostsTwice_WhenTappedFourTimes", L, 2, 500,
     {Down(L, 0), Up(L, 50), Down(L, 100), Up(L, 150), Down(L, 200), Up(L, 250), Down(L, 300),
      Up(L, 350)},
     {150, 350}},
    {"Posts_WhenSecondPressExactlyTimeAfterReleaseAcrossTickWrap", L, 2, 500,
     {Down(L, WRAP - 100), Up(L, WRAP), Down(L, 0xF4), Up(L, 0x100)}, {0x100}},
    {"Nothing_WhenSecondPressOneMsPastTimeAcrossTickWrap", L, 2, 500,
     {Down(L, WRAP - 100), Up(L, WRAP), Down(L, 0xF5), Up(L, 0x100)}, {}},
    {"Posts_WhenKeyIsRightVariantAndTappedTwice", R, 2, 500,
     {Down(R, 0), Up(R, 100), Down(R, 200), Up(R, 300)}, {300}},
};

// A hold posts while the key is still down, at the first pump or key event that finds the time
// used up, and the post takes that event's tick: due at 500, it is posted at 600 if key A is the
// first to arrive. The same key at 200 comes before the deadline and cancels the hold. One press
// posts at most once, whatever repeats and pumps follow; a release and a new press arm it again.
// Pumps after an early release check that no timer is left to fire. Only the three rows without
// pumps also run under Wine.
std::vector<GestureScript> const kHoldScripts = {
    {"Posts_WhenTimerFiresExactlyTimeAfterPress", L, 3, 500,
     {Down(L, 1000), Pump(1500), Up(L, 1600)}, {1500}},
    {"Nothing_WhenReleasedOneMsBeforeTime", L, 3, 500,
     {Down(L, 1000), Pump(1499), Up(L, 1499), Pump(1500)}, {}},
    // The timer runs only when the thread pumps; key events stamped after the deadline
    // complete the hold in its place.
    {"Posts_AtAutoRepeat_WhenTimerHasNotRunYet", L, 3, 500, {Down(L, 0), Down(L, 530)}, {530}},
    {"Posts_AtRelease_WhenHeldExactlyTimeBeforeTimerRan", L, 3, 500, {Down(L, 0), Up(L, 500)},
     {500}},
    {"Posts_AtOtherKey_WhenHoldWasDueBeforeIt", L, 3, 500, {Down(L, 0), Down(A, 600)}, {600}},
    {"PostsOnce_WhenHeldOnWithAutoRepeats", L, 3, 500,
     {Down(L, 0), Pump(500), Down(L, 530), Down(L, 560), Pump(1000), Pump(1500), Up(L, 2000)},
     {500}},
    {"PostsAgain_ForNextHold", L, 3, 500,
     {Down(L, 0), Pump(500), Up(L, 600), Down(L, 700), Pump(1200), Up(L, 1300)}, {500, 1200}},
    {"Nothing_WhenOtherKeyComesBeforeTime", L, 3, 500,
     {Down(L, 0), Down(A, 200), Up(A, 250), Pump(500), Up(L, 600)}, {}},
    {"Nothing_WhenRightVariantIsHeld", L, 3, 500, {Down(R, 0), Pump(500), Up(R, 600)}, {}},
    {"Posts_AtPress_WhenTimeIsZero", L, 3, 0, {Down(L, 100), Pump(200), Up(L, 300)}, {100}},
    {"Posts_WhenTimerFiresExactlyTimeAcrossTickWrap", L, 3, 500, {Down(L, WRAP), Pump(0xF4)},
     {0xF4}},
    {"Nothing_WhenReleasedOneMsBeforeTimeAcrossTickWrap", L, 3, 500,
     {Down(L, WRAP), Pump(0xF3), Up(L, 0xF3), Pump(0xF4)}, {}},
};
