#pragma once

// The body of the inference worker thread: it takes jobs off the request
// channel one at a time, asks the answerer of the job's kind, and sends the
// answer back unless the job was cancelled meanwhile.

#include <cstdint>

#include "base/channel.h"
#include "inference/requests/inference_requests.h"
#include "inference/service/request_answer.h"

namespace tv::inference::service {

// A request on its way to the worker. The request's cancel flag is shared
// with the service, which only ever sets it.
struct InferenceJob {
    inference::requests::InferenceRequest request;
    std::uint64_t id = 0;
};

struct RequestAnswerers {
    RequestAnswerer fill;
    RequestAnswerer seam;
};

// Returns when the request channel is closed and empty, or when a response
// cannot be sent because its receiver is gone. Owns both channel ends and
// releases them when it returns.
void run_worker(base::Receiver<InferenceJob> jobs, base::Sender<inference::requests::InferenceResponse> responses,
                const RequestAnswerers& answerers);

}  // namespace tv::inference::service
