/*
 * Turns a text or a file into a string of hexadecimal digits with the algorithm chosen by
 * m_algorithm. Calculate() empties the result, lets CalculateDigits() run the input through one
 * digest and append lowercase digits, then applies spacing and upper case. An unknown algorithm,
 * an unsupported SHA-2 size or a failed read leaves the result empty.
 */
#include "support/hash_calculator.h"

#include "digest_file.h"
#include "digest_util.h"
#include "support/digest_crc32.h"
#include "support/digest_gost.h"
#include "support/digest_md2.h"
#include "support/digest_md4.h"
#include "support/digest_md5.h"
#include "support/digest_sha.h"

namespace {

// Read size of the file input of every digest but CRC-32 and MD5.
constexpr std::size_t kFilePiece = 16000;

} // namespace

// 1 is plain lower case, 2 puts a space after each byte, 3 is upper case and 4 is both; other
// values become 1.
void CHashCalculator::SetOutputFormat(std::int32_t format) {
    m_outputFormat = format >= 1 && format <= 4 ? format : 1;
}

// 2 reads the file named by m_fileName; anything else means the text.
void CHashCalculator::SetInputKind(std::int32_t kind) {
    m_inputKind = kind == 2 ? 2 : 1;
}

void CHashCalculator::AppendDigest(const unsigned char* digest, std::size_t size) {
    // Room for 64 bytes, the longest digest here, and the NUL that hex() writes; size must not
    // exceed 64.
    char digits[2 * 64 + 1];
    qv::digest::hex(digits, digest, size, qv::digest::HexCase::Lower);
    m_result.Append(digits);
}

CTextString CHashCalculator::Calculate() {
    m_result.Empty();
    CalculateDigits();

    if (m_outputFormat == 2 || m_outputFormat == 4) {
        // Built apart because digits is a view into m_result, which may change only after the last
        // read. 0a1b becomes 0a, 1b, each followed by a space.
        CTextString spaced;
        const std::string_view digits = m_result.View();
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
            spaced.AppendChar(digits[i]);
            spaced.AppendChar(digits[i + 1]);
            spaced.AppendChar(' ');
        }
        m_result = spaced;
    }
    if (m_outputFormat == 3 || m_outputFormat == 4)
        m_result.MakeUpper();
    return m_result;
}

void CHashCalculator::CalculateDigits() {
    const bool file = m_inputKind == 2;
    const std::string_view text = m_text.View();
    const char* path = m_fileName.GetString();

    // Digests a file or the text through `update`; false when the file name is empty or the file
    // cannot be opened or read to its end.
    const auto feed = [&](auto&& update) {
        // The text goes in as one piece, even when it is empty.
        if (!file) {
            update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
            return true;
        }
        if (m_fileName.IsEmpty())
            return false;
        const qv::digest::FileRead read = qv::digest::read_file_pieces(path, kFilePiece, update);
        return read.opened && !read.failed;
    };

    switch (m_algorithm) {
    case 1: {
        std::uint32_t crc = 0;
        if (file) {
            if (CCrc32::FileChecksum(path, &crc) != 0)
                return; // a checksum of the part read would pass for the file's
        } else {
            CCrc32::TextChecksum(m_text.GetString(), &crc);
        }
        // The width keeps leading zeros: 0x1a2b prints as 00001a2b.
        m_result.Format("%08x", crc);
        return;
    }
    case 2: {
        GostContext ctx;
        GostInit(&ctx);
        // The digest is finished even after a failed read, and ok alone decides whether it reaches
        // the result. MD2, MD4, SHA-1 and SHA-2 work the same way.
        const bool ok = feed([&](const unsigned char* p, std::size_t n) { GostUpdate(&ctx, p, n); });
        unsigned char digest[32];
        GostFinal(digest, &ctx);
        if (ok)
            AppendDigest(digest, sizeof digest);
        return;
    }
    case 3: {
        CMD2 md2;
        const bool ok = feed([&](const unsigned char* p, std::size_t n) { md2.Update(p, n); });
        unsigned char digest[16];
        md2.Final(digest);
        if (ok)
            AppendDigest(digest, sizeof digest);
        return;
    }
    case 4: {
        Md4Context ctx;
        Md4Init(&ctx);
        const bool ok = feed([&](const unsigned char* p, std::size_t n) { Md4Update(&ctx, p, n); });
        unsigned char digest[16];
        Md4Final(digest, &ctx);
        if (ok)
            AppendDigest(digest, sizeof digest);
        return;
    }
    case 5: {
        Md5SeedContext ctx;
        if (file) {
            // Md5File does its own reading, so feed is not used. Seed 0 selects the usual MD5
            // start values, as in the text branch.
            if (m_fileName.IsEmpty() || Md5File(path, 0, &ctx) == 0)
                return;
        } else {
            Md5Init(&ctx, 0);
            Md5Update(&ctx, text.data(), text.size());
            Md5Final(&ctx);
        }
        AppendDigest(ctx.digest, sizeof ctx.digest);
        return;
    }
    case 6: {
        Sha1Context ctx;
        Sha1Init(&ctx);
        const bool ok = feed([&](const unsigned char* p, std::size_t n) { Sha1Update(&ctx, p, n); });
        unsigned char digest[20];
        Sha1Final(digest, &ctx);
        if (ok)
            AppendDigest(digest, sizeof digest);
        return;
    }
    case 7: {
        Sha2Context ctx;
        // Checked before any input is read, as no digest is possible without a valid size.
        if (Sha2Init(m_sha2Bits, &ctx) != 0)
            return;
        const bool ok = feed([&](const unsigned char* p, std::size_t n) { Sha2Update(&ctx, p, n); });
        unsigned char digest[64];
        // Asked before Sha2Final, which zeroes the context and its size with it.
        const std::size_t size = Sha2DigestSize(&ctx);
        Sha2Final(digest, &ctx);
        if (ok)
            AppendDigest(digest, size);
        return;
    }
    default:
        return;
    }
}
