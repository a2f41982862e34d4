// The system objects without instances beside the system object: the
// keyboard and mouse (keys, buttons, the mouse's position and wheel, the
// cursor), the timer (the frame's clock, conditions at a time or at
// intervals, named timer events), the creation object (creating objects and
// picking or filtering the frame's objects as a whole) and the players (their
// scores, lives, controls and names, kept in the application).
#pragma once

#include <cstdint>

#include "velm/events.h"

namespace velm {

struct RunFrame;

// ---- Keyboard and mouse.
// A key as the keyboard conditions read it.
bool KeyIsDown(int key);
// Whether the mouse is over the selected objects of an object parameter's
// reference: plain, the objects not under it are dropped and true when one
// is left; negated, true when none is under it, the selection unchanged.
bool MouseOverObjects(uint16_t reference, bool negated);

// ---- Timer.
// The frame's clock becomes `ms`; the conditions of timer condition 2 for
// later times are re-armed.
void SetTimer(uint32_t ms);

// ---- Creation.
// Creates an object of a definition at a position record (code 9 and the
// like, read as the common actions read positions) for an action item: once
// for each object of a parent the position is relative to, each selected (the
// event's later actions act on each new object in turn) and given to the
// physics engine; the new object's number, or -1.
int32_t CreateFromAction(EventItem* item, EventParam* position, uint16_t placement, uint16_t definition);
// Adds a plug-in object of the physics engine's families to the lists of the
// engine objects it belongs to.
void AttachEngineCompanion(ObjectRecord* object);

// ---- Players (p 0 to 3; others do nothing).
// Gives every score (type 5) or lives (6) object of player p + 1 the stored
// (complemented) word w.
void UpdatePlayerObjects(int player, int type, int32_t stored);
// Lives = v; falling to 0 queues the no-lives-left condition once.
void SetPlayerLives(int player, int32_t lives);

// Register the routines of the keyboard-and-mouse and timer objects, and of
// the creation and players objects.
void RegisterKeyboardAndTimer();
void RegisterCreationAndPlayers();

}  // namespace velm
