#include "base/gpu_features.h"

#include "base/once_cell.h"

namespace tv::base {
namespace {

OnceCell<MainGpuFeatures>& features_cell() {
    static OnceCell<MainGpuFeatures> cell;
    return cell;
}

}  // namespace

MainGpuFeatures tavrilo_gpu_features() {
    MainGpuFeatures features;
    features.required_features = {kNativeFeaturePolygonModeLine, kWebGpuFeatureIndirectFirstInstance};
    features.requested_features = {0, kWebGpuFeaturePrimitiveIndex};
    return features;
}

void set_main_gpu_features(const MainGpuFeatures& features) {
    features_cell().set(features, "GPU Features already initialized");
}

const MainGpuFeatures& main_gpu_features() {
    return features_cell().get_or_init([] { return MainGpuFeatures{}; });
}

DeviceFeatureChoice choose_device_features(const MainGpuFeatures& features, const GpuFeatureSet& adapter) {
    if (!features.required_features.minus(adapter).is_empty()) return {false, {}};
    return {true, (features.requested_features & adapter) | features.required_features};
}

}  // namespace tv::base
