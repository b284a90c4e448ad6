#pragma once

// Panel device options that hand every message the application state does
// not handle to the program's document side, as the shell does.

#include "actions/app_hooks.h"
#include "actions/dispatcher.h"
#include "panels/support/panel_device.h"

namespace tv::panels::testing {

inline DeviceOptions with_document_route(DeviceOptions options = {}) {
    options.route = [](appstate::AppState& state, toolkit::MessagePtr& message) {
        const actions::TaskContext tasks{*state.tasks};
        return message && actions::handle_document_side_message(state, *message, &tasks);
    };
    return options;
}

}  // namespace tv::panels::testing
