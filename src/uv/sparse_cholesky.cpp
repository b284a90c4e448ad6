/*
 * Factorizes sparse symmetric or Hermitian matrices, given by their lower triangle, and solves
 * linear systems with them. The calls go in order: analyze() chooses the elimination order and
 * builds the symbolic factor, factorize() fills in the numbers, and solve() can then run for many
 * right-hand sides. All steps share one CHOLMOD workspace and one factor. A matrix with the same
 * pattern but new values needs only factorize() again.
 */
#include "uv/internal/sparse_cholesky.h"

#include <cholmod.h>
#include <type_traits>

#include "base/assert.h"

namespace tv::uv {

// CHOLMOD called directly: Eigen's wrapper offers no way to pass an
// ordering. The matrices are viewed in place, never copied.
template <class Scalar>
struct SparseCholesky<Scalar>::Cholmod {
    // Any scalar other than double is treated as complex; the instantiations at the end of the
    // file keep to these two.
    static constexpr bool kComplex = !std::is_same_v<Scalar, double>;
    static constexpr int kXtype = kComplex ? CHOLMOD_COMPLEX : CHOLMOD_REAL;

    cholmod_common common{};
    cholmod_factor* factor = nullptr;

    Cholmod() {
        cholmod_start(&common);
        common.print = 0;  // a matrix that is not positive definite is an answer here, not a warning
        common.supernodal = CHOLMOD_SIMPLICIAL;
        // CHOLMOD ignores the other final_* settings while final_asis is set, so it must be off
        // for final_ll to give an LL' factor.
        common.final_asis = 0;
        common.final_ll = 1;
        // Only method[0] is tried, the entry analyze() fills in.
        common.nmethods = 1;
    }
    ~Cholmod() {
        // Freeing the factor needs a live workspace, so it comes before cholmod_finish.
        if (factor != nullptr) cholmod_free_factor(&factor, &common);
        cholmod_finish(&common);
    }
    // A copy would free the same factor twice.
    Cholmod(const Cholmod&) = delete;
    Cholmod& operator=(const Cholmod&) = delete;

    static cholmod_sparse view(const Matrix& lower) {
        // The view declares packed columns and gives no per-column counts, which holds only for
        // compressed storage.
        TV_ASSERT(lower.isCompressed());
        cholmod_sparse a{};
        a.nrow = static_cast<std::size_t>(lower.rows());
        a.ncol = static_cast<std::size_t>(lower.cols());
        a.nzmax = static_cast<std::size_t>(lower.nonZeros());
        // CHOLMOD's structs take mutable pointers, hence the casts. The view borrows the arrays,
        // so `lower` must outlive it.
        a.p = const_cast<int*>(lower.outerIndexPtr());
        a.i = const_cast<int*>(lower.innerIndexPtr());
        a.x = const_cast<Scalar*>(lower.valuePtr());
        // Negative means symmetric with the lower triangle stored; entries above the diagonal are
        // ignored.
        a.stype = -1;
        a.itype = CHOLMOD_INT;
        a.xtype = kXtype;
        a.dtype = CHOLMOD_DOUBLE;
        a.sorted = 1;
        a.packed = 1;
        return a;
    }

    // Replaces an earlier factor. An empty `ordering` lets CHOLMOD choose: nested dissection from
    // the size threshold up, AMD below it.
    bool analyze(const Matrix& lower, std::span<const int> ordering) {
        if (factor != nullptr) cholmod_free_factor(&factor, &common);
        cholmod_sparse a = view(lower);
        if (ordering.empty()) {
            common.method[0].ordering = lower.rows() >= kNestedDissectionMinimumSize ? CHOLMOD_NESDIS : CHOLMOD_AMD;
            factor = cholmod_analyze(&a, &common);
        } else {
            TV_ASSERT(static_cast<Eigen::Index>(ordering.size()) == lower.rows());
            common.method[0].ordering = CHOLMOD_GIVEN;
            factor = cholmod_analyze_p(&a, const_cast<int*>(ordering.data()), nullptr, 0, &common);
        }
        return factor != nullptr && common.status == CHOLMOD_OK;
    }

    bool factorize(const Matrix& lower) {
        if (factor == nullptr) return false;
        cholmod_sparse a = view(lower);
        cholmod_factorize(&a, factor, &common);
        // A matrix that is not positive definite stops the factorization at column `minor`; only
        // minor == n means every column succeeded.
        return common.status == CHOLMOD_OK && factor->minor == factor->n;
    }

    std::optional<Dense> solve(const Dense& rhs) {
        if (factor == nullptr) return std::nullopt;
        cholmod_dense b{};
        b.nrow = static_cast<std::size_t>(rhs.rows());
        b.ncol = static_cast<std::size_t>(rhs.cols());
        b.nzmax = b.nrow * b.ncol;
        // The leading dimension equals the row count, as the columns lie back to back.
        b.d = b.nrow;
        b.x = const_cast<Scalar*>(rhs.data());
        b.xtype = kXtype;
        b.dtype = CHOLMOD_DOUBLE;
        cholmod_dense* x = cholmod_solve(CHOLMOD_A, factor, &b, &common);
        if (x == nullptr) return std::nullopt;
        // The values are copied out before CHOLMOD's own result is freed.
        Dense out = Eigen::Map<const Dense>(static_cast<const Scalar*>(x->x), rhs.rows(), rhs.cols());
        cholmod_free_dense(&x, &common);
        return out;
    }
};

template <class Scalar>
SparseCholesky<Scalar>::SparseCholesky() : cholmod_(std::make_unique<Cholmod>()) {}

template <class Scalar>
SparseCholesky<Scalar>::~SparseCholesky() = default;

template <class Scalar>
bool SparseCholesky<Scalar>::analyze(const Matrix& lower, std::span<const int> ordering) {
    return cholmod_->analyze(lower, ordering);
}

template <class Scalar>
bool SparseCholesky<Scalar>::factorize(const Matrix& lower) {
    return cholmod_->factorize(lower);
}

template <class Scalar>
auto SparseCholesky<Scalar>::solve(const Dense& rhs) -> std::optional<Dense> {
    return cholmod_->solve(rhs);
}

// Entry k is the row eliminated k-th: {2, 0, 1} starts with row 2. CHOLMOD may refine a given
// ordering, so this can differ from what analyze() received. It is empty before a successful
// analysis.
template <class Scalar>
std::vector<int> SparseCholesky<Scalar>::ordering() const {
    const cholmod_factor* factor = cholmod_->factor;
    if (factor == nullptr) return {};
    const auto* perm = static_cast<const int*>(factor->Perm);
    return {perm, perm + factor->n};
}

template class SparseCholesky<double>;
template class SparseCholesky<std::complex<double>>;

}  // namespace tv::uv
