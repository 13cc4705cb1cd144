// A mark that outlives the program while some system cursor is one of ours, so that a start
// after a crash or a kill can put the user's own cursors back.
#pragma once

#include "platform/win.h"

// Called whenever a cursor set changes: `replaced` is whether any of our cursors is now in force.
// Touches the mark only when that changes.
void NoteCursorsReplaced(bool replaced);
// At start, before anything of ours is shown: when an earlier run ended with our cursors in
// force, reloads the user's cursor scheme, then removes the mark.
void RestoreCursorsLeftReplaced();

// Deletes every reference to the global atom `name` (each delete drops one; other programs may
// hold some on the same name too). Stops at a delete that fails rather than spin on it.
void DeleteGlobalAtomReferences(LPCSTR name);
