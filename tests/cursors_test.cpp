/*
 * Checks that the system's own cursors come back after the feedback and drag cursors have replaced
 * them, with no handle leaked. The first tests call the cursor functions directly and compare the
 * exact sequence of replacements; the last two reach the same code through simulated touches. Both
 * sets replace 32512 and 32513, so the order in which they are shown and restored matters.
 */
#include "engine/cursors.h"
#include "resources/resource.h"
#include "support/touch.h"

using testsupport::TouchTest;

namespace {

class CursorTest : public TouchTest {
 protected:
  // Gives each replacement as "id=image", where res: is one of the program's cursors and sys: the
  // system's own, and empties the log so that the next call starts afresh.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const auto& call : hostwin::SetSystemCursorCalls())
      calls.push_back(std::to_string(call.id) + "=" + call.image);
    hostwin::ClearSetSystemCursorCalls();
    return calls;
  }
  void ExpectNothingOfOursLeft() {
    EXPECT_TRUE(hostwin::SystemCursorsInForce());
    EXPECT_TRUE(hostwin::CursorFaults().empty());
    // SetSystemCursor takes over the handle it is given, so a handle still owned here is a copy
    // neither put back nor destroyed.
    EXPECT_EQ(hostwin::OwnedCursorHandles(), 0u) << "a cursor handle leaked";
  }
};

}  // namespace

TEST_F(CursorTest, RestoreAndDragOff_MakeNoCall_WhenNothingIsSaved) {
  RestoreFeedbackCursors();
  SetDragCursors(0);
  ShowFeedbackCursor(0);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(CursorTest, SecondShow_KeepsTheFirstCopies_OneRestoreBringsTheSystemsOwnBack) {
  ShowFeedbackCursor(IDC_SCROLL_VERTICAL);
  // Copying again here would save the scroll cursor, res:108, as if it were the system's, and the
  // restore would then bring that back.
  ShowFeedbackCursor(IDC_LONG_PRESS);
  RestoreFeedbackCursors();
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "32512=res:108", "32513=res:108", "32649=res:108",
                         "32512=res:109", "32513=res:109", "32649=res:109",
                         "32512=sys:32512", "32513=sys:32513", "32649=sys:32649"}));
  ExpectNothingOfOursLeft();
}

TEST_F(CursorTest, ShowWithNullIdAndDragWithTwo_Restore) {
  ShowFeedbackCursor(IDC_SCROLL_HORIZONTAL);
  ShowFeedbackCursor(0);
  SetDragCursors(1);
  SetDragCursors(1);  // renews the replacements, keeps the copies
  // Ends the drag cursors just as 0 does: the two calls with 1 set seven cursors each, and this
  // one restores the seven once.
  SetDragCursors(2);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "32512=res:111", "32513=res:111", "32649=res:111",
                         "32512=sys:32512", "32513=sys:32513", "32649=sys:32649",
                         "32512=res:110", "32643=res:112", "32645=res:115", "32642=res:113",
                         "32644=res:114", "32513=res:116", "32515=res:117",
                         "32512=res:110", "32643=res:112", "32645=res:115", "32642=res:113",
                         "32644=res:114", "32513=res:116", "32515=res:117",
                         "32512=sys:32512", "32643=sys:32643", "32645=sys:32645",
                         "32642=sys:32642", "32644=sys:32644", "32513=sys:32513",
                         "32515=sys:32515"}));
  ExpectNothingOfOursLeft();
}

TEST_F(CursorTest, OverlappingSets_LeaveTheSystemsOwnCursors_InEitherOrderOfReplacement) {
  // Scroll cursor first, then the drag (the usual order), restored drag first.
  ShowFeedbackCursor(IDC_SCROLL_VERTICAL);
  // The scroll cursor is in force on 32512 and 32513 at this point, so a plain copy of the current
  // cursor would keep res:108 alive after both restores.
  SetDragCursors(1);
  SetDragCursors(0);
  RestoreFeedbackCursors();
  ExpectNothingOfOursLeft();
  // Drag first, then the scroll cursor on the same sample; restored in the same order.
  SetDragCursors(1);
  ShowFeedbackCursor(IDC_SCROLL_VERTICAL);
  // The set shown last wins on a shared cursor.
  EXPECT_EQ(hostwin::CursorInForce(OCR_NORMAL), "res:108");
  SetDragCursors(0);
  RestoreFeedbackCursors();
  ExpectNothingOfOursLeft();
  // And restored the other way round.
  SetDragCursors(1);
  ShowFeedbackCursor(IDC_SCROLL_VERTICAL);
  RestoreFeedbackCursors();
  SetDragCursors(0);
  ExpectNothingOfOursLeft();
}

TEST_F(CursorTest, DragStartingWithAScrollContact_LeavesTheSystemsOwnCursors) {
  Settings.LeftClickTime = 50;  // the drag then starts at the second touch's first sample
  // 1900 lies in the right strip, which begins at 1840 on a 1920 px wide screen.
  Down(1900, 500);
  Wait(20);
  Up();
  Wait(60);
  Down(1900, 500);
  EXPECT_EVENTS({"left-down"});
  EXPECT_EQ(hostwin::CursorInForce(OCR_NORMAL), "res:108");
  // Only the drag set replaces this one, so it shows that both sets are in force at once.
  EXPECT_EQ(hostwin::CursorInForce(OCR_SIZENS), "res:115");
  Move(1900, 510);
  Up();
  EXPECT_EVENTS({"wheel(-210)", "left-up"});
  ExpectNothingOfOursLeft();
}

TEST_F(CursorTest, LongPressInAScrollZone_TakesOverTheZoneCursor_ThenTheSystemsOwnReturn) {
  Down(1900, 500);
  // The hand belongs to the feedback set and not to the drag set.
  EXPECT_EQ(hostwin::CursorInForce(OCR_HAND), "res:108");
  Wait(300);
  EXPECT_EQ(hostwin::CursorInForce(OCR_HAND), "res:109");
  // One second after the touch the right click is sent and the cursors return, though the finger
  // is still down.
  Wait(700);
  EXPECT_EVENTS({"right-down+right-up"});
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  Move(1900, 501);  // the zone keeps scrolling
  EXPECT_EVENTS({"wheel(-3)"});
  Up();
  ExpectNothingOfOursLeft();
}
