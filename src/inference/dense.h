#pragma once

// Dense layers and tensor fetches shared by the two fill networks.

#include <expected>
#include <string>
#include <string_view>

#include "inference/fill_scoring.h"

// Declares `var` from an expected value, or returns its error.
#define TV_INFERENCE_TRY(var, expr) \
    auto var = (expr); \
    if (!var) return std::unexpected(std::move(var.error()))

namespace tv::inference::internal {

// x * weight^T + bias, row by row.
inline RowMatrix apply(const DenseLayer& layer, const RowMatrix& x) {
    RowMatrix y = x * layer.weight.transpose();
    y.rowwise() += layer.bias;
    return y;
}

inline RowMatrix relu(const RowMatrix& x) { return x.cwiseMax(0.0f); }

// Fetches F32 tensors of one model by role, with the shapes given.
class TensorFetcher {
public:
    TensorFetcher(const models::SafetensorsImage& image, std::string_view model) : image_(image), model_(model) {}

    bool has(std::string_view role) const;
    std::expected<RowMatrix, std::string> matrix(std::string_view role, std::uint64_t rows,
                                                 std::uint64_t columns) const;
    std::expected<Eigen::RowVectorXf, std::string> vector(std::string_view role, std::uint64_t length) const;
    // "<prefix>.weight" [out, in] and "<prefix>.bias" [out].
    std::expected<DenseLayer, std::string> dense(std::string_view prefix, std::uint64_t in, std::uint64_t out) const;

private:
    const models::SafetensorsImage& image_;
    std::string model_;
};

}  // namespace tv::inference::internal
