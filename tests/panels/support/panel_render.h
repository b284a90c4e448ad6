#pragma once

// Draws a panel device's layers with the toolkit renderer into an image on
// a headless GPU device, for rendering tests against reference images. The
// device must measure text with the drawer of `resources` (DeviceOptions::
// measurer) for the text to show.

#include "panels/support/panel_device.h"
#include "support/png_image.h"
#include "toolkit/draw/renderer.h"

namespace tv::panels::testing {

// An empty image (and a test failure) when no GPU device can be made or
// the drawing reports a validation error.
test_support::Image render_layers(PanelDevice& device, toolkit::draw::ToolkitResources& resources, int width,
                                  int height);

}  // namespace tv::panels::testing
