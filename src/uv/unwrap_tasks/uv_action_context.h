#pragma once

// What the UV document actions work on: the model, its undo history, the
// user's notification list and the snapshot store their history entries
// write into. The dispatcher builds one per message; tests point `store` at
// a scratch folder.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/notifications.h"
#include "base/translatable_text.h"
#include "document/history/history.h"
#include "document/history/history_entry.h"
#include "document/history/snapshot_store.h"
#include "document/model.h"

namespace tv::uv {

// A translation key's text in the user's language; the key itself (or no
// function) when there is none.
using TranslateKey = base::TranslateKey;

struct UvActionContext {
    document::Model& model;
    document::History& history;
    base::Notifications notifications;
    std::shared_ptr<document::SnapshotStore> store = document::SnapshotStore::process_store();
    TranslateKey translate;

    document::HistoryEntry entry(std::string name) const { return document::HistoryEntry(std::move(name), store); }
};

}  // namespace tv::uv
