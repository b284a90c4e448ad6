#pragma once

// The hierarchies and draw levels of a mesh target's pending pieces, built
// off the window's thread.
//
// A read document and a visibility change leave target pieces pending
// (update_pass.h): their ray hierarchy (target/target_bvh.h), the object's
// hierarchy and inner voxels of the piece (TargetPieceBvh) and the draw
// levels (target/target_lod.h) no longer describe them. For a big target
// these take seconds, so the update pass starts one build for them on a
// thread of its own, as the import builds them on its thread, and the
// window goes on drawing. The pieces stay pending until a collect installs
// the results on the window's thread, each only while its piece still
// shares the arrays it was built from; a piece that changed meanwhile gets
// a build of its own next. A pick waits for the build (collect with wait),
// so that it meets the same surface as after a build on the spot.

#include <functional>

#include "document/model.h"
#include "document/object.h"

namespace tv::document {

// Runs a build. Without one a build runs where it is started, at once;
// the program hands builds to threads of their own
// (threaded_target_builds), and tests hold them back with their own.
using TargetBuildLauncher = std::function<void(std::function<void()> build)>;
void set_target_build_launcher(TargetBuildLauncher launcher);
// Each build on a thread of its own; threads still running when the
// program ends are waited for.
TargetBuildLauncher threaded_target_builds();

// Starts a build for the object's pending pieces unless one is running;
// nothing when no piece is pending (or none can ever be built: indices
// outside its vertices). Drops the entries of pieces that are gone.
void start_target_build(Object& object);

// Whether a build for the object, or for any object of the model, is
// under way and not yet installed.
bool target_build_running(const Object& object);
bool target_build_running(const Model& model);

// Installs the object's finished build, first waiting for a running one
// when `wait` is set, and starts another for pieces still pending. True
// when a piece's hierarchy or draw levels were installed (the view wants
// drawing again); a hierarchy also raises the object's preview_dirty, for
// the update pass to snap the preview onto it.
bool collect_target_build(Object& object, bool wait);

// collect_target_build over every object of the model.
bool collect_target_builds(Model& model, bool wait);

}  // namespace tv::document
