#pragma once

// The table that tv_embed_assets() generates: one row per embedded file,
// ended by a row whose name is null.
namespace tv::base::internal {

struct EmbeddedAsset {
    const char* name;            // path under assets/, "/"-separated
    const unsigned char* begin;  // first byte
    const unsigned char* end;    // one past the last byte (a NUL follows)
};

extern const EmbeddedAsset kEmbeddedAssets[];

}  // namespace tv::base::internal
