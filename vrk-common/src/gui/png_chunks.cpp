// The chunk list and header fields of a PNG file, read without decoding the picture.
#include "vrk-common/gui/png_chunks.hpp"

#include <algorithm>

namespace vrk::gui {
namespace {

// Reads a big-endian 32-bit value, as PNG stores lengths and sizes.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::expected<PngChunks, std::string> read_png_chunks(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A PNG must begin with the fixed 8-byte signature.
    if (bytes.size() < 8 || !std::equal(SIGNATURE, SIGNATURE + 8, bytes.begin()))
        return std::unexpected(std::string("chýba podpis PNG"));
    PngChunks out;
    std::size_t pos = 8;
    while (pos < bytes.size()) {
        // Each chunk needs at least 12 bytes: 4 for the length, 4 for the type and 4 for the CRC,
        // with its data in between.
        if (bytes.size() - pos < 12) return std::unexpected(std::string("useknutý blok PNG"));
        const std::uint32_t length = be32(&bytes[pos]);
        // Comparing against the remaining bytes minus 12 keeps pos + 12 + length from overflowing.
        // The CRC is not checked.
        if (length > bytes.size() - pos - 12) return std::unexpected(std::string("useknutý blok PNG"));
        const std::string type(reinterpret_cast<const char*>(&bytes[pos + 4]), 4);
        if (type == "IHDR") {
            // IHDR must be exactly 13 bytes. The compression and filter bytes at 10 and 11 are not
            // kept.
            if (length != 13) return std::unexpected(std::string("zlá hlavička PNG"));
            const std::uint8_t* d = &bytes[pos + 8];
            out.width = be32(d);
            out.height = be32(d + 4);
            out.bit_depth = d[8];
            out.colour_type = d[9];
            out.interlace = d[12];
        }
        out.chunk_types.push_back(type);
        pos += 12 + static_cast<std::size_t>(length);
        // Parsing stops at IEND, and any bytes after it are rejected. Input without IEND still
        // succeeds if its chunks end exactly at the end of the buffer.
        if (type == "IEND") break;
    }
    if (pos != bytes.size()) return std::unexpected(std::string("dáta za koncom PNG"));
    return out;
}

}  // namespace vrk::gui
