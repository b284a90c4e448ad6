#pragma once

// A sparse symmetric (or, for complex scalars, Hermitian) positive definite
// system factorised once and solved for any number of right-hand sides, on
// CHOLMOD's simplicial Cholesky: AMD ordering for small systems, nested
// dissection for large ones, or the ordering of another system with the same
// graph, which saves computing one. CHOLMOD beats Eigen's simplicial
// Cholesky at every size that matters here and its supernodal one on
// Debian's reference BLAS (BM_FactorizeLaplacian of tv_uv_bench).

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <complex>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tv::uv {

// Unknowns from which nested dissection (slower to compute than AMD) pays
// for itself in a cheaper factorisation.
inline constexpr Eigen::Index kNestedDissectionMinimumSize = 50000;

template <class Scalar>
class SparseCholesky {
public:
    using Matrix = Eigen::SparseMatrix<Scalar>;
    using Dense = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;

    SparseCholesky();
    ~SparseCholesky();
    SparseCholesky(const SparseCholesky&) = delete;
    SparseCholesky& operator=(const SparseCholesky&) = delete;

    // `lower` is the compressed lower triangle with the diagonal (real for
    // complex scalars). A non-empty `ordering` (ordering[k] = the unknown
    // eliminated k-th) is used instead of computing one.
    bool analyze(const Matrix& lower, std::span<const int> ordering = {});
    // False when the matrix is not positive definite.
    bool factorize(const Matrix& lower);
    // None when CHOLMOD cannot (out of memory).
    std::optional<Dense> solve(const Dense& rhs);

    // The elimination order analyze chose; empty before.
    std::vector<int> ordering() const;

private:
    struct Cholmod;
    std::unique_ptr<Cholmod> cholmod_;
};

extern template class SparseCholesky<double>;
extern template class SparseCholesky<std::complex<double>>;

}  // namespace tv::uv
