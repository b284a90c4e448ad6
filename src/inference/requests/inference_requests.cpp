// Inference request and response bookkeeping (see the header). The order of
// the checks in collect() puts the cheap identity tests before the mesh
// comparison, which is linear in the mesh size.

#include "inference/requests/inference_requests.h"

#include <cstring>

#include "base/log.h"
#include "editmesh/topology_fingerprint.h"

namespace tv::inference::requests {

namespace {

// Squared length below which two consecutive guide points do not make a
// segment (2^-23).
constexpr float kMinGuideSegment2 = 1.0f / 8388608.0f;

// Each step is tested alone, so many tiny steps do not add up to a segment. The threshold on the
// squared length is about 1.19e-7, a length near 0.000345: a step of 0.0003 (squared 9e-8) fails,
// one of 0.0004 (1.6e-7) passes. A guide of no or one point never enters the loop and has no
// segment.
bool has_segment(const document::Guide& guide) {
    for (std::size_t i = 1; i < guide.points.size(); ++i) {
        const document::Vec3 d = guide.points[i].position - guide.points[i - 1].position;
        if (dot(d, d) > kMinGuideSegment2) return true;
    }
    return false;
}

// Copies the guides, so the request does not depend on later edits to the object. The result is an
// empty list, not null, when no guide qualifies.
std::shared_ptr<const std::vector<document::Guide>> usable_guides(const document::Object& object) {
    auto guides = std::make_shared<std::vector<document::Guide>>();
    for (const document::Guide& guide : object.inference_guides) {
        if (has_segment(guide)) guides->push_back(guide);
    }
    return guides;
}

bool same_mesh(const editmesh::Mesh& live, const editmesh::Mesh& snapshot) {
    if (live.face_count() != snapshot.face_count() || live.vertex_count() != snapshot.vertex_count()) return false;
    const auto& a = live.vdata.positions;
    const auto& b = snapshot.vdata.positions;
    // Positions are compared by their bits: 0.0 and -0.0 count as different, which at worst drops
    // a usable answer. The empty test keeps a possibly null data pointer out of memcmp.
    if (a.size() != b.size() ||
        (!a.empty() && std::memcmp(a.data(), b.data(), a.size() * sizeof(document::Vec3)) != 0)) {
        return false;
    }
    // Equal counts and positions can still be joined into different faces, so the topology has the
    // last word.
    return editmesh::topology_fingerprint(live) == editmesh::topology_fingerprint(snapshot);
}

}  // namespace

InferenceKind stored_prediction_kind(const document::Object& object) {
    const auto& slot = object.inference.preview;
    if (std::holds_alternative<std::shared_ptr<const document::InferencePreview>>(slot)) return InferenceKind::Fill;
    // A pending slot without a payload counts as holding nothing.
    if (const auto* pending = std::get_if<document::InferencePending>(&slot); pending && pending->payload) {
        // The payload is type-erased and this cast is unchecked. It relies on set_prediction
        // having wrapped an InferencePrediction; any other code filling the slot must do the same.
        return static_cast<const InferencePrediction*>(pending->payload.get())->kind;
    }
    return InferenceKind::None;
}

void set_prediction(document::Object& object, std::optional<InferencePrediction> prediction) {
    auto& state = object.inference;
    // A fill without a payload falls through to the pending branch, where stored_prediction_kind
    // still reports it as Fill.
    if (prediction && prediction->kind == InferenceKind::Fill && prediction->payload) {
        // The worker builds the fill preview itself: it is ready to draw.
        state.preview = std::static_pointer_cast<const document::InferencePreview>(std::move(prediction->payload));
    } else if (prediction) {
        state.preview = document::InferencePending{std::make_shared<const InferencePrediction>(std::move(*prediction))};
    } else {
        state.preview = std::monostate{};
    }
    // Raised even when the slot is only emptied: submit and collect compare this number with the
    // one a request was sent under, so older requests stop matching.
    state.generation += 1;
    state.seam_request_sent = 0;
    state.seam_unanswered = 0;
    state.result_changed = 1;
    for (auto& cache : state.preview_draw_caches) cache.data.reset();
}

// Leaves the cancel flag alone, because this also runs for requests that were answered.
void InferenceRequests::end_in_flight() {
    in_flight_.reset();
    generation_ += 1;
}

void InferenceRequests::cancel_in_flight() {
    if (!in_flight_) return;
    // The flag is shared with the submitted request, so it must be set before end_in_flight drops
    // the record that leads to it here.
    in_flight_->cancel->store(true);
    end_in_flight();
}

void InferenceRequests::send(document::Object& object, std::uint64_t index, InferenceKind kind,
                             std::shared_ptr<const void> parameters, InferenceChannel& channel) {
    InferenceRequest request;
    request.kind = kind;
    request.token = object.token;
    // One deep copy serves both sides: the request carries it to the service, and the record keeps
    // it for the same_mesh test in collect.
    request.mesh = std::make_shared<const editmesh::Mesh>(object.editmesh.source_mesh.clone());
    request.object_index = index;
    request.generation = object.inference.generation;
    if (kind == InferenceKind::Fill) request.guides = usable_guides(object);
    request.parameters = std::move(parameters);
    request.cancel = std::make_shared<std::atomic<bool>>(false);

    // Built before submit, which moves the request away. The id stays 0 until the channel has
    // accepted the request and given one.
    InFlight record{kind, 0, request.cancel, request.token, request.mesh, index, request.generation};
    auto id = channel.submit(std::move(request));
    // A newer request makes the one before it pointless, also when the
    // service could not take the newer one: it has dropped the older one
    // already, so its answer will never come.
    cancel_in_flight();
    if (!id) {
        base::log_error("[InferenceService] {}", id.error());
        // A refused seam request is not sent again every frame; the panel
        // says that nothing was suggested.
        if (kind == InferenceKind::Seam) {
            object.inference.seam_request_sent = 1;
            object.inference.seam_unanswered = 1;
        }
        return;
    }
    record.id = *id;
    in_flight_ = std::move(record);
    // Replacing an older request raises the counter twice, once in cancel_in_flight and once here,
    // so compare it for change rather than counting requests.
    generation_ += 1;
    if (kind == InferenceKind::Seam) {
        object.inference.seam_request_sent = 1;
        object.inference.seam_unanswered = 0;
    }
}

void InferenceRequests::submit(document::Model& model, const InferenceFrame& frame, InferenceChannel& channel) {
    document::Object* object = active_object(model);
    const InferenceKind wanted = frame.wanted;
    if (object) {
        // Leaving the seam stage forgets that a request was sent, so coming back can send one
        // automatically again.
        if (wanted != InferenceKind::Seam) object->inference.seam_request_sent = 0;
        const InferenceKind stored = stored_prediction_kind(*object);
        // Going from Fill to Seam, for example, drops the stored fill. That raises the object's
        // generation, so the check below also cancels a request sent under the old one. The dirty
        // mark lets a later return to Fill ask again.
        if (stored != InferenceKind::None && stored != wanted) {
            set_prediction(*object, std::nullopt);
            inference_dirty = true;
        }
    }
    if (in_flight_) {
        // The object is tested before the active index is dereferenced. With no object at all the
        // request is cancelled too, which is why the early return comes only afterwards.
        const bool still_wanted = wanted != InferenceKind::None && object &&
                                  in_flight_->object_index == *model.active_object && in_flight_->kind == wanted &&
                                  in_flight_->token == object->token &&
                                  in_flight_->generation == object->inference.generation;
        if (!still_wanted) cancel_in_flight();
    }
    if (!object) return;
    const std::uint64_t index = *model.active_object;

    if (wanted == InferenceKind::Fill) {
        // The object's own mark covers changes made inside a tool (a Pencil
        // guide) that raise no frame-wide request.
        const bool changed = inference_dirty || object->inference.inputs_changed != 0;
        // A stored fill holds back a new request, but one in flight does not: send replaces it.
        const bool due = changed && stored_prediction_kind(*object) != InferenceKind::Fill &&
                         frame.has_active_viewport && !frame.settings_busy;
        // The marks stay raised when the request is not yet due, so it is postponed to a later
        // frame and not lost.
        if (!due) return;
        // Lowered before sending, whatever the outcome: a refused fill is not tried again until
        // something raises a mark.
        inference_dirty = false;
        object->inference.inputs_changed = 0;
        send(*object, index, InferenceKind::Fill, frame.fill_parameters ? frame.fill_parameters(*object) : nullptr,
             channel);
    } else if (wanted == InferenceKind::Seam) {
        const std::uint32_t faces = object->editmesh.source_mesh.face_count();
        // 10,000 faces still pass, 10,001 do not. An explicit ask stays marked here and takes
        // effect once the mesh is within range.
        if (faces < 1 || faces > kMaxSeamRequestFaces) return;
        auto& state = object->inference;
        // An explicit ask goes out even over a stored prediction or a request in flight. Without
        // one, a request is sent only if none of these exists and none was sent before.
        const bool due = state.seam_request_asked != 0 || (stored_prediction_kind(*object) != InferenceKind::Seam &&
                                                           state.seam_request_sent == 0 && !in_flight_);
        if (!due) return;
        state.seam_request_asked = 0;
        state.seam_request_sent = 0;
        send(*object, index, InferenceKind::Seam, frame.seam_parameters, channel);
    }
}

std::optional<InferenceResponse> InferenceRequests::next_response(InferenceChannel& channel,
                                                                  std::optional<InFlight>& answered) {
    while (auto response = channel.try_receive()) {
        // Answers to superseded or cancelled requests are discarded here, and the loop goes on to
        // the next one queued.
        if (!in_flight_ || response->request_id != in_flight_->id || in_flight_->cancel->load()) continue;
        // Moving from an optional leaves it engaged, so end_in_flight must still reset it.
        answered = std::move(in_flight_);
        end_in_flight();
        return response;
    }
    // Asked only once the queue is drained, so an answer already waiting is preferred to the
    // failure made up here. Without this the request would stay in flight.
    if (in_flight_ && !channel.worker_alive()) {
        answered = std::move(in_flight_);
        end_in_flight();
        return InferenceResponse{answered->id, answered->kind,
                                 InferenceResponse::Failure{"Inference worker stopped unexpectedly"}};
    }
    return std::nullopt;
}

base::TranslatableText inference_failure_text(std::string_view text) {
    constexpr base::TranslatableText kFixed[] = {
        {"inference.failures.worker_stopped", "Inference worker stopped unexpectedly"},
        {"inference.failures.empty_mesh", "Empty mesh"},
        {"inference.failures.other_target", "Request backend or mesh does not match its target"},
        {"inference.failures.no_patch", "Patch inference failed to produce a valid mesh"},
    };
    for (const base::TranslatableText& fixed : kFixed) {
        // The whole text must match exactly. The worker-stopped entry has to stay identical to the
        // text in next_response, or that failure loses its key.
        if (fixed.english == text) return fixed;
    }
    return {{}, text};
}

bool InferenceRequests::collect(document::Model& model, InferenceKind wanted, InferenceChannel& channel,
                                base::Notifications& notifications, const base::TranslateKey& translate) {
    std::optional<InFlight> answered;
    auto response = next_response(channel, answered);
    if (!response) return false;

    document::Object* object = active_object(model);
    // next_response fills `answered` whenever it returns a response, so it can be dereferenced
    // here. The request has already left flight, even if its answer is dropped below.
    const bool fits = wanted != InferenceKind::None && response->kind == wanted && object &&
                      *model.active_object == answered->object_index && object->token == answered->token &&
                      object->inference.generation == answered->generation &&
                      same_mesh(object->editmesh.source_mesh, *answered->mesh);
    if (!fits) return false;

    const bool is_seam = response->kind == InferenceKind::Seam;
    if (auto* prediction = std::get_if<InferencePrediction>(&response->outcome)) {
        // The prediction carries its own kind besides the response's. Stored under a kind that is
        // not wanted, it would be thrown out by the next submit.
        if (prediction->kind != response->kind) {
            object->inference.seam_request_sent = is_seam ? 1 : 0;
            base::log_error("[InferenceService] Rejected a response of the wrong kind");
            return false;
        }
        set_prediction(*object, std::move(*prediction));
        return true;
    }
    if (auto* failure = std::get_if<InferenceResponse::Failure>(&response->outcome)) {
        // Keeping the sent mark after a failed seam request stops submit from repeating it every
        // frame; an explicit ask still gets through.
        object->inference.seam_request_sent = is_seam ? 1 : 0;
        object->inference.seam_unanswered = is_seam ? 1 : 0;
        base::Notification notice;
        notice.text = base::translated_or_english(translate, inference_failure_text(failure->text));
        notice.kind = base::NotificationKind::Failure;
        notifications.add(std::move(notice));
        return true;
    }
    // What remains is a cancelled outcome, which changes nothing to redraw.
    return false;
}

}  // namespace tv::inference::requests
