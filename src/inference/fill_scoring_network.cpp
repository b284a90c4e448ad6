// The fill scoring network: corner and corner-pair summaries per face, L
// residual message-passing layers over the face graph, mean and max readouts
// of every layer and a two-layer head. All in f32.

#include <cmath>

#include "inference/dense.h"
#include "inference/fill_scoring.h"

namespace tv::inference {
namespace {

// Computes one logit for a fill from its per-face feature rows. fill_scoring_forward gets its
// input matrix from face_input, which, when the weights have a corner layer, joins the basic
// columns with pooled corner and pair summaries and the ring columns. Residual layers then mix
// each face with its neighbours, and every state is pooled over the faces into a single readout
// row that feeds the head together with the global features. The column constants must agree with
// the layout of the extended rows.
constexpr Eigen::Index kSlotWidth = 8;
// Slot k starts at column 23 + 8k, with a presence flag first and seven values after it. Four
// slots end at 23 + 32 = 55, where the rings start, and seven ring columns bring the row to 62.
constexpr Eigen::Index kSlotsAt = 23;
constexpr Eigen::Index kRingsAt = 55;
constexpr Eigen::Index kRingWidth = 7;
constexpr Eigen::Index kSlotCount = 4;

// The arrays have a fixed size of five, but only the first `count` entries are read; the rest are
// padding.
struct PairTable {
    std::array<std::pair<int, int>, 5> pairs;
    int count;
    // Whether pair p counts for a quad (and for a triangle).
    std::array<bool, 5> for_quad;
    std::array<bool, 5> for_triangle;
};

// A quad uses 0-1, 1-2, 2-3 and 3-0, while a triangle closes with 2-0 in place of the last two.
constexpr PairTable kSidePairs{{{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {2, 0}}},
                               5,
                               {true, true, true, true, false},
                               {true, true, false, false, true}};
// A triangle has no diagonals, so both of its rows are masked and its summary is all zeros.
constexpr PairTable kDiagonalPairs{{{{0, 2}, {1, 3}, {0, 0}, {0, 0}, {0, 0}}},
                                   2,
                                   {true, true, false, false, false},
                                   {false, false, false, false, false}};

struct Summary {
    RowMatrix mean;
    RowMatrix max;
};

// Runs `layer` over `rows` (groups of `group` rows per face), masks each row
// by `valid`, and pools each face's group: sum / divisor and max.
Summary pool_groups(const DenseLayer& layer, const RowMatrix& rows, const Eigen::VectorXf& valid,
                    const Eigen::VectorXf& divisor, Eigen::Index group) {
    // Applying relu before the mask keeps valid rows at zero or above, so a masked row of zeros
    // cannot win the maximum over them.
    RowMatrix h = internal::relu(internal::apply(layer, rows));
    // The mask follows the layer because the bias can turn even an all-zero input row into a
    // non-zero one.
    h = h.array().colwise() * valid.array();
    const Eigen::Index faces = divisor.size();
    Summary out{RowMatrix::Zero(faces, h.cols()), RowMatrix::Zero(faces, h.cols())};
    for (Eigen::Index f = 0; f < faces; ++f) {
        // Rows are stored face by face: with groups of 4, face 2 owns rows 8 to 11.
        const auto block = h.middleRows(f * group, group);
        out.mean.row(f) = block.colwise().sum() / divisor(f);
        out.max.row(f) = block.colwise().maxCoeff();
    }
    return out;
}

// Flattens the four slots of each face into consecutive rows and uses the presence flags as both
// mask and divisor, so a triangle's mean is taken over 3 corners. The divisor is not clamped, so
// each face needs at least one present slot.
Summary corner_summary(const DecoderWeights& weights, const RowMatrix& extended) {
    const Eigen::Index faces = extended.rows();
    RowMatrix slots(faces * kSlotCount, kSlotWidth - 1);
    Eigen::VectorXf mask(faces * kSlotCount);
    Eigen::VectorXf present = Eigen::VectorXf::Zero(faces);
    for (Eigen::Index f = 0; f < faces; ++f) {
        for (Eigen::Index k = 0; k < kSlotCount; ++k) {
            const Eigen::Index at = kSlotsAt + kSlotWidth * k;
            mask(f * kSlotCount + k) = extended(f, at);
            present(f) += extended(f, at);
            slots.row(f * kSlotCount + k) = extended.row(f).segment(at + 1, kSlotWidth - 1);
        }
    }
    return pool_groups(*weights.mode_dense, slots, mask, present, kSlotCount);
}

// Builds one row per table pair for every face, including pairs that do not apply, so that groups
// have equal size; `valid` then removes the extra ones from the pooling.
Summary pair_summary(const DenseLayer& layer, const PairTable& table, const RowMatrix& extended) {
    const Eigen::Index faces = extended.rows();
    RowMatrix values(faces * table.count, 2 * (kSlotWidth - 1));
    Eigen::VectorXf valid(faces * table.count);
    Eigen::VectorXf counts(faces);
    for (Eigen::Index f = 0; f < faces; ++f) {
        // The presence flag of the fourth slot, column 47, tells a quad from a triangle.
        const bool quad = extended(f, kSlotsAt + kSlotWidth * 3) > 0.0f;
        float count = 0.0f;
        for (int p = 0; p < table.count; ++p) {
            const auto a = extended.row(f).segment(kSlotsAt + kSlotWidth * table.pairs[p].first + 1, kSlotWidth - 1);
            const auto b = extended.row(f).segment(kSlotsAt + kSlotWidth * table.pairs[p].second + 1, kSlotWidth - 1);
            const Eigen::Index row = f * table.count + p;
            // Sum and absolute difference do not depend on which corner comes first: values 2 and
            // 5 give 7 and 3 either way.
            values.row(row).head(kSlotWidth - 1) = a + b;
            values.row(row).tail(kSlotWidth - 1) = (a - b).cwiseAbs();
            const bool counts_here = quad ? table.for_quad[p] : table.for_triangle[p];
            valid(row) = counts_here ? 1.0f : 0.0f;
            count += valid(row);
        }
        // The clamp avoids 0 / 0 for a triangle in the diagonal table, where no pair counts.
        counts(f) = std::max(count, 1.0f);
    }
    return pool_groups(layer, values, valid, counts, table.count);
}

std::optional<RowMatrix> face_input(const DecoderWeights& weights, const FillScoringInputs& inputs) {
    if (!weights.has_corner_layer()) return inputs.face_features;
    if (!inputs.extended_face_features) return std::nullopt;
    const RowMatrix& e = *inputs.extended_face_features;
    if (e.cols() != static_cast<Eigen::Index>(kExtendedFaceFeatureCount)) return std::nullopt;
    // The order in which parts are appended fixes the input columns and must match the one the
    // input weights expect. With a corner layer of 10 outputs and no pair layers the width is 23 +
    // 20 + 7 = 50.
    std::vector<RowMatrix> parts{e.leftCols(kFaceFeatureCount)};
    const Summary corners = corner_summary(weights, e);
    parts.push_back(corners.mean);
    parts.push_back(corners.max);
    if (weights.pair_dense) {
        for (const auto& [layer, table] : {std::pair{&(*weights.pair_dense)[0], &kSidePairs},
                                           std::pair{&(*weights.pair_dense)[1], &kDiagonalPairs}}) {
            const Summary pairs = pair_summary(*layer, *table, e);
            parts.push_back(pairs.mean);
            parts.push_back(pairs.max);
        }
    }
    parts.push_back(e.middleCols(kRingsAt, kRingWidth));
    Eigen::Index width = 0;
    for (const RowMatrix& part : parts) width += part.cols();
    RowMatrix x(e.rows(), width);
    Eigen::Index at = 0;
    for (const RowMatrix& part : parts) {
        x.middleCols(at, part.cols()) = part;
        at += part.cols();
    }
    return x;
}

}  // namespace

std::optional<double> fill_scoring_forward(const DecoderWeights& weights, const FillScoringInputs& inputs) {
    const std::optional<RowMatrix> x = face_input(weights, inputs);
    // The column check also catches weights whose input layer does not fit the parts joined above;
    // an empty fill has nothing to pool.
    if (!x || x->cols() != weights.input.weight.cols() || x->rows() == 0) return std::nullopt;
    const Eigen::Index faces = x->rows();
    if (inputs.face_adjacency.rows() != faces || inputs.face_adjacency.cols() != faces) return std::nullopt;
    // The adjacency rows were divided by the neighbour count; feature 20
    // carries a quarter of that count, which turns them back into sums.
    const Eigen::VectorXf neighbours = 4.0f * x->col(20);
    // A face with 3 neighbours has 0.75 in column 20, so its entries of 1/3 return to 1. That
    // column lies in the basic block, which comes first in both input forms.
    const RowMatrix sum_adjacency = inputs.face_adjacency.array().colwise() * neighbours.array();

    const Eigen::Index width = weights.input.weight.rows();
    Eigen::RowVectorXf readout(weights.decoder.weight.cols());
    Eigen::Index at = 0;
    // Each call writes the mean and then the maximum over the faces and advances `at`, so calls
    // must follow layer order.
    const auto append_readout = [&](const RowMatrix& h) {
        readout.segment(at, width) = h.colwise().mean();
        readout.segment(at + width, width) = h.colwise().maxCoeff();
        at += 2 * width;
    };
    // This must precede the first append, whose segments rely on the size. The extra 1 is for the
    // state before any layer: width 64 with 3 layers needs 2 * 64 * 4 + 5 = 517.
    if (readout.size() != 2 * width * (static_cast<Eigen::Index>(weights.layers_a.size()) + 1) + 5) return std::nullopt;

    RowMatrix h = internal::relu(internal::apply(weights.input, *x));
    append_readout(h);
    for (std::size_t l = 0; l < weights.layers_a.size(); ++l) {
        const RowMatrix s = internal::apply(weights.layers_a[l], h);
        // The neighbour states are summed before the layer is applied, so its bias enters once per
        // face, whatever the neighbour count.
        const RowMatrix n = internal::apply(weights.layers_b[l], sum_adjacency * h);
        const RowMatrix z = internal::relu(s + n);
        // The update is scaled to a quarter before it is added to the previous state.
        const RowMatrix u = 0.25f * internal::apply(weights.layers_c[l], z);
        h = internal::relu(h + u);
        append_readout(h);
    }
    // After the loop `at` stands five places before the end, exactly where the global features go.
    for (std::size_t i = 0; i < kFillGlobalCount; ++i)
        readout(at + static_cast<Eigen::Index>(i)) = inputs.global_features[i];

    const RowMatrix hidden = internal::relu(internal::apply(weights.decoder, RowMatrix(readout)));
    const float raw = hidden.row(0).dot(weights.readout);
    if (!std::isfinite(raw)) return std::nullopt;
    // With raw 3, alpha 1 and beta 2 the logit is 1; beta must be non-zero.
    return (static_cast<double>(raw) - static_cast<double>(weights.alpha)) / static_cast<double>(weights.beta);
}

}  // namespace tv::inference
