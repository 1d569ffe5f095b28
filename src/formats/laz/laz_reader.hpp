#pragma once

// Reads a LAZ file: the LAS header and records, the laszip record, the chunk table, then every
// chunk decoded on every core into the uncompressed LAS records, which the LAS record code turns
// into RawPoints. The points come in file order, the same for any number of threads.

#include "cloud/raw_points.hpp"
#include "formats/las_header.hpp"
#include "formats/las_records.hpp"
#include "formats/laz/chunk_table.hpp"
#include "formats/laz/laszip_vlr.hpp"
#include "formats/laz/layered_items.hpp"
#include "io/errors.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What a LAZ file holds, checked against itself and its size.
struct LazLayout
{
    LasLayout las;
    LaszipVlr vlr;
    std::vector<LazChunk> chunks; // in file order; empty when the file has no points
};

// The layout of the LAZ file held in the `size` bytes at `bytes`, whose records are compressed
// (las.compressed). Throws InputError naming `name` (line 0) for a header parseLasHeader refuses,
// a missing or malformed laszip record, a compressor that does not fit the point format, items
// whose sizes do not add up to the record length, items the pointwise compressor cannot decode,
// and a chunk table readChunkTable refuses.
LazLayout readLazLayout(const std::uint8_t* bytes, std::size_t size, const std::string& name);

// Decodes the chunks [first, first + count) of `layout` (of the file at `bytes`) into `records`,
// their points' records back to back, the chunks side by side on oneTBB's threads. `fields` says
// which fields of the layered compressor's records are filled in (see LazFields; the pointwise
// compressor fills in all). Throws the InputError of the first chunk (in file order) that fails,
// naming `name` and that chunk.
void decodeLazChunks(const LazLayout& layout, const std::uint8_t* bytes, std::size_t first,
                     std::size_t count, std::uint8_t* records, const std::string& name,
                     LazFields fields = LazFields::All);

// Decodes every chunk of `layout` (of the file at `bytes`) and hands the records to `sink` in
// file order, in batches of whole chunks decoded side by side (at most 64 MiB of records, or one
// chunk when a chunk holds more). Throws as decodeLazChunks.
void decodeLazRecords(const LazLayout& layout, const std::uint8_t* bytes, const std::string& name,
                      const LasRecordSink& sink, LazFields fields = LazFields::All);

// Reads the LAZ file at `path` (mapped, not copied) into `points`, as readLas reads a LAS file:
// scale and offset applied in double precision, withheld points left out, no normals, the
// coordinate system from the projection records. Only the fields a point needs are decoded
// (LazFields::Meshing). A file whose records are not compressed is read as LAS. Throws
// InputError naming the file (line 0).
void readLaz(RawPoints& points, const std::filesystem::path& path);

// The same for a whole LAZ file held in memory; `name` is the file named in errors.
void readLazBytes(RawPoints& points, std::string_view bytes, const std::string& name);
