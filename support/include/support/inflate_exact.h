#pragma once

// Inflation of a raw deflate stream (as a zip member holds it) whose inflated size is known beforehand.
// Streams of unknown size, or read in pieces, go through zlib's inflate.

#include <cstdint>
#include <span>

// Inflates `packed` into `out`, which the stream must fill exactly: true only when the stream ends (its
// last block) with out.size() bytes written. A stream that ends early, would run on past out, is cut
// short or is damaged gives false, and out's bytes are then undefined; nothing is read or written outside
// the two spans. Bytes after the stream's end are ignored, as zlib ignores them.
//
// The bytes are those zlib's inflate makes of the same stream. A few forms no compressor writes, and
// zlib refuses, are read here: code length counts above 286 and 30, the fixed code's symbols 286, 287 and
// distances 30, 31, a code of a single length-1 codeword (zlib takes none for the code lengths and only
// its 0 bit elsewhere), a match in a block without distance codes, and code lengths repeated past their
// count.
bool InflateRawExact(std::span<const std::uint8_t> packed, std::span<char> out);
