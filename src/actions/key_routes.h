#pragma once

// Where key and mouse-button bindings meet the document side: the message
// each key command posts, and the camera message of every key or button
// change. The application state matches the bindings and calls these
// through its hooks; undo and redo it handles itself.

#include "settings/keymap.h"
#include "toolkit/widget.h"

namespace tv::actions {

// The message of a fired key command: a document controller request
// (save, save version, new) or a DocumentMessage (stages, inspectors,
// tools, selection, framing, focus and solo, the stage action). Null for a
// phase the command does not act on and for undo and redo (the application
// state posts those). `input_time` is when the key went down or up
// (seconds of the steady clock, 0 when not known): a held tool's press and
// release are timed by it, so that a tap read late still chooses the tool.
toolkit::MessagePtr key_command_message(settings::KeymapCommand command, settings::FirePhase phase,
                                        double input_time = 0);

// The message that hands a key or mouse-button press or release to camera
// navigation. Keyboard events (which repeat) are left out: each change also
// comes as a Button event, and navigation ignores repeats.
toolkit::MessagePtr camera_key_message(const settings::BindingEvent& event);

}  // namespace tv::actions
