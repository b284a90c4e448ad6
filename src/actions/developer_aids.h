#pragma once

// What the shell hands the document actions at start-up for the requests
// that leave the document: the developer switch of the UV islands drawing,
// and the opener of the inference tutorial. Main thread only.

#include <expected>
#include <functional>
#include <string>

namespace tv::actions {

// The UV islands debug drawing is written only while this is on (off at
// start).
void set_uv_debug_svg_enabled(bool enabled);

// Shows the inference tutorial, or says why it could not.
using TutorialOpener = std::function<std::expected<void, std::string>()>;

// Installs the opener; empty removes it.
void set_inference_tutorial_opener(TutorialOpener opener);

}  // namespace tv::actions
