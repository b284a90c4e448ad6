#include "uv/internal/sparse_cholesky.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <numeric>
#include <random>
#include <vector>

namespace tv::uv {
namespace {

using Complex = std::complex<double>;

template <class Scalar>
Scalar random_entry(std::mt19937& rng) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    if constexpr (std::is_same_v<Scalar, double>) {
        return d(rng);
    } else {
        return Complex{d(rng), d(rng)};
    }
}

// The lower triangle of a Hermitian matrix on the graph of a grid `width`
// points wide, random off the diagonal and positive definite by a dominant
// diagonal (real, as the factorisation requires).
template <class Scalar>
Eigen::SparseMatrix<Scalar> dominant_lower(int n, std::uint32_t seed, int width = 10) {
    std::mt19937 rng(seed);
    std::vector<Eigen::Triplet<Scalar>> triplets;
    std::vector<double> row_sum(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        for (const int j : {i % width != 0 ? i - 1 : -1, i - width, i - width + 1}) {
            if (j < 0) continue;
            const Scalar v = random_entry<Scalar>(rng);
            triplets.emplace_back(i, j, v);
            row_sum[static_cast<std::size_t>(i)] += std::abs(v);
            row_sum[static_cast<std::size_t>(j)] += std::abs(v);
        }
    }
    for (int i = 0; i < n; ++i) triplets.emplace_back(i, i, Scalar(row_sum[static_cast<std::size_t>(i)] + 1.0));
    Eigen::SparseMatrix<Scalar> lower(n, n);
    lower.setFromTriplets(triplets.begin(), triplets.end());
    return lower;
}

template <class Scalar>
void expect_solves(int n, bool given_ordering) {
    using Dense = typename SparseCholesky<Scalar>::Dense;
    const Eigen::SparseMatrix<Scalar> lower = dominant_lower<Scalar>(n, 7, n > 1000 ? 250 : 10);
    std::vector<int> ordering;
    if (given_ordering) {
        ordering.resize(static_cast<std::size_t>(n));
        std::iota(ordering.rbegin(), ordering.rend(), 0);
    }
    SparseCholesky<Scalar> cholesky;
    ASSERT_TRUE(cholesky.analyze(lower, ordering));
    ASSERT_TRUE(cholesky.factorize(lower));
    std::vector<int> used = cholesky.ordering();
    std::sort(used.begin(), used.end());
    std::vector<int> all(static_cast<std::size_t>(n));
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(used, all) << "the elimination order is a permutation";

    std::mt19937 rng(3);
    Dense rhs(n, 2);
    for (Eigen::Index i = 0; i < rhs.size(); ++i) rhs.data()[i] = random_entry<Scalar>(rng);
    const auto x = cholesky.solve(rhs);
    ASSERT_TRUE(x);
    const Eigen::SparseMatrix<Scalar> full = lower.template selfadjointView<Eigen::Lower>();
    EXPECT_LT((full * *x - rhs).norm(), 1e-9 * rhs.norm());
}

// Real and complex systems on either side of the nested dissection size,
// with their own ordering or a given one, solve to rounding.
TEST(SparseCholesky, SolvesRealAndHermitianSystems) {
    struct Case {
        int size;
        bool given_ordering;
    } cases[] = {{50, false}, {50, true}, {static_cast<int>(kNestedDissectionMinimumSize) + 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.given_ordering ? " given ordering" : ""));
        expect_solves<double>(c.size, c.given_ordering);
        expect_solves<Complex>(c.size, c.given_ordering);
    }
}

// A matrix with a zero row is refused at factorisation, as is a Hermitian
// one with a negative pivot; nothing is solved before a factorisation.
TEST(SparseCholesky, RefusesMatricesThatAreNotPositiveDefinite) {
    Eigen::SparseMatrix<Complex> singular = dominant_lower<Complex>(20, 1);
    singular.prune([](Eigen::Index row, Eigen::Index col, const Complex&) { return row != 5 && col != 5; });
    SparseCholesky<Complex> a;
    ASSERT_TRUE(a.analyze(singular));
    EXPECT_FALSE(a.factorize(singular));

    Eigen::SparseMatrix<double> indefinite = dominant_lower<double>(20, 2);
    indefinite.coeffRef(11, 11) = -1.0;  // an existing entry: the matrix stays compressed
    SparseCholesky<double> b;
    ASSERT_TRUE(b.analyze(indefinite));
    EXPECT_FALSE(b.factorize(indefinite));

    SparseCholesky<double> unused;
    EXPECT_FALSE(unused.solve(Eigen::MatrixXd::Ones(3, 1)));
    EXPECT_TRUE(unused.ordering().empty());
}

}  // namespace
}  // namespace tv::uv
