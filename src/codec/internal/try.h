#pragma once

// Early return of an error held in a std::expected: the codec's decoders
// chain many fallible steps, and spelling out each check hides the order of
// reads that the format fixes.

// Declares `name` as the value of `expr`, or returns its error.
#define TV_CODEC_TRY(name, expr) \
    auto name##_result_ = (expr); \
    if (!name##_result_) [[unlikely]] { \
        return std::unexpected(std::move(name##_result_.error())); \
    } \
    auto& name = *name##_result_

// Returns the error of a fallible step without a value.
#define TV_CODEC_CHECK(expr) \
    do { \
        if (auto check_result_ = (expr); !check_result_) [[unlikely]] { \
            return std::unexpected(std::move(check_result_.error())); \
        } \
    } while (false)
