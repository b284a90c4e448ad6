#pragma once

// The about view (product name, version, build date) and the text modals
// it opens: the maker's notice and the open-source licence notices. The
// views keep no state; each build reads the product record, the catalog
// and the embedded texts afresh.

#include <string>

#include "appstate/document_controller.h"
#include "base/product.h"
#include "toolkit/effects.h"
#include "toolkit/layer.h"

namespace tv::panels {

// Opens the about view's layer, "about_modal".
toolkit::Effects open_about_modal();
toolkit::LayerDesc about_modal_layer();

// "Version 3.0.5" and "Build: 2026-11-03", in the UI language.
std::string about_version_text(const appstate::Translate& translate, const base::Product& product);
std::string about_build_text(const appstate::Translate& translate, const base::Product& product);

// The embedded texts the two text modals show (empty when missing).
std::string_view open_source_notices_text();
std::string_view maker_notice_text();

}  // namespace tv::panels
