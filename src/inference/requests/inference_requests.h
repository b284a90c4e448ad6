#pragma once

// The application's side of learned inference: when a fill or seam request
// is sent for the active object, when the request in flight has become
// pointless and is cancelled, and whether a response still fits the
// document before its prediction is stored in the object.
//
// At most one request is in flight. A response is accepted only for that
// request and only while the object is the same (identity token), its
// prediction generation is unchanged and its mesh equals the snapshot the
// request carried (connectivity, seams and bit-equal positions); otherwise
// it is dropped. The inference service may leave a request unanswered: the
// request then stays in flight until it is cancelled or the worker stops.
//
// Predictions are stored in the object's slot as InferencePending holding
// an InferencePrediction (the payload itself belongs to the service); a
// fill prediction's payload is the ready preview and is stored as such.
//
// Main thread only.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/notifications.h"
#include "base/translatable_text.h"
#include "document/inference_prediction.h"
#include "document/model.h"

namespace tv::inference::requests {

using document::InferenceKind;
using document::InferencePrediction;

struct InferenceRequest {
    InferenceKind kind = InferenceKind::None;
    std::shared_ptr<const document::ObjectToken> token;
    std::shared_ptr<const editmesh::Mesh> mesh;  // snapshot, never changed after submission
    std::uint64_t object_index = 0;
    std::uint64_t generation = 0;
    std::shared_ptr<const std::vector<document::Guide>> guides;  // fill: guides with at least one real segment
    std::shared_ptr<const void> parameters;                      // view, effort and switches, the service's
    std::shared_ptr<std::atomic<bool>> cancel;
};

struct InferenceResponse {
    struct Cancelled {};
    struct Failure {
        std::string text;
    };
    std::uint64_t request_id = 0;
    InferenceKind kind = InferenceKind::None;  // of the request
    std::variant<Cancelled, InferencePrediction, Failure> outcome;
};

// The inference service as this side sees it.
class InferenceChannel {
public:
    virtual ~InferenceChannel() = default;
    // The request's id, or why it was refused.
    virtual std::expected<std::uint64_t, std::string> submit(InferenceRequest request) = 0;
    // The next queued response; nothing when none is waiting.
    virtual std::optional<InferenceResponse> try_receive() = 0;
    virtual bool worker_alive() const = 0;
};

// What the frame tells the bookkeeping.
struct InferenceFrame {
    InferenceKind wanted = InferenceKind::None;  // by the active viewport's stage and tool
    bool has_active_viewport = false;
    bool settings_busy = false;  // the settings record is being changed: no fill request this frame
    // The service's parameters of a fill request for the object (view keys,
    // camera, effort), or of a seam request.
    std::function<std::shared_ptr<const void>(const document::Object&)> fill_parameters;
    std::shared_ptr<const void> seam_parameters;
};

inline constexpr std::uint32_t kMaxSeamRequestFaces = 10'000;

// The prediction an object holds, by kind (a ready fill preview counts as a
// fill prediction).
InferenceKind stored_prediction_kind(const document::Object& object);

class InferenceRequests {
public:
    // Raised by everything that can change a fill prediction; lowered when
    // a fill request is built. The active object's inputs_changed mark
    // counts the same and is lowered with it.
    bool inference_dirty = true;

    // Submission: drops a prediction the stage no longer wants, cancels a
    // request that has become pointless, and sends a new one when due.
    void submit(document::Model& model, const InferenceFrame& frame, InferenceChannel& channel);
    // Collection of at most one response. Answers whether to redraw. A
    // failure is told in the language of `translate` when its text is one of
    // the fixed ones (inference_failure_text).
    bool collect(document::Model& model, InferenceKind wanted, InferenceChannel& channel,
                 base::Notifications& notifications, const base::TranslateKey& translate = nullptr);

    // Sets the flag of the request in flight and forgets it; its answer
    // is then never applied.
    void cancel_in_flight();
    bool in_flight() const { return in_flight_.has_value(); }
    InferenceKind in_flight_kind() const { return in_flight_ ? in_flight_->kind : InferenceKind::None; }
    // Raised whenever the request in flight changes (sent, cancelled,
    // superseded, answered, lost), so views of it know when to rebuild.
    std::uint64_t generation() const { return generation_; }

private:
    struct InFlight {
        InferenceKind kind = InferenceKind::None;
        std::uint64_t id = 0;
        std::shared_ptr<std::atomic<bool>> cancel;
        std::shared_ptr<const document::ObjectToken> token;
        std::shared_ptr<const editmesh::Mesh> mesh;
        std::uint64_t object_index = 0;
        std::uint64_t generation = 0;
    };

    void end_in_flight();
    void send(document::Object& object, std::uint64_t index, InferenceKind kind, std::shared_ptr<const void> parameters,
              InferenceChannel& channel);
    std::optional<InferenceResponse> next_response(InferenceChannel& channel, std::optional<InFlight>& answered);

    std::optional<InFlight> in_flight_;
    std::uint64_t generation_ = 0;
};

// Replaces or drops the object's prediction: generation + 1, caches and the
// seam request mark cleared, change mark raised.
void set_prediction(document::Object& object, std::optional<InferencePrediction> prediction);

// The catalog entry of a failure text that is always the same (the worker
// stopped, an empty mesh, a request for another target, no patch); one
// without a key for a text that carries details of its own.
base::TranslatableText inference_failure_text(std::string_view text);

}  // namespace tv::inference::requests
