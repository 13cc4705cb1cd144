/*
 * Builds the expected behaviour of INI-file reads, writes and deletes as a plain table, and runs
 * none of it. Small builder functions each turn one profile call and its expected result into a
 * Call. BuildCases strings such calls together between the file's text before and after, and Cases
 * hands out the finished table. The order of calls within a case matters, because a later call
 * meets the file as earlier writes left it. Expected texts are compared down to blanks and line
 * endings, so changing a byte in a case changes the rule it states.
 */
#include "profile_cases.h"

#include <string_view>

namespace profilecheck {

// Expects an integer read. The text slot stays null and the default goes in the numeric slot, the
// reverse of Str. The expected result travels as the call's return value alone, since an integer
// read fills no buffer. The cases leave the section out of the braces, so it comes from the
// member's own default.
Call Int(const char* key, IntRead read) {
  // The expected value is written signed in the cases but kept as the unsigned 32 bits the read
  // returns, so -25 is held as 4294967271. The explicit casts are needed because a braced list
  // refuses an implicit conversion from a signed variable to an unsigned field.
  return {CallKind::ReadInt, read.section, key, nullptr, read.def, 0, false,
          static_cast<DWORD>(static_cast<UINT>(read.returns)), nullptr};
}

// Expects a string read into a buffer of read.size bytes, the terminator included. With a size of
// 16 at most 15 characters can come back, and with a size of 1 only the empty string. Here the
// default is text and the numeric default stays 0.
Call Str(const char* key, StringRead read) {
  // The expected return value is derived from the expected text, so the two cannot disagree:
  // "0.1234567890123" gives 15 and "" gives 0, the terminator not counted. A value cut to fit and
  // one that fits exactly both return 15 for a 16-byte buffer, so the length alone does not tell
  // them apart. read.out must not be null, because a std::string is made from it.
  return {CallKind::ReadString, read.section, key, read.def, 0, read.size, read.defaultInBuffer,
          static_cast<DWORD>(std::string(read.out).size()), read.out};
}

// Expects one key to be set. The value must not be null: a null value in this slot is what makes
// the same call a deletion, as in Delete. The empty string is a different thing from null here.
Call Write(const char* key, const char* value, const char* section) {
  // TRUE is expected whether or not the file has to change. Writing 250 over a line that already
  // holds 250 still succeeds, and the case's written flag is what says the file stayed as it was.
  return {CallKind::Write, section, key, value, 0, 0, false, TRUE, nullptr};
}

// Expects one key's line to be removed. It is a Write whose value is null, so it shares the kind
// and the expected TRUE with Write, also when the key or the whole file is absent. In those cases
// nothing is written and no file is created.
Call Delete(const char* key, const char* section) {
  return {CallKind::Write, section, key, nullptr, 0, 0, false, TRUE, nullptr};
}

// Expects a whole section to be listed. The lines are given joined by commas, while the return
// value is passed by hand because it counts a terminator behind each line. For
// "LeftClickTime=250,Note without equals,A=1" that is 18 + 20 + 4 = 42, one more than the 41
// characters of the joined text. Adding a line to such a case means adding its length plus one to
// the count.
Call Section(const char* section, DWORD size, const char* listed, DWORD returns) {
  return {CallKind::ReadSection, section, nullptr, nullptr, 0, size, false, returns, listed};
}

// Expects a section to go with its header and all its keys. A null key is what widens the deletion
// from one line to the section, so the key has to be null here and the value is null with it.
Call DeleteSection(const char* section) {
  return {CallKind::Write, section, nullptr, nullptr, 0, 0, false, TRUE, nullptr};
}

namespace {

// What a settings load does to a file that holds every key with its default, or to no file:
// each key read, then written back in the program's text form. Reals go through a 16-byte
// buffer that holds the "%f" text of the default on the way in.
std::vector<Call> DefaultLoad() {
  // Each read stands directly before the write of the same key. On a missing file every read
  // therefore finds no entry and returns its default, and the writes then create the keys one by
  // one. The order of the pairs decides the order of lines in the created file, so it must stay
  // the same as in DefaultKeys. With every key present the same calls return the same values,
  // which is why one list serves both the missing file and the complete ones.
  return {
      Int("LeftClickTime", {.def = 300, .returns = 300}),
      Write("LeftClickTime", "300"),
      Int("LeftClickArea", {.def = 3, .returns = 3}),
      Write("LeftClickArea", "3"),
      Int("RightClickTime", {.def = 1000, .returns = 1000}),
      Write("RightClickTime", "1000"),
      Int("RightClickArea", {.def = 8, .returns = 8}),
      Write("RightClickArea", "8"),
      Int("VerticalScrollArea", {.def = 80, .returns = 80}),
      Write("VerticalScrollArea", "80"),
      Int("HorizontalScrollArea", {.def = 0, .returns = 0}),
      Write("HorizontalScrollArea", "0"),
      Str("PointerSpeed",
          {.def = "1.200000", .size = 16, .out = "1.200000", .defaultInBuffer = true}),
      Write("PointerSpeed", "1.200000"),
      Str("PointerAcceleration",
          {.def = "0.000000", .size = 16, .out = "0.000000", .defaultInBuffer = true}),
      Write("PointerAcceleration", "0.000000"),
      Str("ScrollSpeed",
          {.def = "3.000000", .size = 16, .out = "3.000000", .defaultInBuffer = true}),
      Write("ScrollSpeed", "3.000000"),
      Str("ScrollAcceleration",
          {.def = "5.000000", .size = 16, .out = "5.000000", .defaultInBuffer = true}),
      Write("ScrollAcceleration", "5.000000"),
      Int("HookKeyCode", {.def = 162, .returns = 162}),
      Write("HookKeyCode", "162"),
      Int("HookKeyAction", {.def = 2, .returns = 2}),
      Write("HookKeyAction", "2"),
      Int("HookKeyTime", {.def = 500, .returns = 500}),
      Write("HookKeyTime", "500"),
  };
}

// The thirteen keys with their defaults, in the order a load writes them, one per line.
std::string DefaultKeys(const char* eol) {
  // These texts must agree with the writes in DefaultLoad, in order and to the last decimal. If
  // "1.200000" became "1.2" here, the load over a complete file would count as a change and the
  // cases that expect an untouched file would no longer hold.
  static const char* const lines[] = {
      "LeftClickTime=300",        "LeftClickArea=3",         "RightClickTime=1000",
      "RightClickArea=8",         "VerticalScrollArea=80",   "HorizontalScrollArea=0",
      "PointerSpeed=1.200000",    "PointerAcceleration=0.000000", "ScrollSpeed=3.000000",
      "ScrollAcceleration=5.000000", "HookKeyCode=162",      "HookKeyAction=2",
      "HookKeyTime=500",
  };
  std::string text;
  // The ending goes behind every line, the last one too, so the text closes with a line break. The
  // section header is not part of it: the caller puts "[Palmdex]" in front with the same ending,
  // "\r\n" or "\n". The std::string around the line is needed because two char pointers cannot be
  // added.
  for (const char* line : lines) text += std::string(line) + eol;
  return text;
}

// A file holding one key of the section, read as an integer with 99 as the default (so the
// default and a parsed 0 tell apart) and left as it is.
Case IntForm(const char* name, const char* value, INT returns) {
  // The value goes in exactly as given, so quotes, tabs and signs reach the file unescaped. "0x1F"
  // makes the line LeftClickTime=0x1F, which is expected to read as 31, and "4294967297", which is
  // 2 to the 32nd plus 1, is expected to wrap to 1.
  std::string file = std::string("[Palmdex]\r\nLeftClickTime=") + value + "\r\n";
  // One string serves as both the text before and the text after, because the only call is a read
  // and a read must not touch the file. A result of 0, as for "0x" or "- 5", shows that the text
  // was parsed and found to hold no number, since an unused entry would have given 99.
  return {.name = name,
          .before = file,
          .calls = {Int("LeftClickTime", {.def = 99, .returns = returns})},
          .after = file,
          .written = false};
}

// ASCII text as a Unicode file: UTF-16 LE behind its byte-order mark.
std::string Utf16Le(std::string_view ascii) {
  // The mark is the bytes FF FE, low byte first. It comes once at the very start, so the function
  // must be given the whole file text at once and not line by line.
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) {
    // Each character becomes its own low byte followed by a zero high byte, so "[" is stored as 5B
    // 00. This holds only for characters below 0x80; anything above would need a real conversion.
    // "[Palmdex]\r\n" has 11 characters and comes out as 2 + 22 = 24 bytes.
    bytes += c;
    // The zero is appended as a char; appending the literal "\0" would add nothing, as it reads as
    // an empty C string. The result holds zeros throughout, so it has to be handled by its size
    // and never as a C string.
    bytes += '\0';
  }
  return bytes;
}

// Assembles the table in the order in which it is handed out. A before of std::nullopt means that
// no file exists, while "" means an empty file, and an after of std::nullopt means that none may
// have been created. The written flag is stated apart from the texts, so a case can demand that a
// file was left alone and not merely rewritten with equal content.
std::vector<Case> BuildCases() {
  // Far longer than any buffer the cases read into, so the read of Note must come back as 15
  // sevens. The key behind that line must still be found, and the new key must land after it with
  // the long line intact.
  const std::string longValue(5000, '7');
  // New keys go behind the last line of the section that is not blank, comments included, and end
  // in "\r\n" even in a file that uses "\n". A changed line keeps its own ending and the file's
  // spelling of the name, but loses blanks around both parts. Whether a write changes anything is
  // judged with outer blanks ignored and quotes counted: 250 over "  250  " leaves the file alone,
  // while 1.500000 over the same number in quotes rewrites the line. Of repeated keys or sections
  // only the first is used.
  std::vector<Case> cases = {
      // ---- a whole settings load -----------------------------------------------------
      {.name = "Load_CreatesFileWithAllKeysInReadOrder_WhenFileMissing",
       .before = std::nullopt,
       .calls = DefaultLoad(),
       .after = "[Palmdex]\r\n" + DefaultKeys("\r\n"),
       .written = true},
      {.name = "Load_LeavesFileUntouched_WhenEveryKeyHoldsItsValue",
       .before = "[Palmdex]\r\n" + DefaultKeys("\r\n"),
       .calls = DefaultLoad(),
       .after = "[Palmdex]\r\n" + DefaultKeys("\r\n"),
       .written = false},
      {.name = "Load_LeavesFileUntouched_WhenLfFileHoldsEveryValue",
       .before = "[Palmdex]\n" + DefaultKeys("\n"),
       .calls = DefaultLoad(),
       .after = "[Palmdex]\n" + DefaultKeys("\n"),
       .written = false},
      {.name = "Load_AppendsMissingKeysBehindPresentOnes_WhenSomeKeysPresent",
       .before = "[Palmdex]\r\nRightClickTime=900\r\nLeftClickTime=250\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 250}),
                 Write("LeftClickTime", "250"),
                 Int("LeftClickArea", {.def = 3, .returns = 3}),
                 Write("LeftClickArea", "3"),
                 Int("RightClickTime", {.def = 1000, .returns = 900}),
                 Write("RightClickTime", "900"),
                 Int("RightClickArea", {.def = 8, .returns = 8}),
                 Write("RightClickArea", "8")},
       .after = "[Palmdex]\r\nRightClickTime=900\r\nLeftClickTime=250\r\nLeftClickArea=3\r\n"
                "RightClickArea=8\r\n",
       .written = true},

      // ---- integers ------------------------------------------------------------------
      {.name = "ReadInt_ReturnsLeadingNumber_WhenUnitFollows",
       .before = "[Palmdex]\r\nLeftClickTime=300ms\r\n",
       .calls = {Int("LeftClickTime", {.def = 1, .returns = 300}),
                 Write("LeftClickTime", "300")},
       .after = "[Palmdex]\r\nLeftClickTime=300\r\n",
       .written = true},
      {.name = "ReadInt_ReturnsZero_WhenTextHasNoNumber",
       .before = "[Palmdex]\r\nLeftClickTime=slow\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 0}), Write("LeftClickTime", "0")},
       .after = "[Palmdex]\r\nLeftClickTime=0\r\n",
       .written = true},
      {.name = "ReadInt_ReturnsSignedValue_WhenNegative",
       .before = "[Palmdex]\r\nLeftClickTime=-25\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = -25}),
                 Write("LeftClickTime", "-25")},
       .after = "[Palmdex]\r\nLeftClickTime=-25\r\n",
       .written = false},
      {.name = "ReadInt_ReturnsDefault_WhenValueEmpty",
       .before = "[Palmdex]\r\nLeftClickTime=\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 300}),
                 Write("LeftClickTime", "300")},
       .after = "[Palmdex]\r\nLeftClickTime=300\r\n",
       .written = true},
      IntForm("ReadInt_AcceptsPlusSign", "+7", 7),
      IntForm("ReadInt_SkipsBlanksInsideQuotes", "\" \t42\"", 42),
      IntForm("ReadInt_ReturnsZero_WhenBlankFollowsSign", "- 5", 0),
      IntForm("ReadInt_WrapsModulo2To32_WhenBeyond32Bits", "4294967297", 1),
      IntForm("ReadInt_WrapsModulo2To32_WhenBelowMinus32Bits", "-4294967297", -1),
      IntForm("ReadInt_ReturnsUnsignedBits_WhenAboveIntMax", "2147483648", INT(0x80000000u)),
      IntForm("ReadInt_ReadsHex_WhenPrefixed0x", "0x1F", 31),
      IntForm("ReadInt_ReadsOctal_WhenPrefixed0o", "0o17", 15),
      IntForm("ReadInt_ReadsBinary_WhenPrefixed0b", "0b101", 5),
      IntForm("ReadInt_ReadsDecimal_WhenLeadingZero", "010", 10),
      IntForm("ReadInt_ReturnsZero_WhenPrefixHasNoDigits", "0x", 0),
      IntForm("ReadInt_ReadsNegativeHex_WhenSignBeforePrefix", "-0x10", -16),
      IntForm("ReadInt_StopsAtPoint_WhenValueHasDecimals", "1.9", 1),
      IntForm("ReadInt_ReadsDecimalOnly_WhenPrefixUppercase", "0X1F", 0),

      // ---- reals through a 16-byte buffer ---------------------------------------------
      {.name = "ReadString_ReturnsTextWithComma_WhenDecimalCommaUsed",
       .before = "[Palmdex]\r\nPointerSpeed=1,5\r\n",
       .calls = {Str("PointerSpeed",
                     {.def = "1.200000", .size = 16, .out = "1,5", .defaultInBuffer = true}),
                 Write("PointerSpeed", "1.000000")},
       .after = "[Palmdex]\r\nPointerSpeed=1.000000\r\n",
       .written = true},
      {.name = "ReadString_CutsAfter15Chars_WhenValueLongerThanBuffer",
       .before = "[Palmdex]\r\nPointerSpeed=0.12345678901234567\r\n",
       .calls = {Str("PointerSpeed", {.def = "1.200000",
                                      .size = 16,
                                      .out = "0.1234567890123",
                                      .defaultInBuffer = true}),
                 Write("PointerSpeed", "0.123457")},
       .after = "[Palmdex]\r\nPointerSpeed=0.123457\r\n",
       .written = true},
      {.name = "ReadString_FillsBufferExactly_When15Or16Chars",
       .before = "[Palmdex]\r\nScrollSpeed=123456789012345\r\n"
                 "ScrollAcceleration=1234567890123456\r\n",
       .calls = {Str("ScrollSpeed", {.def = "3.000000", .size = 16, .out = "123456789012345"}),
                 Str("ScrollAcceleration",
                     {.def = "5.000000", .size = 16, .out = "123456789012345"})},
       .after = "[Palmdex]\r\nScrollSpeed=123456789012345\r\n"
                "ScrollAcceleration=1234567890123456\r\n",
       .written = false},
      {.name = "ReadString_ReturnsEmpty_WhenValueEmpty",
       .before = "[Palmdex]\r\nPointerSpeed=\r\n",
       .calls = {Str("PointerSpeed", {.def = "1.200000", .size = 16, .out = ""}),
                 Write("PointerSpeed", "0.000000")},
       .after = "[Palmdex]\r\nPointerSpeed=0.000000\r\n",
       .written = true},
      {.name = "ReadString_DropsTrailingBlanksOfDefault_WhenKeyMissing",
       .before = "[Palmdex]\r\n",
       .calls = {Str("PointerSpeed", {.def = " 1.2  ", .size = 16, .out = " 1.2"})},
       .after = "[Palmdex]\r\n",
       .written = false},
      {.name = "ReadString_ReturnsEmpty_WhenBufferHoldsOneByte",
       .before = "[Palmdex]\r\nPointerSpeed=1.5\r\n",
       .calls = {Str("PointerSpeed", {.def = "1.200000", .size = 1, .out = ""})},
       .after = "[Palmdex]\r\nPointerSpeed=1.5\r\n",
       .written = false},

      // ---- blanks, quotes and names ---------------------------------------------------
      {.name = "Read_TrimsBlanks_WhenAroundNameAndValue",
       .before = "[Palmdex]\r\n  LeftClickTime \t=  250  \r\n\tPointerSpeed = 1.5 \r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 250}),
                 Write("LeftClickTime", "250"),
                 Str("PointerSpeed", {.def = "1.200000", .size = 16, .out = "1.5"})},
       .after = "[Palmdex]\r\n  LeftClickTime \t=  250  \r\n\tPointerSpeed = 1.5 \r\n",
       .written = false},
      {.name = "Write_RewritesLineAsNameEqualsValue_WhenBlanksAroundChangedValue",
       .before = "[Palmdex]\r\n  LeftClickTime \t=  250  \r\nLeftClickArea=3\r\n",
       .calls = {Write("LeftClickTime", "260")},
       .after = "[Palmdex]\r\nLeftClickTime=260\r\nLeftClickArea=3\r\n",
       .written = true},
      {.name = "Read_FindsSection_WhenBlanksInsideBrackets",
       .before = "  [ Palmdex ]  \r\nLeftClickTime=250\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 250})},
       .after = "  [ Palmdex ]  \r\nLeftClickTime=250\r\n",
       .written = false},
      {.name = "Read_FindsSection_WhenTextFollowsClosingBracket",
       .before = "[Palmdex] ; touchpad\r\nLeftClickTime=250\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 250})},
       .after = "[Palmdex] ; touchpad\r\nLeftClickTime=250\r\n",
       .written = false},
      {.name = "Read_MissesSection_WhenClosingBracketMissing",
       .before = "[Palmdex\r\nLeftClickTime=250\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 300})},
       .after = "[Palmdex\r\nLeftClickTime=250\r\n",
       .written = false},
      {.name = "Read_MatchesNamesIgnoringCase_AndWriteKeepsFileSpelling",
       .before = "[PALMDEX]\r\nleftclicktime=250\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 250}),
                 Write("LeftClickTime", "260")},
       .after = "[PALMDEX]\r\nleftclicktime=260\r\n",
       .written = true},
      {.name = "ReadString_DropsMatchingDoubleQuotes",
       .before = "[Palmdex]\r\nPointerSpeed=\"1.5\"\r\nScrollSpeed=\"\"\r\n",
       .calls = {Str("PointerSpeed", {.def = "1.200000", .size = 16, .out = "1.5"}),
                 Str("ScrollSpeed", {.def = "3.000000", .size = 16, .out = ""})},
       .after = "[Palmdex]\r\nPointerSpeed=\"1.5\"\r\nScrollSpeed=\"\"\r\n",
       .written = false},
      {.name = "ReadString_DropsMatchingSingleQuotes",
       .before = "[Palmdex]\r\nPointerSpeed='1.5'\r\n",
       .calls = {Str("PointerSpeed", {.def = "1.200000", .size = 16, .out = "1.5"})},
       .after = "[Palmdex]\r\nPointerSpeed='1.5'\r\n",
       .written = false},
      {.name = "ReadString_KeepsQuote_WhenUnmatched",
       .before = "[Palmdex]\r\nPointerSpeed=\"1.5\r\nScrollSpeed=\"3'\r\n",
       .calls = {Str("PointerSpeed", {.def = "1.200000", .size = 16, .out = "\"1.5"}),
                 Str("ScrollSpeed", {.def = "3.000000", .size = 16, .out = "\"3'"})},
       .after = "[Palmdex]\r\nPointerSpeed=\"1.5\r\nScrollSpeed=\"3'\r\n",
       .written = false},
      {.name = "Write_DropsQuotes_WhenQuotedValueWrittenBack",
       .before = "[Palmdex]\r\nPointerSpeed=\"1.500000\"\r\n",
       .calls = {Str("PointerSpeed", {.def = "1.200000", .size = 16, .out = "1.500000"}),
                 Write("PointerSpeed", "1.500000")},
       .after = "[Palmdex]\r\nPointerSpeed=1.500000\r\n",
       .written = true},

      // ---- line endings ---------------------------------------------------------------
      {.name = "Write_KeepsLfEndings_WhenValueChangedInLfFile",
       .before = "[Palmdex]\nLeftClickTime=250\nLeftClickArea=3\n",
       .calls = {Write("LeftClickTime", "260")},
       .after = "[Palmdex]\nLeftClickTime=260\nLeftClickArea=3\n",
       .written = true},
      {.name = "Write_AddsKeyWithCrLf_WhenFileUsesLf",
       .before = "[Palmdex]\nLeftClickTime=250\n",
       .calls = {Write("LeftClickArea", "3")},
       .after = "[Palmdex]\nLeftClickTime=250\nLeftClickArea=3\r\n",
       .written = true},
      {.name = "Write_EndsLastLine_WhenFileLacksFinalLineBreak",
       .before = "[Palmdex]\r\nLeftClickTime=250",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 250}),
                 Write("LeftClickArea", "3")},
       .after = "[Palmdex]\r\nLeftClickTime=250\r\nLeftClickArea=3\r\n",
       .written = true},
      {.name = "Write_KeepsMissingFinalLineBreak_WhenLastValueChanged",
       .before = "[Palmdex]\r\nLeftClickTime=250",
       .calls = {Write("LeftClickTime", "260")},
       .after = "[Palmdex]\r\nLeftClickTime=260",
       .written = true},
      {.name = "Write_AddsSectionOnNewLine_WhenFileLacksFinalLineBreak",
       .before = "[Other]\r\nKey=1",
       .calls = {Write("LeftClickTime", "300")},
       .after = "[Other]\r\nKey=1\r\n[Palmdex]\r\nLeftClickTime=300\r\n",
       .written = true},
      {.name = "ReadAndWrite_TreatLoneCrAsLineBreak",
       .before = "[Palmdex]\rLeftClickTime=250\rLeftClickArea=4\r",
       .calls = {Int("LeftClickArea", {.def = 3, .returns = 4}),
                 Write("LeftClickTime", "260")},
       .after = "[Palmdex]\rLeftClickTime=260\rLeftClickArea=4\r",
       .written = true},

      // ---- byte-order mark ------------------------------------------------------------
      {.name = "Read_MissesSection_WhenUtf8BomPrecedesItsHeader",
       .before = "\xEF\xBB\xBF[Palmdex]\r\nLeftClickTime=250\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 300}),
                 Write("LeftClickTime", "300")},
       .after = "\xEF\xBB\xBF[Palmdex]\r\nLeftClickTime=250\r\n[Palmdex]\r\nLeftClickTime=300\r\n",
       .written = true},
      {.name = "Read_FindsSection_WhenUtf8BomPrecedesComment",
       .before = "\xEF\xBB\xBF; settings\r\n[Palmdex]\r\nLeftClickTime=250\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 250}),
                 Write("LeftClickTime", "250")},
       .after = "\xEF\xBB\xBF; settings\r\n[Palmdex]\r\nLeftClickTime=250\r\n",
       .written = false},

      {.name = "ReadAndWrite_KeepUtf16_WhenFileHasUtf16LeMark",
       .before = Utf16Le("[Palmdex]\r\nLeftClickTime=250\r\n"),
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 250}),
                 Str("PointerSpeed", {.def = "1.200000", .size = 16, .out = "1.200000"}),
                 Write("LeftClickTime", "260"), Write("PointerSpeed", "1.200000")},
       .after = Utf16Le("[Palmdex]\r\nLeftClickTime=260\r\nPointerSpeed=1.200000\r\n"),
       .written = true},

      // ---- duplicates -----------------------------------------------------------------
      {.name = "ReadAndWrite_UseFirstEntry_WhenKeyRepeated",
       .before = "[Palmdex]\r\nLeftClickTime=250\r\nLeftClickTime=400\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 250}),
                 Write("LeftClickTime", "260")},
       .after = "[Palmdex]\r\nLeftClickTime=260\r\nLeftClickTime=400\r\n",
       .written = true},
      {.name = "ReadAndWrite_UseFirstSection_WhenSectionRepeated",
       .before = "[Palmdex]\r\nLeftClickTime=250\r\n[Other]\r\nKey=1\r\n[Palmdex]\r\n"
                 "LeftClickTime=400\r\nLeftClickArea=5\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 250}),
                 Int("LeftClickArea", {.def = 3, .returns = 3}),
                 Write("LeftClickArea", "3")},
       .after = "[Palmdex]\r\nLeftClickTime=250\r\nLeftClickArea=3\r\n[Other]\r\nKey=1\r\n"
                "[Palmdex]\r\nLeftClickTime=400\r\nLeftClickArea=5\r\n",
       .written = true},

      // ---- sections, comments and where new keys go ------------------------------------
      {.name = "Write_AddsSectionAtEndWithoutBlankLine_WhenSectionMissing",
       .before = "[Other]\r\nKey=1\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 300}),
                 Write("LeftClickTime", "300")},
       .after = "[Other]\r\nKey=1\r\n[Palmdex]\r\nLeftClickTime=300\r\n",
       .written = true},
      {.name = "Write_AddsSection_WhenFileEmpty",
       .before = "",
       .calls = {Write("LeftClickTime", "300")},
       .after = "[Palmdex]\r\nLeftClickTime=300\r\n",
       .written = true},
      {.name = "Read_IgnoresKey_WhenOutsideTheSection",
       .before = "LeftClickTime=250\r\n[Other]\r\nLeftClickArea=5\r\n[Palmdex]\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 300}),
                 Int("LeftClickArea", {.def = 3, .returns = 3}),
                 Write("LeftClickTime", "300")},
       .after = "LeftClickTime=250\r\n[Other]\r\nLeftClickArea=5\r\n[Palmdex]\r\n"
                "LeftClickTime=300\r\n",
       .written = true},
      {.name = "Write_AddsKeyBeforeBlankLines_WhenAnotherSectionFollows",
       .before = "[Palmdex]\r\nLeftClickTime=250\r\n\r\n\r\n[Other]\r\nKey=1\r\n",
       .calls = {Write("LeftClickArea", "3")},
       .after = "[Palmdex]\r\nLeftClickTime=250\r\nLeftClickArea=3\r\n\r\n\r\n[Other]\r\nKey=1\r\n",
       .written = true},
      {.name = "Write_AddsKeyBeforeBlankLines_WhenSectionEndsTheFile",
       .before = "[Palmdex]\r\nLeftClickTime=250\r\n\r\n",
       .calls = {Write("LeftClickArea", "3")},
       .after = "[Palmdex]\r\nLeftClickTime=250\r\nLeftClickArea=3\r\n\r\n",
       .written = true},
      {.name = "Write_AddsKeyBehindHeader_WhenSectionEmpty",
       .before = "[Palmdex]\r\n\r\n[Other]\r\nKey=1\r\n",
       .calls = {Write("LeftClickTime", "300")},
       .after = "[Palmdex]\r\nLeftClickTime=300\r\n\r\n[Other]\r\nKey=1\r\n",
       .written = true},
      {.name = "Read_IgnoresCommentLines_AndWriteKeepsThem",
       .before = "; Palmdex settings\r\n[Palmdex]\r\n; milliseconds\r\nLeftClickTime=250 ; ms\r\n"
                 ";LeftClickArea=5\r\n# end\r\n\r\n[Other]\r\nKey=1\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 250}),
                 Str("LeftClickTime", {.def = "", .size = 16, .out = "250 ; ms"}),
                 Int("LeftClickArea", {.def = 3, .returns = 3}),
                 Write("LeftClickArea", "3")},
       .after = "; Palmdex settings\r\n[Palmdex]\r\n; milliseconds\r\nLeftClickTime=250 ; ms\r\n"
                ";LeftClickArea=5\r\n# end\r\nLeftClickArea=3\r\n\r\n[Other]\r\nKey=1\r\n",
       .written = true},
      {.name = "Read_IgnoresLineWithoutEqualsSign",
       .before = "[Palmdex]\r\nLeftClickTime\r\n",
       .calls = {Int("LeftClickTime", {.def = 300, .returns = 300}),
                 Write("LeftClickTime", "300")},
       .after = "[Palmdex]\r\nLeftClickTime\r\nLeftClickTime=300\r\n",
       .written = true},
      // A line without '=' is listed as it stands (Wine's tests record the same listing).
      {.name = "Section_ListsLineWithoutEqualsSign_AsItStands",
       .before = "[Palmdex]\r\nLeftClickTime=250\r\nNote without equals\r\nA=1\r\n[Other]\r\nB=2\r\n",
       .calls = {Section("Palmdex", 100, "LeftClickTime=250,Note without equals,A=1", 42)},
       .after = "[Palmdex]\r\nLeftClickTime=250\r\nNote without equals\r\nA=1\r\n[Other]\r\nB=2\r\n",
       .written = false},
      {.name = "ReadAndWrite_HandleVeryLongLines",
       .before = "[Palmdex]\r\nNote=" + longValue + "\r\nLeftClickTime=250\r\n",
       .calls = {Str("Note", {.def = "", .size = 16, .out = "777777777777777"}),
                 Int("LeftClickTime", {.def = 300, .returns = 250}),
                 Write("LeftClickArea", "3")},
       .after = "[Palmdex]\r\nNote=" + longValue + "\r\nLeftClickTime=250\r\nLeftClickArea=3\r\n",
       .written = true},

      // ---- deleting -------------------------------------------------------------------
      {.name = "Write_RemovesLine_WhenValueNull",
       .before = "[Palmdex]\r\nLeftClickTime=250\r\nLeftClickArea=3\r\n",
       .calls = {Delete("LeftClickTime")},
       .after = "[Palmdex]\r\nLeftClickArea=3\r\n",
       .written = true},
      {.name = "Write_RemovesSection_WhenKeyNull",
       .before = "[Palmdex]\r\nLeftClickTime=250\r\n[Other]\r\nKey=1\r\n",
       .calls = {DeleteSection("Other")},
       .after = "[Palmdex]\r\nLeftClickTime=250\r\n",
       .written = true},
      {.name = "Write_LeavesFileUntouched_WhenDeletedKeyMissing",
       .before = "[Palmdex]\r\nLeftClickTime=250\r\n",
       .calls = {Delete("LeftClickArea")},
       .after = "[Palmdex]\r\nLeftClickTime=250\r\n",
       .written = false},
      {.name = "Write_CreatesNoFile_WhenDeletingFromMissingFile",
       .before = std::nullopt,
       .calls = {Delete("LeftClickTime"), DeleteSection("Palmdex")},
       .after = std::nullopt,
       .written = false},
  };
  return cases;
}

}  // namespace

// Gives every caller the same table by reference, in the order of BuildCases. The reference stays
// valid until the program's static objects are destroyed, and the table is const, so a caller that
// wants to alter a case must copy it.
const std::vector<Case>& Cases() {
  // Built on the first call and kept, so later calls cost nothing and references to single cases
  // stay good. Being local to the function, it also works when called while other files' globals
  // are still being set up.
  static const std::vector<Case> cases = BuildCases();
  return cases;
}

}  // namespace profilecheck
