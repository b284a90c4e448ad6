// Snapshot file forms over the codec's LZ4: frames (codec::Lz4FrameSink) for
// streamed records, and size-prefixed blocks (codec/lz4.h).

#include "document/history/snapshot_file.h"


#include "codec/lz4.h"
#include "codec/xxh3.h"

namespace tv::document {

namespace {

// Encodes one history snapshot and stores it as a file of a history entry. The bytes run from the
// caller's encoder through a codec::Writer, for Frame and Block also through LZ4, then through
// DigestSink into the file sink. Because the digest is taken next to the file, it covers the bytes
// as stored, which is what SnapshotStore::read_file hashes again. The order is create, write,
// finish, close, seal; a failure at an earlier step returns before the seal.
constexpr std::size_t kFileBuffer = 8 * 1024;

DocumentError write_failed(std::string detail) {
    return DocumentError{DocumentErrorKind::FileWriteFailed, {}, std::move(detail)};
}

// Closes explicitly because the destructor of UniqueFd drops the result of close(), and a write
// error reported that late would be lost.
base::Status<DocumentError> close_written(UniqueFd& file) {
    if (!file.close()) return std::unexpected(write_failed("close failed"));
    return {};
}

// Passes bytes on and keeps the XXH3-64 digest of everything passed.
class DigestSink final : public codec::Sink {
public:
    explicit DigestSink(codec::Sink& inner) : inner_(inner), state_(codec::Xxh3::Width::Bits64) {}

    codec::WriteStatus write(std::span<const std::uint8_t> bytes) override {
        state_.update(bytes);
        return inner_.write(bytes);
    }
    codec::WriteStatus finish() override { return inner_.finish(); }
    std::uint64_t digest() const { return state_.digest64(); }

private:
    codec::Sink& inner_;
    codec::Xxh3 state_;
};

codec::WriteStatus encode_into(codec::Sink& sink, const SnapshotEncoder& encode) {
    codec::Writer writer(sink, {.named_fields = false});
    if (auto ok = encode(writer); !ok) return ok;
    return writer.finish();
}

}  // namespace

base::Status<DocumentError> write_snapshot(HistoryEntry& entry, std::string_view name, SnapshotForm form,
                                           const SnapshotEncoder& encode) {
    if (!entry.store()) return std::unexpected(write_failed("no snapshot store"));
    auto file = entry.store()->create_file(entry.id(), name);
    if (!file) return std::unexpected(file.error());
    std::uint64_t digest = 0;
    // Block hands over its whole output in one write, so it gets no buffer; the streamed forms
    // write in small pieces.
    codec::BufferedFileSink file_sink(file->get(), form == SnapshotForm::Block ? 0 : kFileBuffer);
    DigestSink digest_sink(file_sink);
    codec::WriteStatus written;
    switch (form) {
        case SnapshotForm::Frame: {
            auto frame = codec::Lz4FrameSink::create(digest_sink);
            written = frame ? encode_into(**frame, encode) : codec::WriteStatus(std::unexpected(frame.error()));
            break;
        }
        case SnapshotForm::Block: {
            // Encoded in memory and compressed as one block; the file is
            // written in one call (continued after a partial write).
            codec::VectorSink memory;
            written = encode_into(memory, encode);
            if (written) {
                auto block = codec::encode_lz4_sized_block(memory.bytes());
                written = block ? digest_sink.write(*block) : codec::WriteStatus(std::unexpected(block.error()));
                // The encoder's writer finished the memory sink here, not the file, so the file
                // side is finished separately.
                if (written) written = digest_sink.finish();
            }
            break;
        }
        case SnapshotForm::Plain: written = encode_into(digest_sink, encode); break;
    }
    if (!written) return std::unexpected(write_failed(codec::message(written.error())));
    digest = digest_sink.digest();
    if (auto ok = close_written(*file); !ok) return ok;
    // Sealing comes last: until then the file has no digest and read_file refuses it.
    entry.store()->seal_file(entry.id(), name, digest);
    return {};
}

}  // namespace tv::document
